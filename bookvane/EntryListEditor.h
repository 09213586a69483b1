// What the entry and group editors share: the related-entry list and its table, the buttons, the loop's
// flags.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ListSorting.h"
#include "RecordEditor.h"
#include "TableView.h"
#include "appkit/Controls.h"
#include "appkit/Window.h"

namespace bookvane {

// An editing dialog with a name field and a list of related entries (a group's members, an entry's groups).
class EntryListEditor : public appkit::NSWindowController,
                        public appkit::NSTableViewDataSource,
                        public appkit::NSTableViewDelegate,
                        public appkit::NSTextFieldDelegate,
                        public RecordEditor {
 public:
  bool isOverwrite() const override { return m_isOverwrite; }
  model::EntryRef reservedEntryForOverwrite() const override { return m_reservedEntryForOverwrite; }

  int numberOfRowsInTableView(appkit::NSTableView& tv) override;
  core::Value tableView(appkit::NSTableView& tv, appkit::NSTableColumn* column, int row) override;
  void tableViewWillDisplayCell(appkit::NSTableView& tv, appkit::NSCell& cell, appkit::NSTableColumn* column,
                                int row) override;
  void tableViewDidClickTableColumn(appkit::NSTableView& tv, appkit::NSTableColumn& column) override;

  TableView* tableView_ = nullptr;
  appkit::NSTextField* nameTextField = nullptr;
  appkit::NSButton *btnOK = nullptr, *btnCancel = nullptr;

 protected:
  // A dialog of an interface file whose table shows a list the subclass holds, with an icon per row catalog.
  EntryListEditor(std::string nibName, std::vector<model::EntryRef>& list,
                  std::initializer_list<std::pair<int, const char*>> iconsByCatalog);

  // Starts one run: keeps the caller's book and undo manager, clears the loop's flags and any overwrite.
  void beginEdit(model::AddressBookManager& manager, core::UndoManager* undo);
  // Shows the list and runs the window modally, the name field taking the typing; the answer of OK or Cancel.
  bool runEdit(appkit::NSWindow& window);
  // Titles the membership button, OK and Cancel.
  void titleButtons(appkit::NSButton& addOrDelete);
  // Ends the modal loop with its answer.
  void finish(bool result);

  model::AddressBookManager* addressBookManager = nullptr;
  core::UndoManager* undoManager = nullptr;
  ListSortState m_sort;
  bool m_isOverwrite = false;
  model::EntryRef m_reservedEntryForOverwrite;
  bool closeWindow = false, response = false;

 private:
  // OK and the membership button, each dialog's own.
  virtual void done() = 0;
  virtual void addOrDelete() = 0;

  // The subclass's list; it outlives this base, which only keeps its place.
  std::vector<model::EntryRef>& m_list;
  std::vector<std::pair<int, const char*>> m_iconsByCatalog;
};

}  // namespace bookvane
