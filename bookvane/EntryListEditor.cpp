// The shared part of the entry and group editors: outlets, actions, the list's table and the modal run.
#include "EntryListEditor.h"

#include "Cells.h"
#include "EditorDialogs.h"
#include "core/bundle.h"

namespace bookvane {

// Carries the run, the table and the buttons that the entry and group editors share, while
// subclasses supply done and addOrDelete. A run starts with beginEdit, which resets the state, and
// goes on to runEdit, which blocks until finish sets the answer. The table reads its rows straight
// from the subclass's list. That list is a member constructed after this base, so the constructor
// may only bind the reference and must not look at the contents.
EntryListEditor::EntryListEditor(std::string nibName, std::vector<model::EntryRef>& list,
                                 std::initializer_list<std::pair<int, const char*>> iconsByCatalog)
    : NSWindowController(std::move(nibName)), m_list(list), m_iconsByCatalog(iconsByCatalog) {
  outlet("tableView", tableView_);
  outlet("nameTextField", nameTextField);
  outlet("btnOK", btnOK);
  outlet("btnCancel", btnCancel);
  addAction("done:", [this](appkit::NSObject*) { done(); });
  addAction("cancel:", [this](appkit::NSObject*) { finish(false); });
  addAction("addOrDelete:", [this](appkit::NSObject*) { addOrDelete(); });
}

void EntryListEditor::beginEdit(model::AddressBookManager& manager, core::UndoManager* undo) {
  closeWindow = response = m_isOverwrite = false;
  // Lets go of the entry set aside by a take-over in an earlier run; together with m_isOverwrite
  // it tells the caller about this run only.
  m_reservedEntryForOverwrite.reset();
  addressBookManager = &manager;
  undoManager = undo;
}

bool EntryListEditor::runEdit(appkit::NSWindow& window) {
  // The list may have been filled since the table last read it, so the rows are reloaded before
  // the window appears.
  tableView_->reloadData();
  runEditorWindow(window, nameTextField, closeWindow);
  return response;
}

void EntryListEditor::titleButtons(appkit::NSButton& addOrDelete) {
  addOrDelete.setTitle(core::localized("Add or Delete\u2026"));
  btnOK->setTitle(core::localized("OK"));
  btnCancel->setTitle(core::localized("Cancel"));
}

void EntryListEditor::finish(bool result) { finishDialog(closeWindow, response, result); }

int EntryListEditor::numberOfRowsInTableView(appkit::NSTableView&) { return static_cast<int>(m_list.size()); }

core::Value EntryListEditor::tableView(appkit::NSTableView&, appkit::NSTableColumn* column, int row) {
  // A row outside the list gives an empty cell instead of an access past the end.
  if (row < 0 || row >= static_cast<int>(m_list.size())) return core::Value(std::string());
  return entryCellValue(m_list[static_cast<size_t>(row)], column);
}

void EntryListEditor::tableViewWillDisplayCell(appkit::NSTableView&, appkit::NSCell& cell,
                                               appkit::NSTableColumn*, int row) {
  // Stays empty for a row outside the list or a catalog without an icon; setListRowIcon is called
  // in those cases too.
  const char* name = "";
  if (row >= 0 && row < static_cast<int>(m_list.size()))
    for (const auto& [catalog, icon] : m_iconsByCatalog)
      if (m_list[static_cast<size_t>(row)]->typeOfCatalog() == catalog) name = icon;
  setListRowIcon(cell, name);
}

void EntryListEditor::tableViewDidClickTableColumn(appkit::NSTableView& tv, appkit::NSTableColumn& column) {
  m_sort.sortTableView(tv, &column, m_list, true);
}

}  // namespace bookvane
