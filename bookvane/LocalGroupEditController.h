// The PC-fax group editor: the group's name and its PC-fax entry members.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "EntryListEditor.h"
#include "model/GroupEntry.h"

namespace bookvane {

// Creates or changes one PC-fax group (catalog 64); OK always answers YES.
class LocalGroupEditController : public EntryListEditor {
 public:
  LocalGroupEditController();

  void awakeFromNib() override;
  // Runs the dialog for a group (none: a new one); YES after OK, also when nothing changed.
  bool edit(const model::EntryRef& entry, int catalog, model::AddressBookManager& manager,
            core::UndoManager* undo) override;
  model::EntryRef newRecord() override { return groupEntry; }
  const std::vector<model::EntryRef>& arrayOfMembers() const { return m_arrayOfMembers; }
  // The group's ID, fixed when the dialog opened.
  std::uint16_t identifier() const { return uid_; }

  void controlTextDidChange(appkit::NSTextField& field) override;

  appkit::NSTextField *textGroupName = nullptr, *textMembersInGroup = nullptr;
  appkit::NSButton* addOrDeleteButton = nullptr;
  // The group that OK writes.
  std::shared_ptr<model::GroupEntry> groupEntry;

 private:
  void done() override;
  void addOrDelete() override;
  void updateTitle();

  std::vector<model::EntryRef> m_arrayOfMembers;
  int entryCatalog_ = model::kCatalogLocalGroup;
  std::uint16_t uid_ = 0;
  std::string m_kindTitle;  // "PC Fax Group Dial", as translated
};

}  // namespace bookvane
