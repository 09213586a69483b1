// The speed-dial entry editor: ID, name, fax number, e-mail address and the groups that list the entry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "EditorDialogs.h"
#include "ListSorting.h"
#include "RecordEditor.h"
#include "TableView.h"
#include "appkit/Controls.h"
#include "appkit/Window.h"
#include "model/GroupEntry.h"
#include "model/PersonalEntry.h"

namespace bookvane {

// Creates or changes one speed-dial entry; OK checks in a fixed order and writes through the manager.
class PersonalEditController : public appkit::NSWindowController,
                               public appkit::NSTableViewDataSource,
                               public appkit::NSTableViewDelegate,
                               public appkit::NSTextFieldDelegate,
                               public RecordEditor {
 public:
  PersonalEditController();

  void awakeFromNib() override;
  // Runs the dialog for an entry (none: a new one); YES when OK wrote the changes.
  bool edit(const std::shared_ptr<model::PersonalEntry>& entry, model::AddressBookManager& manager,
            core::UndoManager* undo);
  bool edit(const model::EntryRef& entry, int catalog, model::AddressBookManager& manager,
            core::UndoManager* undo) override;
  bool isOverwrite() const override { return m_isOverwrite; }
  model::EntryRef reservedEntryForOverwrite() const override { return m_reservedEntryForOverwrite; }
  model::EntryRef newRecord() override { return newEntry; }
  // The groups as edited in the dialog.
  const std::vector<model::EntryRef>& arrayOfOwnedGroups() const { return m_arrayOfOwnedGroups; }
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
  appkit::NSTextField *idTextField = nullptr, *nameTextField = nullptr, *phoneNumberTextField = nullptr,
                      *emailAddressTextField = nullptr;
  appkit::NSTextField *textID = nullptr, *textName = nullptr, *textPhoneNum = nullptr, *textEMail = nullptr,
                      *textMember = nullptr;
  appkit::NSButton *btnAddorDelete = nullptr, *btnOK = nullptr, *btnCancel = nullptr,
                   *checkBtnSpecify = nullptr;
  // The membership button whose state the dialog keeps (the same button as btnAddorDelete).
  appkit::NSButton* addOrDeleteButton = nullptr;
  // The entry that OK writes.
  std::shared_ptr<model::PersonalEntry> newEntry;

 private:
  void done();
  void cancel();
  void addOrDelete();
  void specifyAnAddressNumber();
  void updateTitle();
  void updateAddOrDeleteButton();
  bool needUpdateOwnersArray() const;
  // Asks, then removes the groups that no longer fit; false when the user cancelled.
  bool askAndUpdateOwnersArray();
  void finish(bool result);

  std::shared_ptr<model::PersonalEntry> m_opened;  // the entry the dialog was opened for, or none
  std::vector<model::EntryRef> m_arrayOfOwnedGroups;
  std::uint16_t defaultIdentifier = 0;
  model::AddressBookManager* addressBookManager = nullptr;
  core::UndoManager* undoManager = nullptr;
  ListSortState m_sort;
  std::string titleFormat;
  bool m_isOverwrite = false;
  std::shared_ptr<model::PersonalEntry> m_reservedEntryForOverwrite;
  bool closeWindow = false, response = false;
};

}  // namespace bookvane
