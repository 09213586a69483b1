// The speed-dial entry editor: ID, name, fax number, e-mail address and the groups that list the entry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "EditorDialogs.h"
#include "EntryListEditor.h"
#include "model/GroupEntry.h"
#include "model/PersonalEntry.h"

namespace bookvane {

// Creates or changes one speed-dial entry; OK checks in a fixed order and writes through the manager.
class PersonalEditController : public EntryListEditor {
 public:
  PersonalEditController();

  void awakeFromNib() override;
  // Runs the dialog for an entry (none: a new one); YES when OK wrote the changes.
  bool edit(const std::shared_ptr<model::PersonalEntry>& entry, model::AddressBookManager& manager,
            core::UndoManager* undo);
  bool edit(const model::EntryRef& entry, int catalog, model::AddressBookManager& manager,
            core::UndoManager* undo) override;
  model::EntryRef newRecord() override { return newEntry; }
  // The groups as edited in the dialog.
  const std::vector<model::EntryRef>& arrayOfOwnedGroups() const { return m_arrayOfOwnedGroups; }
  // Whether the dialog differs from the entry it was opened for.
  bool isEdit() const;

  void controlTextDidChange(appkit::NSTextField& field) override;
  bool controlTextViewDoCommandBySelector(appkit::NSTextField& field, const std::string& selector) override;

  appkit::NSTextField *idTextField = nullptr, *phoneNumberTextField = nullptr,
                      *emailAddressTextField = nullptr;
  appkit::NSTextField *textID = nullptr, *textName = nullptr, *textPhoneNum = nullptr, *textEMail = nullptr,
                      *textMember = nullptr;
  appkit::NSButton *btnAddorDelete = nullptr, *checkBtnSpecify = nullptr;
  // The membership button whose state the dialog keeps (the same button as btnAddorDelete).
  appkit::NSButton* addOrDeleteButton = nullptr;
  // The entry that OK writes.
  std::shared_ptr<model::PersonalEntry> newEntry;

 private:
  void done() override;
  void addOrDelete() override;
  void specifyAnAddressNumber();
  void updateTitle();
  void updateAddOrDeleteButton();
  bool needUpdateOwnersArray() const;
  // Asks, then removes the groups that no longer fit; false when the user cancelled.
  bool askAndUpdateOwnersArray();

  std::shared_ptr<model::PersonalEntry> m_opened;  // the entry the dialog was opened for, or none
  std::vector<model::EntryRef> m_arrayOfOwnedGroups;
  std::uint16_t defaultIdentifier = 0;
  std::string titleFormat;
};

}  // namespace bookvane
