// The PC-fax entry editor: name, fax number, company, note and the PC-fax groups that list the entry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "EntryListEditor.h"
#include "model/LocalPersonalEntry.h"

namespace bookvane {

// Creates or changes one PC-fax entry; OK checks in a fixed order and writes through the manager.
// It never takes over another entry: isOverwrite stays NO and reservedEntryForOverwrite none.
class LocalPersonalEditController : public EntryListEditor {
 public:
  LocalPersonalEditController();

  void awakeFromNib() override;
  // Runs the dialog for an entry (none: a new one); YES when OK wrote the changes.
  bool edit(const model::EntryRef& entry, int catalog, model::AddressBookManager& manager,
            core::UndoManager* undo) override;
  model::EntryRef newRecord() override { return newEntry; }
  // The groups as edited in the dialog.
  const std::vector<model::EntryRef>& arrayOfOwnedGroups() const { return m_arrayOfOwnedGroups; }
  // The ID the entry will have, fixed when the dialog opened.
  std::uint16_t identifier() const { return defaultIdentifier; }
  // Whether the dialog differs from the entry it was opened for.
  bool isEdit() const;

  void controlTextDidChange(appkit::NSTextField& field) override;
  bool controlTextViewDoCommandBySelector(appkit::NSTextField& field, const std::string& selector) override;

  appkit::NSTextField *phoneNumberTextField = nullptr, *companyTextField = nullptr, *noteTextField = nullptr;
  appkit::NSTextField *textName = nullptr, *textPhoneNum = nullptr, *textCompany = nullptr,
                      *textNote = nullptr, *textMember = nullptr;
  appkit::NSButton* addOrDeleteButton = nullptr;
  // The entry that OK writes (for a new entry: made by OK).
  std::shared_ptr<model::LocalPersonalEntry> newEntry;

 private:
  void done() override;
  void addOrDelete() override;
  void updateTitle();
  void updateAddOrDeleteButton();

  std::shared_ptr<model::LocalPersonalEntry> m_opened;
  std::vector<model::EntryRef> m_arrayOfOwnedGroups;
  std::uint16_t defaultIdentifier = 0;
  std::string titleFormat;
};

}  // namespace bookvane
