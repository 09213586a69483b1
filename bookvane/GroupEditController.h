// The fax and e-mail group editor: the group's ID as shown, its name and its members.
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

// Creates or changes one fax group (catalog 2) or e-mail group (catalog 4).
class GroupEditController : public appkit::NSWindowController,
                            public appkit::NSTableViewDataSource,
                            public appkit::NSTableViewDelegate,
                            public appkit::NSTextFieldDelegate,
                            public RecordEditor {
 public:
  GroupEditController();

  void awakeFromNib() override;
  // Runs the dialog for a group (none: a new one) of a catalog; YES after OK, also when nothing changed.
  bool edit(const model::EntryRef& entry, int catalog, model::AddressBookManager& manager,
            core::UndoManager* undo) override;
  bool isOverwrite() const override { return m_isOverwrite; }
  model::EntryRef reservedEntryForOverwrite() const override { return m_reservedEntryForOverwrite; }
  model::EntryRef newRecord() override { return groupEntry; }
  const std::vector<model::EntryRef>& arrayOfMembers() const { return m_arrayOfMembers; }

  void controlTextDidChange(appkit::NSTextField& field) override;
  int numberOfRowsInTableView(appkit::NSTableView& tv) override;
  core::Value tableView(appkit::NSTableView& tv, appkit::NSTableColumn* column, int row) override;
  void tableViewWillDisplayCell(appkit::NSTableView& tv, appkit::NSCell& cell, appkit::NSTableColumn* column,
                                int row) override;
  void tableViewDidClickTableColumn(appkit::NSTableView& tv, appkit::NSTableColumn& column) override;

  TableView* tableView_ = nullptr;
  appkit::NSTextField *idTextField = nullptr, *nameTextField = nullptr;
  appkit::NSTextField *textGroudID = nullptr, *textGroudName = nullptr, *textMembersInGroup = nullptr;
  appkit::NSButton *addOrDeleteButton = nullptr, *btnOK = nullptr, *btnCancel = nullptr,
                   *checkBtnSpecify = nullptr;
  // The group that OK writes.
  std::shared_ptr<model::GroupEntry> groupEntry;

 private:
  void done();
  void finish(bool result);
  void addOrDelete();
  void specifyAnAddressNumber();
  void updateTitle();
  // The ID as the field shows it: an e-mail group's stored ID less 6.
  int shownIdentifier(int stored) const;
  int relatedType() const { return entryCatalog_ == model::kCatalogFaxGroup ? 257 : 513; }

  std::shared_ptr<model::GroupEntry> m_opened;
  std::vector<model::EntryRef> m_arrayOfMembers;
  int entryCatalog_ = model::kCatalogFaxGroup;
  model::AddressBookManager* addressBookManager = nullptr;
  core::UndoManager* undoManager = nullptr;
  ListSortState m_sort;
  std::string m_kindTitle;  // "Group Dial" or "Group Address", as translated
  bool m_isOverwrite = false;
  std::shared_ptr<model::GroupEntry> m_reservedEntryForOverwrite;
  bool closeWindow = false, response = false;
};

}  // namespace bookvane
