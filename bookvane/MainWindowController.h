// Bookvane's main window controller: title and offline state, command enabling, status line, the
// current PC-fax book, and the close question.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "MainToolbar.h"
#include "RecordEditor.h"
#include "TableView.h"
#include "TreeNode.h"
#include "appkit/Controls.h"
#include "appkit/TableView.h"
#include "appkit/TextView.h"
#include "appkit/Window.h"
#include "core/undo.h"
#include "core/value.h"
#include "model/AddressBookManager.h"

namespace bookvane {

// Whether the save commands may run (the PC-fax CSV import clears it while it runs).
extern bool g_bEnabled_;

// The one main window; it owns the book manager and the undo manager that every flow works through.
class MainWindowController : public appkit::NSWindowController,
                             public appkit::NSTableViewDataSource,
                             public appkit::NSTableViewDelegate,
                             public appkit::NSOutlineViewDataSource,
                             public appkit::NSOutlineViewDelegate,
                             public TableViewMouseDownDelegate,
                             public TableViewKeyDownDelegate,
                             public TableViewModifiedRowDataSource {
 public:
  // An empty device URI opens the window offline.
  MainWindowController(const std::string& deviceUri, const std::string& printerName);
  ~MainWindowController() override;

  const std::string& deviceUri() const { return printerURI; }
  const std::string& printerName() const { return m_printerName; }

  void awakeFromNib() override;

  model::AddressBookManager& addressBookManager() { return *m_addressBookManager; }
  // The undo manager of the window's Undo and Redo and of every editor.
  core::UndoManager* windowWillReturnUndoManager() { return &undoManager; }
  core::UndoManager* windowWillReturnUndoManager(appkit::NSWindow&) override { return &undoManager; }

  // The toolbar (AddressBook.plist's "Toolbar"): Save follows g_bEnabled_ only, Paste canPaste.
  MainToolbar& mainToolbar() { return m_mainToolbar; }
  bool validateToolbarItem(appkit::NSToolbarItem& item) override;
  // The search item's menu form: back to icons, the insertion point into the search field.
  void searchMenuFormRepresentationClicked();
  // Whether the general pasteboard holds copied entries that the selected node takes, every type of them.
  bool canPaste() const;
  // Puts the selected rows on the general pasteboard under the private type; false without a selection.
  bool copySelected();
  // Adds the entries on the general pasteboard to the selected node's catalogs in one pass (one undo step).
  void paste();
  // Empties the private type's data, so that no copied entry outlives this window.
  void clearPasteboard();

  // The Sort submenu of the main menu's fourth menu: one item per available column, in file order.
  void setupSortMenu();
  // The column identifier of a sort-menu tag, empty for other tags.
  static std::string identifierForTag(int tag);
  // Acts as a click on the header of the tag's column, when the table shows it.
  void sortByTag(int tag);
  // Selects every row.
  void selectAllRecords();

  // The title as the state gives it: "Bookvane(Offline)" or "Bookvane - <queue> (<USB or host>)".
  std::string titleText() const;
  // Sets the title from the state (after every retrieve attempt).
  void refreshTitle();
  // The disconnect alert of the device flows.
  static void showDeviceDisconnectErrMsg();

  // The current PC-fax book's name in Documents: the stored one while that file exists, else "default.dma".
  static std::string dmaFromDefualt();
  // Makes a name the current PC-fax book.
  static void dmaToDefault(const std::string& fileName);
  // Loads a PC-fax book file without undo; a file that cannot be read shows a sheet and sets bErrorFile.
  void loadPCAddressFromFile(const std::string& path);

  // The status line's text for the rows shown and the selected catalog.
  std::string statusText() const;
  // Rewrites the status line, the edited mark and the info pane.
  void updateCurrentInfo();
  // Shows an entry's description in the info pane; none empties it.
  void setInfoViewWithEntry(const model::EntryRef& entry);

  // Whether a menu command of the window may run now.
  bool validateMenuItem(appkit::NSMenuItem& item) override;

  bool windowShouldClose(appkit::NSWindow& w) override;
  void windowWillClose(appkit::NSWindow& w) override;

  // The device save of the close question: 0 when it saved. Saving comes with the save flows; until
  // then nothing is saved and the window stays open, so no change is lost silently.
  virtual int saveDeviceAddressBook() { return -1; }
  // The PC-fax save of the close question: whether it saved (a cancelled name dialog is a NO).
  virtual bool savePCAddress() { return false; }
  // The first retrieve; until the device flows arrive it only sets the title.
  virtual void reloadAddressBookFromDevice() { refreshTitle(); }

  // The catalog mask of the selected tree node (0 when none is selected).
  int selectedCatalogMask() const;
  // Selects the first tree node of a mask, which refills the table; false when no node has it.
  bool selectCatalogWithMask(int mask);

  // The catalog tree: built from AddressBook.plist's "TreeCtrl" (empty without it), always expanded.
  void setupTreeCtrl();
  void expandTreeCtrl(const TreeNode* node);
  TreeNode* rootTreeNode() const { return m_root.get(); }
  // Refills the rows from the book for the selected node, with the search text in force.
  void outlineViewSelectionDidChange();
  // Rebuilds the table's columns from the column store; the "Type" column of the file stays.
  void customizeTableView();

  // The icon a tree node shows now: the device nodes (15, 7, 8) show their offline icons while offline.
  const std::string& iconOfTreeNode(const TreeNode& node) const;
  // Tree data source.
  int outlineViewNumberOfChildren(const void* item) override;
  const void* outlineViewChild(int index, const void* item) override;
  bool outlineViewIsItemExpandable(const void* item) override;
  core::Value outlineViewObjectValue(appkit::NSTableColumn* column, const void* item) override;
  // Table data source and delegate (both views).
  int numberOfRowsInTableView(appkit::NSTableView& tv) override;
  core::Value tableView(appkit::NSTableView& tv, appkit::NSTableColumn* column, int row) override;
  void tableViewSelectionDidChange(appkit::NSTableView& tv) override;
  // Whether a row shows an entry changed since the last save (drawn on yellow).
  bool tableViewIsModifiedRow(int row) const;
  bool tableViewIsModifiedRow(TableView&, int row) override { return tableViewIsModifiedRow(row); }
  // The table's rows are 5 points taller than its row height, the tree's 24.
  double tableViewHeightOfRow(appkit::NSTableView& tv, int row) override;
  double outlineViewHeightOfRowByItem(const void* item) override;
  // The "Type" column shows the 16-point icon of the entry's catalog type.
  void tableViewWillDisplayCell(appkit::NSTableView& tv, appkit::NSCell& cell, appkit::NSTableColumn* column,
                                int row) override;
  // A tree node shows its 32-point icon (its offline one for the device nodes while offline).
  void outlineViewWillDisplayCell(appkit::NSCell& cell, appkit::NSTableColumn* column,
                                  const void* item) override;
  // The tree expands where a node has children and never collapses.
  bool outlineViewShouldExpandItem(const void* item) override;
  bool outlineViewShouldCollapseItem(const void*) override { return false; }
  // The row icon of a catalog type (1, 2, 4, 8, 32, 64), empty for others.
  static std::string iconForCatalogType(int type);

  // A header click: sorts by the column, turning or recalling its direction.
  void tableViewDidClickTableColumn(appkit::NSTableView& tv, appkit::NSTableColumn& column) override;
  // A dragged column: the new column order, "Type" included, becomes the displayed columns.
  void tableViewDidDragTableColumn(appkit::NSTableView& tv, appkit::NSTableColumn& column) override;
  // Sorts the rows again by the sort column in force, after they changed.
  void resort();
  // Stable sort of the rows by a column, the selected entries staying selected.
  void sortWithDescriptor(const std::string& key, bool ascending);
  // Order of two column values: code points; "Port Number" by digit runs (ties by code points).
  static int compareValues(const std::string& key, const std::string& a, const std::string& b);
  // Texts compared with runs of digits taken by their numeric value.
  static int compareNumerically(const std::string& a, const std::string& b);

  // Adds an entry to the book with undo, and to the rows when the selected catalog shows it; false when
  // the book refused it (nothing is added then).
  bool addEntry(const model::EntryRef& entry) { return addEntryEx(entry, true); }
  // The same; the table is reloaded only when show is set (a run of additions reloads once).
  bool addEntryEx(const model::EntryRef& entry, bool show);
  // Deletes an entry from the book with undo and from the rows.
  void deleteEntry(const model::EntryRef& entry);
  // Deletes the selected entries after one question; one undo step restores them.
  void tableViewDeleteRecords();

  // The search field's action: narrows the rows while the text grows, rebuilds them otherwise.
  void searchUsingToolbarSearchField();
  // Removes the rows that do not match the search text in force; YES when rows were removed.
  bool searchByText();
  // Sets the search field's mode from "Search Setup Preference" (1: only Return searches).
  void setSearchMode();

  // Opens the editor for a new record of the kind a New command's tag names (0-3, 5, 6; 4 does nothing).
  void newRecordByTag(int tag);
  // Opens the editor of the one selected entry; with none or several selected nothing happens.
  void editRecord();
  // Double clicks, Return and Enter in the table edit the selected entry.
  void tableViewMouseDown(TableView& table, const appkit::NSEvent& event) override;
  void tableViewKeyDown(TableView& table, const appkit::NSEvent& event) override;
  // Where the editors come from (the window's one factory, Bookvane's editors unless replaced); without
  // one no editor opens.
  EditorFactory makeEditor;

  // The last sort column other than "Type" (empty until one is chosen; "ID" stands in then).
  std::string pLastColumn;

  // Entries the table shows, in display order.
  std::vector<model::EntryRef> addressEntries;
  // Remembered sort direction per column identifier.
  core::Dict tableColumnDic;
  // The current PC-fax book's name, relative to Documents.
  std::string pcFaxFile_;
  std::string searchText;
  bool bNewFile = false, bErrorFile = false;
  bool bAuthoritySuccess = false;
  bool isClosing = false, isShouldClose = false;

  appkit::NSSearchField* searchTextField = nullptr;
  appkit::NSOutlineView* outlineTreeView = nullptr;
  TableView* m_tableView = nullptr;
  appkit::NSTextField* statusTextField = nullptr;
  appkit::NSTextView* infoView = nullptr;
  // The file's menus: the toolbar's New pull-downs, the tree's context menus, the table's three.
  appkit::NSMenu* menuForToolbar = nullptr;
  appkit::NSMenu* menuForOutlineView = nullptr;
  appkit::NSMenu* menuAllListView = nullptr;
  appkit::NSMenu* menuListView = nullptr;
  appkit::NSMenu* menuPCListView = nullptr;

 private:
  std::string printerURI, m_printerName;
  core::UndoManager undoManager;
  std::unique_ptr<model::AddressBookManager> m_addressBookManager;
  std::unique_ptr<TreeNode> m_root;
  appkit::NSTextField* m_searchPlaceholder =
      nullptr;  // the file's search field, whose frame the toolbar's takes
  MainToolbar m_mainToolbar{*this};
};

}  // namespace bookvane
