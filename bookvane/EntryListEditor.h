// What the entry and group editors share: the related-entry list, its table, the buttons, the modal run.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EditorDialogs.h"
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
  // Asks whether OK may take over the holder of the ID; on Yes keeps the entry written so far as the
  // reserved one and makes the holder the entry that OK writes.
  template <typename Entry>
  bool takeOverID(std::shared_ptr<Entry>& written, const std::shared_ptr<Entry>& holder,
                  const std::string& refuseButton) {
    if (!askToOverwriteID(refuseButton)) return false;
    m_isOverwrite = true;
    m_reservedEntryForOverwrite = written;
    written = holder;
    return true;
  }
  // Gives up a take-over once the ID field no longer names the holder: OK writes the opened entry again.
  template <typename Entry>
  void dropTakeOver(std::shared_ptr<Entry>& written, const std::shared_ptr<Entry>& opened, int id) {
    if (!m_isOverwrite || !written || written->identifier() == id) return;
    m_isOverwrite = false;
    written = opened;
    m_reservedEntryForOverwrite.reset();
  }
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
