// The fax and e-mail group editor: the group's ID as shown, its name and its members.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "EntryListEditor.h"
#include "model/GroupEntry.h"

namespace bookvane {

// Creates or changes one fax group (catalog 2) or e-mail group (catalog 4).
class GroupEditController : public EntryListEditor {
 public:
  GroupEditController();

  void awakeFromNib() override;
  // Runs the dialog for a group (none: a new one) of a catalog; YES after OK, also when nothing changed.
  bool edit(const model::EntryRef& entry, int catalog, model::AddressBookManager& manager,
            core::UndoManager* undo) override;
  model::EntryRef newRecord() override { return groupEntry; }
  const std::vector<model::EntryRef>& arrayOfMembers() const { return m_arrayOfMembers; }

  void controlTextDidChange(appkit::NSTextField& field) override;

  appkit::NSTextField* idTextField = nullptr;
  appkit::NSTextField *textGroudID = nullptr, *textGroudName = nullptr, *textMembersInGroup = nullptr;
  appkit::NSButton *addOrDeleteButton = nullptr, *checkBtnSpecify = nullptr;
  // The group that OK writes.
  std::shared_ptr<model::GroupEntry> groupEntry;

 private:
  void done() override;
  void addOrDelete() override;
  void specifyAnAddressNumber();
  void updateTitle();
  // The ID as the field shows it: an e-mail group's stored ID less 6.
  int shownIdentifier(int stored) const;
  int relatedType() const { return entryCatalog_ == model::kCatalogFaxGroup ? 257 : 513; }

  std::shared_ptr<model::GroupEntry> m_opened;
  std::vector<model::EntryRef> m_arrayOfMembers;
  int entryCatalog_ = model::kCatalogFaxGroup;
  std::string m_kindTitle;  // "Group Dial" or "Group Address", as translated
};

}  // namespace bookvane
