// The PC-fax group editor: the group's name and its PC-fax entry members.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ListSorting.h"
#include "RecordEditor.h"
#include "TableView.h"
#include "appkit/Controls.h"
#include "appkit/Window.h"
#include "model/GroupEntry.h"

namespace bookvane {

// Creates or changes one PC-fax group (catalog 64); OK always answers YES.
class LocalGroupEditController : public appkit::NSWindowController,
                                 public appkit::NSTableViewDataSource,
                                 public appkit::NSTableViewDelegate,
                                 public appkit::NSTextFieldDelegate,
                                 public RecordEditor {
 public:
  LocalGroupEditController();

  void awakeFromNib() override;
  // Runs the dialog for a group (none: a new one); YES after OK, also when nothing changed.
  bool edit(const model::EntryRef& entry, int catalog, model::AddressBookManager& manager,
            core::UndoManager* undo) override;
  bool isOverwrite() const override { return m_isOverwrite; }
  model::EntryRef reservedEntryForOverwrite() const override { return m_reservedEntryForOverwrite; }
  model::EntryRef newRecord() override { return groupEntry; }
  const std::vector<model::EntryRef>& arrayOfMembers() const { return m_arrayOfMembers; }
  // The group's ID, fixed when the dialog opened.
  std::uint16_t identifier() const { return uid_; }

  void controlTextDidChange(appkit::NSTextField& field) override;
  int numberOfRowsInTableView(appkit::NSTableView& tv) override;
  core::Value tableView(appkit::NSTableView& tv, appkit::NSTableColumn* column, int row) override;
  void tableViewWillDisplayCell(appkit::NSTableView& tv, appkit::NSCell& cell, appkit::NSTableColumn* column,
                                int row) override;
  void tableViewDidClickTableColumn(appkit::NSTableView& tv, appkit::NSTableColumn& column) override;

  TableView* tableView_ = nullptr;
  appkit::NSTextField *nameTextField = nullptr, *textGroupName = nullptr, *textMembersInGroup = nullptr;
  appkit::NSButton *addOrDeleteButton = nullptr, *btnOK = nullptr, *btnCancel = nullptr;
  // The group that OK writes.
  std::shared_ptr<model::GroupEntry> groupEntry;

 private:
  void done();
  void finish(bool result);
  void addOrDelete();
  void updateTitle();

  std::vector<model::EntryRef> m_arrayOfMembers;
  int entryCatalog_ = model::kCatalogLocalGroup;
  std::uint16_t uid_ = 0;
  model::AddressBookManager* addressBookManager = nullptr;
  core::UndoManager* undoManager = nullptr;
  ListSortState m_sort;
  std::string m_kindTitle;  // "PC Fax Group Dial", as translated
  bool m_isOverwrite = false;
  std::shared_ptr<model::GroupEntry> m_reservedEntryForOverwrite;
  bool closeWindow = false, response = false;
};

}  // namespace bookvane
