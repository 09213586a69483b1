// The PC-fax entry editor: name, fax number, company, note and the PC-fax groups that list the entry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ListSorting.h"
#include "RecordEditor.h"
#include "TableView.h"
#include "appkit/Controls.h"
#include "appkit/Window.h"
#include "model/LocalPersonalEntry.h"

namespace bookvane {

// Creates or changes one PC-fax entry; OK checks in a fixed order and writes through the manager.
class LocalPersonalEditController : public appkit::NSWindowController,
                                    public appkit::NSTableViewDataSource,
                                    public appkit::NSTableViewDelegate,
                                    public appkit::NSTextFieldDelegate,
                                    public RecordEditor {
 public:
  LocalPersonalEditController();

  void awakeFromNib() override;
  // Runs the dialog for an entry (none: a new one); YES when OK wrote the changes.
  bool edit(const model::EntryRef& entry, int catalog, model::AddressBookManager& manager,
            core::UndoManager* undo) override;
  // The PC-fax entry editor never takes over another entry.
  bool isOverwrite() const override { return false; }
  model::EntryRef reservedEntryForOverwrite() const override { return nullptr; }
  model::EntryRef newRecord() override { return newEntry; }
  // The groups as edited in the dialog.
  const std::vector<model::EntryRef>& arrayOfOwnedGroups() const { return m_arrayOfOwnedGroups; }
  // The ID the entry will have, fixed when the dialog opened.
  std::uint16_t identifier() const { return defaultIdentifier; }
  // Whether the dialog differs from the entry it was opened for.
  bool isEdit() const;

  void controlTextDidChange(appkit::NSTextField& field) override;
  bool controlTextViewDoCommandBySelector(appkit::NSTextField& field, const std::string& selector) override;
  int numberOfRowsInTableView(appkit::NSTableView& tv) override;
  core::Value tableView(appkit::NSTableView& tv, appkit::NSTableColumn* column, int row) override;
  void tableViewWillDisplayCell(appkit::NSTableView& tv, appkit::NSCell& cell, appkit::NSTableColumn* column,
                                int row) override;
  void tableViewDidClickTableColumn(appkit::NSTableView& tv, appkit::NSTableColumn& column) override;

  TableView* tableView_ = nullptr;
  appkit::NSTextField *nameTextField = nullptr, *phoneNumberTextField = nullptr, *companyTextField = nullptr,
                      *noteTextField = nullptr;
  appkit::NSTextField *textName = nullptr, *textPhoneNum = nullptr, *textCompany = nullptr,
                      *textNote = nullptr, *textMember = nullptr;
  appkit::NSButton *addOrDeleteButton = nullptr, *btnOK = nullptr, *btnCancel = nullptr;
  // The entry that OK writes (for a new entry: made by OK).
  std::shared_ptr<model::LocalPersonalEntry> newEntry;

 private:
  void done();
  void addOrDelete();
  void updateTitle();
  void updateAddOrDeleteButton();
  void finish(bool result);

  std::shared_ptr<model::LocalPersonalEntry> m_opened;
  std::vector<model::EntryRef> m_arrayOfOwnedGroups;
  std::uint16_t defaultIdentifier = 0;
  model::AddressBookManager* addressBookManager = nullptr;
  core::UndoManager* undoManager = nullptr;
  ListSortState m_sort;
  std::string titleFormat;
  bool closeWindow = false, response = false;
};

}  // namespace bookvane
