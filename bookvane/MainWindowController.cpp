// Bookvane's main window controller: set-up, title, command enabling, status line and closing.
#include "MainWindowController.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "Cells.h"
#include "CustomizeViewController.h"
#include "CustomizeViewDialog.h"
#include "EditorFactory.h"
#include "Offline.h"
#include "OutlineView.h"
#include "ShellDialogs.h"
#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "core/bundle.h"
#include "core/defaults.h"
#include "core/folders.h"
#include "core/format.h"
#include "core/notifications.h"
#include "core/plist.h"
#include "link/Printer.h"
#include "model/BookFile.h"
#include "model/LocalPersonalEntry.h"
#include "render/Painters.h"

namespace bookvane {

// Drives the address book window around one list, addressEntries: the outline's selected node
// gives a catalog mask, the manager returns the entries for that mask, and the table, status line
// and info pane are drawn from the result. Searching narrows that list in place and sorting
// reorders it in place, so a table row is an index into it and is stale after a refill, search or
// sort. The constructor builds the tree and awakeFromNib then prepares columns, actions and
// observers before the first selection. Edits go through the manager with the shared undo manager,
// after which search and sort are applied again. Closing settles unsaved changes first, then
// stores the layout that the next start reads back.
bool g_bEnabled_ = true;

namespace {

// stat follows symbolic links, so a link to a regular file passes, while a directory, a missing
// file or an empty path gives false.
bool isRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Tests one catalog type, not a mask: 4 is a group, but the combination 6 is not, because the
// comparison is for equality. Use & with 2 | 4 | 64 for masks, as statusText does.
bool isGroupCatalog(int type) { return type == 2 || type == 4 || type == 64; }

}  // namespace

// An empty deviceUri means offline: printerURI and m_printerName then stay unset, and titleText
// and the command validation go by the offline flag.
MainWindowController::MainWindowController(const std::string& deviceUri, const std::string& printerName)
    : NSWindowController("MainWindow"), m_addressBookManager(std::make_unique<model::AddressBookManager>()) {
  // Undo history is bounded: with nine levels kept, a tenth undoable step pushes out the oldest.
  undoManager.setLevelsOfUndo(9);
  outlet("searchTextField", m_searchPlaceholder);
  outlet("outlineTreeView", outlineTreeView);
  outlet("tableView", m_tableView);
  outlet("statusTextField", statusTextField);
  outlet("infoView", infoView);
  outlet("menuForToolbar", menuForToolbar);
  outlet("menuForOutlineView", menuForOutlineView);
  outlet("menuAllListView", menuAllListView);
  outlet("menuListView", menuListView);
  outlet("menuPCListView", menuPCListView);
  if (deviceUri.empty()) {
    setOffline(true);
  } else {
    setOffline(false);
    printerURI = deviceUri;
    m_printerName = printerName;
  }
  g_bEnabled_ = true;
  // The tree has to exist before awakeFromNib, which expands m_root and selects the outline's
  // first row.
  setupTreeCtrl();
  // The editor factory is a replaceable member. newRecordByTag and editRecord test it, and the
  // editor it returns, for null and skip the editing step without one.
  makeEditor = makeBookvaneEditor;
}

// The observers added in awakeFromNib capture this, so they must be removed before the object goes
// away.
MainWindowController::~MainWindowController() {
  clearPasteboard();
  core::NotificationCenter::defaultCenter().removeObserver(this);
  undoManager.removeAllActions();
}

// The order matters. The first row selection near the end runs a refill and a sort, which read the
// columns, the highlighted sort column, tableColumnDic and searchText, so these are set up before
// it.
void MainWindowController::awakeFromNib() {
  appkit::NSWindow* w = window();
  // Restores the frame that windowWillClose saved under the same name.
  w->setFrameUsingName("LastFrame");
  m_mainToolbar.setupToolbar(*w, menuForToolbar,
                             m_searchPlaceholder ? m_searchPlaceholder->frame() : ui::Rect{});
  setupSortMenu();
  expandTreeCtrl(m_root.get());
  // tableColumnDic maps a column identifier to its last sort direction. A missing stored value, or
  // one that is not a dictionary, starts it empty.
  core::Value stored = core::UserDefaults::standard()->objectForKey("tableColumnDic");
  tableColumnDic = stored.dict() ? *stored.dict() : core::Dict();
  m_tableView->setAllowsMultipleSelection(true);
  customizeTableView();
  searchText.clear();
  // Undo and redo are observed for this window's undoManager. Their handler redraws and re-sorts
  // the current addressEntries; a refill from the manager comes from the entry-changed observer
  // below.
  auto& center = core::NotificationCenter::defaultCenter();
  for (const char* name :
       {core::UndoManager::kDidUndoChangeNotification, core::UndoManager::kDidRedoChangeNotification})
    center.addObserver(this, name, &undoManager, [this](const core::Notification&) {
      m_tableView->reloadData();
      updateCurrentInfo();
      resort();
    });
  center.addObserver(this, model::AddressBookManager::kEntryChangedNotification, nullptr,
                     [this](const core::Notification&) { outlineViewSelectionDidChange(); });
  addAction("deleteRecords:", [this](appkit::NSObject*) { tableViewDeleteRecords(); });
  addAction("editRecord:", [this](appkit::NSObject*) { editRecord(); });
  addAction("emailMessageSetting:", [this](appkit::NSObject*) { emailMessageSetting(*this); });
  addAction("environmentalSettings:", [this](appkit::NSObject*) { environmentalSettings(*this); });
  addAction("about:", [](appkit::NSObject*) { about(); });
  addAction("customizeView:", [this](appkit::NSObject*) { customizeView(*this); });
  addAction("copy:", [this](appkit::NSObject*) { copySelected(); });
  addAction("paste:", [this](appkit::NSObject*) { paste(); });
  addAction("help:", [](appkit::NSObject*) { WebHelpController::help(); });
  addAction("searchUsingToolbarSearchField:", [this](appkit::NSObject*) { searchUsingToolbarSearchField(); });
  // The menu item's tag says which kind of record to make. A sender that is not a menu item has no
  // tag and is ignored.
  addAction("newRecordByTag:", [this](appkit::NSObject* sender) {
    if (auto* item = dynamic_cast<appkit::NSMenuItem*>(sender)) newRecordByTag(item->tag());
  });
  addAction("sortByTag:", [this](appkit::NSObject* sender) {
    if (auto* item = dynamic_cast<appkit::NSMenuItem*>(sender)) sortByTag(item->tag());
  });
  addAction("selectAllRecords:", [this](appkit::NSObject*) { selectAllRecords(); });
  addAction("newDeviceRecords:", [](appkit::NSObject*) {});
  addAction("searchMenuFormRepresentationClicked:",
            [this](appkit::NSObject*) { searchMenuFormRepresentationClicked(); });
  if (auto* tree = dynamic_cast<OutlineView*>(outlineTreeView)) tree->setContextMenuEx(menuForOutlineView);
  // Selecting the first node fills the table.
  if (outlineTreeView->numberOfRows() > 0) outlineTreeView->selectRow(0);
  reloadAddressBookFromDevice();
  // Keeps the bare file name for the status line and for later saving; the full path is worked out
  // separately. default.dma need not exist yet, and the check below then skips loading, so no read
  // error is shown for it.
  pcFaxFile_ = dmaFromDefualt();
  const std::string path = model::Utils::fullPathName(pcFaxFile_);
  if (isRegularFile(path)) loadPCAddressFromFile(path);
  updateCurrentInfo();
}

// With untranslated strings the offline title is "Bookvane(Offline)", and a connected one reads
// "Bookvane - name (port)", the port text being derived from printerURI.
std::string MainWindowController::titleText() const {
  std::string title = core::localized("Bookvane", "Localizable");
  if (isOffline()) return title + core::format("(%@)", {core::localized("Offline", "LocalBook")});
  return title + core::format(" - %@ (%@)", {m_printerName, model::Printer::getPrinterPortDesc(printerURI)});
}

void MainWindowController::refreshTitle() {
  if (appkit::NSWindow* w = window()) {
    w->setTitle(titleText());
    w->setViewsNeedDisplay();
  }
}

void MainWindowController::showDeviceDisconnectErrMsg() {
  appkit::runAlertPanel(
      core::localized("Unable to connect to the device.", "Localizable"),
      core::localized("The USB or Network may be disconnected, or the power may be off.", "Localizable"));
}

// Returns a file name, not a path, so callers still pass it through fullPathName. An unset
// default, or one that names no regular file, gives default.dma, whose own existence is left for
// the caller to check.
std::string MainWindowController::dmaFromDefualt() {
  std::string name = core::UserDefaults::standard()->stringForKey("current dma");
  // A stored name that would leave Documents is never followed.
  if (isRegularFile(model::Utils::fullPathName(name))) return name;
  return "default.dma";
}

// Stores the name under the key dmaFromDefualt reads at the next start.
void MainWindowController::dmaToDefault(const std::string& fileName) {
  core::UserDefaults::standard()->setObject(core::Value(fileName), "current dma");
}

// Adds the file's entries to those the manager already holds; nothing is cleared first. If the
// file does not open, the manager is left untouched and bErrorFile is set. A completed read clears
// that flag and refills the visible list.
void MainWindowController::loadPCAddressFromFile(const std::string& path) {
  model::LocalBookFile file;
  if (!file.openFile(path, true)) {
    appkit::NSAlert alert;
    alert.setMessageText(core::localized("Cannot read the file.", "Localizable"));
    alert.beginSheetModalForWindow(window(), [](int) {});
    bErrorFile = true;
    return;
  }
  // Reading stops at the first object that tests false. An object that tests true but carries no
  // entry is skipped without ending the loop.
  while (model::BookFileObject o = file.readNextEntry())
    if (o.entry) m_addressBookManager->addAddressEntry(o.entry);  // refused entries are dropped
  file.closeFile();
  bErrorFile = false;
  outlineViewSelectionDidChange();
}

// Counts addressEntries, so with a search active the numbers cover the matches, not the whole
// catalog.
std::string MainWindowController::statusText() const {
  int entries = 0, groups = 0;
  // Each entry counts once, as a group or as an ordinary entry: types 1, 8 and 2 give entries = 2
  // and groups = 1.
  for (const model::EntryRef& e : addressEntries) (isGroupCatalog(e->typeOfCatalog()) ? groups : entries)++;
  // Labels come from string tables: they are only ever arguments, never formats.
  std::string text = core::format("%@: %d", {core::localized("Entry Data", "Localizable"), entries});
  // The group count appears when the selected node can hold groups: mask 8 shows the entry count
  // alone, while mask 15 shows both, since it contains bits 2 and 4.
  const int mask = selectedCatalogMask();
  if (mask & (2 | 4 | 64))
    text += core::format(", %@: %d", {core::localized("Group Data", "Localizable"), groups});
  // An exact match, so the node with mask 255 shows no file name although it contains the same
  // bits. Mask 240 also contains 64, so its line has three parts: entries, groups and the file
  // name, or "New" when there is no name yet.
  if (mask == 240)
    text +=
        core::format(", %@: %@", {core::localized("DMA File Name", "LocalBook"),
                                  pcFaxFile_.empty() ? core::localized("New", "Localizable") : pcFaxFile_});
  return text;
}

// Call this after a change to the list, the selection or the data. It redraws the status line,
// sets the window's edited mark from the manager, and refreshes the info pane through the same
// path as a selection change.
void MainWindowController::updateCurrentInfo() {
  if (statusTextField) statusTextField->setStringValue(statusText());
  if (appkit::NSWindow* w = isWindowLoaded() ? window() : nullptr)
    w->setDocumentEdited(m_addressBookManager->isNeedToSave());
  if (m_tableView)
    tableViewSelectionDidChange(*m_tableView);
  else
    setInfoViewWithEntry(nullptr);
}

// Passing null empties the pane, which is how no selection and multiple selection are shown.
void MainWindowController::setInfoViewWithEntry(const model::EntryRef& entry) {
  if (!infoView) return;
  // The read-only pane takes the lines as typed text, at its insertion point, while it is editable.
  struct Sink : model::InfoTextView {
    // Holds a reference, not a copy. The sink lives on the stack and serves just the fillInfoView
    // call below.
    appkit::NSTextView& view;
    explicit Sink(appkit::NSTextView& v) : view(v) {}
    void insertText(std::string_view text) override { view.insertText(std::string(text)); }
  } sink(*infoView);
  // Typing replaces the selection, so selecting everything and inserting empty text removes the
  // previous entry. The view must be editable by then, and is locked again once the new lines are
  // in.
  infoView->selectAll();
  infoView->setEditable(true);
  infoView->insertText({});
  if (entry) m_addressBookManager->fillInfoView(&sink, entry);
  infoView->setEditable(false);
  infoView->didChangeText();
}

// Decides by the action name, and an action not listed here stays enabled. A new command that
// depends on the device or on the selection needs its own line.
bool MainWindowController::validateMenuItem(appkit::NSMenuItem& item) {
  const std::string& a = item.action();
  // A known device address is enough, even while offline, so that a lost connection can be tried
  // again.
  if (a == "reloadAddressBookFromDevice:") return !printerURI.empty() || !isOffline();
  if (a == "selectAllRecords:") return !addressEntries.empty();
  if (a == "paste:") return canPaste();
  if (a == "sortByTag:") {
    // Enabled when a shown column has the item's tag; checked when that column is the sort column.
    const core::Dict available = CustomizeViewController::availableItemsForSelect().value_or(core::Dict());
    // Stays null when the table is missing or no shown column has the tag. The item is then
    // unchecked and disabled, and the null test before highlightedTableColumn keeps a missing
    // table from being dereferenced.
    appkit::NSTableColumn* column = nullptr;
    for (appkit::NSTableColumn* c :
         m_tableView ? m_tableView->tableColumns() : std::vector<appkit::NSTableColumn*>{})
      if (CustomizeViewController::tagOfColumn(available, c->columnIdentifier()) == item.tag()) column = c;
    item.setState(column && column == m_tableView->highlightedTableColumn() ? 1 : 0);
    return column != nullptr;
  }
  if (a == "saveAddressBookToDevice:") return !isOffline() && g_bEnabled_;
  // Tags 0 to 4 belong to the device side and need a connection; 5 and 6 make PC-fax records.
  // Offline, tag 2 is disabled and tag 5 stays enabled.
  if (a == "newRecordByTag:") return !(item.tag() >= 0 && item.tag() <= 4 && isOffline());
  if (a == "emailMessageSetting:" || a == "backup:" || a == "restore:") return !isOffline();
  if (a == "saveAll:" || a == "savePCAddress:" || a == "savePCAddressAs:") return g_bEnabled_;
  return true;
}

bool MainWindowController::validateToolbarItem(appkit::NSToolbarItem& item) {
  if (item.itemIdentifier() == kSaveItem) return g_bEnabled_;  // the offline state does not disable it
  if (item.itemIdentifier() == kPasteItem) return canPaste();
  return true;
}

// A toolbar in text-only mode shows an item's menu form in place of its view. Switching to icons
// first brings the search field back on screen, so that it can take the keyboard focus.
void MainWindowController::searchMenuFormRepresentationClicked() {
  if (appkit::NSToolbar* t = m_mainToolbar.toolbar())
    t->setDisplayMode(appkit::NSToolbar::DisplayMode::IconOnly);
  if (searchTextField && isWindowLoaded()) window()->makeFirstResponder(searchTextField);
}

// The position in the table is the tag: 11 gives "Port Number", while -1 or 15 gives an empty
// string. The order must agree with the tags tagOfColumn puts on the sort menu's items, or
// sortByTag would sort by another column than the one chosen. The bound 15 has to change together
// with the table.
std::string MainWindowController::identifierForTag(int tag) {
  static const char* const kIds[] = {
      "Type",         "Register",       "ID",          "Name",
      "Phone Number", "E-Mail Address", "Server Type", "Server Name/IP Address",
      "Share Name",   "Path",           "Login Name",  "Port Number",
      "Updated On",   "Company",        "Note"};
  return tag >= 0 && tag < 15 ? kIds[tag] : std::string();
}

// Finds its place by position: the fourth item of the fourth main menu. Rearranging the menus in
// the interface file therefore moves the Sort submenu too. If either level is missing, no menu is
// built.
void MainWindowController::setupSortMenu() {
  appkit::NSMenu* main = appkit::NSApp().mainMenu();
  appkit::NSMenuItem* fourth = main ? main->itemAt(3) : nullptr;
  appkit::NSMenuItem* holder = fourth && fourth->submenu() ? fourth->submenu()->itemAt(3) : nullptr;
  if (!holder) return;
  auto menu = std::make_unique<appkit::NSMenu>(core::localized("Sort", "CustomizeView"));
  const core::Dict available = CustomizeViewController::availableItemsForSelect().value_or(core::Dict());
  for (const auto& [key, entry] : available) {
    appkit::NSMenuItem* item = menu->addItem(core::localized(key, "CustomizeView"), "sortByTag:");
    item->setTag(CustomizeViewController::tagOfColumn(available, key));
  }
  holder->setSubmenu(std::move(menu));
}

// Takes the same path as a click on the column header, so choosing the same item twice reverses
// the direction. An unknown tag or a column that is not shown does nothing.
void MainWindowController::sortByTag(int tag) {
  const std::string id = identifierForTag(tag);
  appkit::NSTableColumn* column =
      id.empty() || !m_tableView ? nullptr : m_tableView->tableColumnWithIdentifier(id);
  if (column) tableViewDidClickTableColumn(*m_tableView, *column);
}

// The false argument replaces the current selection instead of extending it. An empty list gives
// an empty selection.
void MainWindowController::selectAllRecords() {
  std::set<int> all;
  for (int row = 0; row < static_cast<int>(addressEntries.size()); ++row) all.insert(row);
  m_tableView->selectRowIndexes(all, false);
}

// isClosing turns away a second close request while the alert or a save is still running.
// isShouldClose remembers a yes, so a repeated request passes without asking again.
bool MainWindowController::windowShouldClose(appkit::NSWindow&) {
  if (isClosing) return false;
  if (isShouldClose) return true;
  isClosing = true;
  // Once isClosing is set, each way out must go through closes or staysOpen. A plain return would
  // leave the flag set and refuse later close requests.
  auto closes = [this] {
    isClosing = false;
    isShouldClose = true;
    return true;
  };
  auto staysOpen = [this] {
    isClosing = false;
    isShouldClose = false;
    return false;
  };
  if (!m_addressBookManager->isNeedToSave()) return closes();
  // The answer is 1 for Save and 0 for Don't Save; anything else counts as Cancel.
  int answer = appkit::runAlertPanel(
      core::localized("Address Book has been updated.\nDo you want to save changes?", "Localizable"), "",
      core::localized("Save", "Localizable"), core::localized("Don't Save", "Localizable"),
      core::localized("Cancel", "Localizable"));
  if (answer == 0) return closes();
  if (answer != 1) return staysOpen();
  // The device book is saved first, with 0 meaning success. If that fails, the window stays open
  // and the PC-fax book is not attempted.
  if (m_addressBookManager->isDeviceNeedToSave() && saveDeviceAddressBook() != 0) return staysOpen();
  // A PC-fax book that was not written (failure, or its name dialog cancelled) keeps the window open.
  if (m_addressBookManager->isPCNeedToSave() && !savePCAddress()) return staysOpen();
  return closes();
}

// Writes what awakeFromNib and customizeTableView read back: frame, sort column and direction,
// column widths and remembered directions.
void MainWindowController::windowWillClose(appkit::NSWindow& w) {
  w.saveFrameUsingName("LastFrame");
  auto defaults = core::UserDefaults::standard();
  appkit::NSTableColumn* sort = m_tableView->highlightedTableColumn();
  // Without a sort column, empty values are passed for both keys, so an earlier session's choice
  // is not kept as the current one.
  defaults->setObject(sort ? core::Value(sort->columnIdentifier()) : core::Value(), "Sort Item");
  defaults->setObject(
      sort && !sort->indicatorImage().empty() ? core::Value(sort->indicatorImage()) : core::Value(),
      "Sort Type");
  CustomizeViewController::makeSureUserDefaultAvailableExist();
  if (std::optional<core::Dict> available = CustomizeViewController::availableItemsForSelect()) {
    // Just the shown columns are updated; a hidden column keeps the width it was stored with.
    for (appkit::NSTableColumn* c : m_tableView->tableColumns()) {
      // Starts from the column's stored dictionary so that its other keys survive, and replaces
      // Width alone. The width is cut to whole units: 100.6 is stored as 100.
      const core::Value* old = available->find(c->columnIdentifier());
      core::Dict column = old && old->dict() ? *old->dict() : core::Dict();
      column.set("Width", core::Value(static_cast<int>(c->frame().width)));
      available->set(c->columnIdentifier(), core::Value(std::move(column)));
    }
    CustomizeViewController::updateAvailableItemsForSelect(*available);
  }
  core::UserDefaults::standard()->setObject(core::Value(tableColumnDic), "tableColumnDic");
}

// m_root owns the nodes, and the outline view works with raw pointers to them, so rebuilding the
// tree invalidates the items it holds. If the property list or its TreeCtrl array is missing,
// m_root stays null and the outline is empty.
void MainWindowController::setupTreeCtrl() {
  m_root.reset();
  auto bundle = core::Bundle::main();
  auto path = bundle ? bundle->pathForResource("AddressBook", "plist") : std::nullopt;
  std::optional<core::Value> plist = path ? core::readPropertyList(*path) : std::nullopt;
  const core::Value* tree = plist && plist->dict() ? plist->dict()->find("TreeCtrl") : nullptr;
  if (!tree || !tree->array()) return;
  m_root = std::make_unique<TreeNode>();
  for (const core::Value& n : *tree->array())
    if (n.dict()) m_root->addChildNode(TreeNode::treeNodeWithDictinary(*n.dict()));
}

// The root is not an item of the outline, so expansion starts with its children. Each parent is
// expanded before the recursion reaches its own children.
void MainWindowController::expandTreeCtrl(const TreeNode* node) {
  if (!node || !outlineTreeView) return;
  if (node != m_root.get()) outlineTreeView->expandItem(node);
  for (int i = 0; i < node->numberOfChildren(); ++i) expandTreeCtrl(node->childAtIndex(i));
}

// Returns 0 when nothing is selected, which the refill treats as an empty list. The cast holds
// because outlineViewChild hands out TreeNode pointers and nothing else.
int MainWindowController::selectedCatalogMask() const {
  if (!outlineTreeView) return 0;
  auto* node = static_cast<const TreeNode*>(outlineTreeView->itemAtRow(outlineTreeView->selectedRow()));
  return node ? node->nodeMask() : 0;
}

// Looks through the outline's rows for an exact mask and takes the first match. A node inside a
// collapsed parent has no row and is not found. False leaves the selection as it was.
bool MainWindowController::selectCatalogWithMask(int mask) {
  for (int row = 0; outlineTreeView && row < outlineTreeView->numberOfRows(); ++row) {
    auto* node = static_cast<const TreeNode*>(outlineTreeView->itemAtRow(row));
    if (node && node->nodeMask() == mask) {
      outlineTreeView->selectRow(row);
      return true;
    }
  }
  return false;
}

// The central refill: it rebuilds addressEntries from the manager, which drops the effect of
// earlier searches and sorts, then applies the current search text and sort column again.
void MainWindowController::outlineViewSelectionDidChange() {
  const int mask = selectedCatalogMask();
  // The PC-fax node (240) and the node for everything (255) have context menus of their own; other
  // masks, including 0, share menuListView.
  if (m_tableView)
    m_tableView->setContextMenu(mask == 240 ? menuPCListView : mask == 255 ? menuAllListView : menuListView);
  addressEntries = mask ? m_addressBookManager->addressEntriesOfType(mask) : std::vector<model::EntryRef>();
  if (!searchText.empty() && m_tableView) {
    // Every shown column but "Type", the PC-fax IDs included: a literal, case-sensitive substring.
    auto columns = m_tableView->tableColumns();
    std::erase_if(addressEntries, [&](const model::EntryRef& e) {
      for (appkit::NSTableColumn* c : columns) {
        if (c->columnIdentifier() == "Type") continue;
        std::optional<std::string> v = e->valueForKey(c->columnIdentifier());
        if (v && v->find(searchText) != std::string::npos) return false;
      }
      return true;
    });
  }
  // The old selection is dropped because its row numbers refer to the previous list. The
  // updateCurrentInfo call that follows then empties the info pane.
  if (m_tableView) {
    m_tableView->reloadData();
    m_tableView->deselectAll();
  }
  updateCurrentInfo();
  resort();
}

// Rebuilds the columns from the stored display list and keeps the existing "Type" column. It marks
// the sort column but does not order the rows; that is left to resort.
void MainWindowController::customizeTableView() {
  if (!m_tableView) return;
  for (appkit::NSTableColumn* c : m_tableView->tableColumns())
    if (c->columnIdentifier() != "Type") m_tableView->removeSubview(c);
  const core::Dict available = CustomizeViewController::availableItemsForSelect().value_or(core::Dict());
  const double height = m_tableView->frame().height;
  for (const std::string& id :
       CustomizeViewController::selectedItemsForDisplay().value_or(std::vector<std::string>{})) {
    // "Type" is already in the table, and an identifier listed twice is found on its second turn,
    // so no column is added twice.
    if (id == "Type" || m_tableView->tableColumnWithIdentifier(id)) continue;
    auto column = std::make_unique<appkit::NSTableColumn>();
    column->setColumnIdentifier(id);
    column->setIdentifier(id);
    column->setTitle(core::localized(id, "CustomizeView"));
    column->setHeaderAlignment(render::Align::Center);
    column->setMinWidth(40);
    column->setFrame(
        {0, 0, static_cast<double>(CustomizeViewController::widthOfColumn(available, id, 100)), height});
    auto cell = std::make_unique<TextFieldCell>();
    render::TextStyle font = render::textStyleOf(*m_tableView);
    font.align = render::Align::Center;
    font.ellipsize = true;
    cell->setFont(font);
    // In the pattern, MM is the month and mm the minutes; HH is the 24-hour clock.
    if (id == "Updated On") {
      auto dates = std::make_shared<appkit::NSDateFormatter>();
      dates->setDateFormat("yyyy-MM-dd HH:mm");
      cell->setFormatter(dates);
    }
    column->setDataCell(std::move(cell));
    column->setEditable(false);
    m_tableView->addSubview(std::move(column));
  }
  // Indicators are cleared first so that a single column shows one afterwards.
  for (appkit::NSTableColumn* c : m_tableView->tableColumns()) c->setIndicatorImage({});
  auto defaults = core::UserDefaults::standard();
  // The stored sort column may no longer be among the shown ones; "Type" then takes over. If that
  // is missing too, no column is highlighted and resort does nothing.
  appkit::NSTableColumn* sort = m_tableView->tableColumnWithIdentifier(defaults->stringForKey("Sort Item"));
  if (!sort) sort = m_tableView->tableColumnWithIdentifier("Type");
  if (sort) {
    std::string indicator = defaults->stringForKey("Sort Type");
    // Only the two indicator names mean a direction; anything else stored is the default.
    if (indicator != "NSDescendingSortIndicator") indicator = "NSAscendingSortIndicator";
    sort->setIndicatorImage(indicator);
  }
  m_tableView->setHighlightedTableColumn(sort);
  m_tableView->reloadData();
}

// The outline passes null for its top level, which stands for m_root here. Without a tree the
// count is 0.
int MainWindowController::outlineViewNumberOfChildren(const void* item) {
  const TreeNode* node = item ? static_cast<const TreeNode*>(item) : m_root.get();
  return node ? node->numberOfChildren() : 0;
}

// The pointer returned is still owned by the tree and stays valid until setupTreeCtrl runs again.
const void* MainWindowController::outlineViewChild(int index, const void* item) {
  const TreeNode* node = item ? static_cast<const TreeNode*>(item) : m_root.get();
  return node ? node->childAtIndex(index) : nullptr;
}

bool MainWindowController::outlineViewIsItemExpandable(const void* item) {
  const TreeNode* node = item ? static_cast<const TreeNode*>(item) : m_root.get();
  return node && node->isItemExpandable();
}

// Masks 7, 8 and 15 cover device catalogs alone, so they look disabled while offline. Masks such
// as 240 and 255 include PC-fax entries, which need no device, and keep their normal icon.
const std::string& MainWindowController::iconOfTreeNode(const TreeNode& node) const {
  const int mask = node.nodeMask();
  return isOffline() && (mask == 15 || mask == 7 || mask == 8) ? node.nodeDisableIcon() : node.nodeIcon();
}

core::Value MainWindowController::outlineViewObjectValue(appkit::NSTableColumn* column, const void* item) {
  if (!item || (column && column->columnIdentifier() != "Catalog")) return {};
  return core::Value(static_cast<const TreeNode*>(item)->nodeLable());
}

int MainWindowController::numberOfRowsInTableView(appkit::NSTableView& tv) {
  return &tv == m_tableView ? static_cast<int>(addressEntries.size()) : 0;
}

// The row is checked against the list because the table can still ask for old rows after the list
// has shrunk. A value the entry lacks is shown as empty text.
core::Value MainWindowController::tableView(appkit::NSTableView& tv, appkit::NSTableColumn* column, int row) {
  if (&tv != m_tableView || !column || row < 0 || row >= static_cast<int>(addressEntries.size())) return {};
  const model::EntryRef& e = addressEntries[static_cast<size_t>(row)];
  const std::string& id = column->columnIdentifier();
  // PC-fax people (32) and groups (64) show a blank ID, although the refill's search filter still
  // looks at the value.
  if (id == "ID" && (e->typeOfCatalog() == 32 || e->typeOfCatalog() == 64)) return core::Value(std::string());
  if (id == "Type") return {};  // the icon column
  return core::Value(e->valueForKey(id).value_or(std::string()));
}

// Serves both views. The outline's selection refills the list, while the table's selection updates
// just the info pane.
void MainWindowController::tableViewSelectionDidChange(appkit::NSTableView& tv) {
  if (&tv == outlineTreeView) return outlineViewSelectionDidChange();
  if (&tv != m_tableView) return;
  const auto& rows = m_tableView->selectedRowIndexes();
  // Details are shown for exactly one selected row; none or several give -1, which clears the
  // pane.
  int row = rows.size() == 1 ? *rows.begin() : -1;
  setInfoViewWithEntry(row >= 0 && row < static_cast<int>(addressEntries.size())
                           ? addressEntries[static_cast<size_t>(row)]
                           : nullptr);
}

double MainWindowController::tableViewHeightOfRow(appkit::NSTableView& tv, int) {
  return &tv == m_tableView ? tv.rowHeight() + 5 : 0;
}

double MainWindowController::outlineViewHeightOfRowByItem(const void*) {
  return outlineTreeView ? outlineTreeView->rowHeight() + 24 : 0;
}

// Expects a single type, not a mask: 3 or 255 falls to the default and gives no icon.
std::string MainWindowController::iconForCatalogType(int type) {
  switch (type) {
    case 1:
      return "usercard16x16.ico";
    case 2:
      return "Faxgroup.ico";
    case 4:
      return "Mailgroup.ico";
    case 8:
      return "server16x16.ico";
    case 32:
      return "pcfax16x16.ico";
    case 64:
      return "pcgroup16x16.ico";
    default:
      return {};
  }
}

// Draws the icon that tableView leaves out for "Type". A column's cell is shared by its rows, so a
// row outside the list gets an empty name instead of keeping the previous row's icon.
void MainWindowController::tableViewWillDisplayCell(appkit::NSTableView& tv, appkit::NSCell& cell,
                                                    appkit::NSTableColumn* column, int row) {
  if (&tv != m_tableView || !column || column->columnIdentifier() != "Type") return;
  const bool inList = row >= 0 && row < static_cast<int>(addressEntries.size());
  setRowIcon(cell,
             inList ? iconForCatalogType(addressEntries[static_cast<size_t>(row)]->typeOfCatalog()) : "");
}

void MainWindowController::outlineViewWillDisplayCell(appkit::NSCell& cell, appkit::NSTableColumn*,
                                                      const void* item) {
  if (item) setRowIcon(cell, iconOfTreeNode(*static_cast<const TreeNode*>(item)), 32);
}

// A null item is refused here, whereas outlineViewIsItemExpandable takes null for the root.
bool MainWindowController::outlineViewShouldExpandItem(const void* item) {
  return item && static_cast<const TreeNode*>(item)->isItemExpandable();
}

bool MainWindowController::tableViewIsModifiedRow(int row) const {
  return row >= 0 && row < static_cast<int>(addressEntries.size()) &&
         addressEntries[static_cast<size_t>(row)]->isDirty();
}

namespace {
// These names serve as image names and also as the stored form of the direction in tableColumnDic
// and "Sort Type". Changing them would make directions saved earlier unrecognised.
constexpr const char* kAscending = "NSAscendingSortIndicator";
constexpr const char* kDescending = "NSDescendingSortIndicator";

int plainCompare(const std::string& a, const std::string& b) {
  int c = a.compare(b);  // UTF-8 bytes order as code points do
  return c < 0 ? -1 : c > 0;
}

// Compares with ASCII digits directly, so bytes of a multi-byte UTF-8 character are not taken for
// digits, whatever the locale.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// Walks both strings together, comparing runs of digits as numbers and other bytes one by one.
// "a10" against "a9": the letters match, then the run of two digits beats the run of one, giving
// 1. Runs are never converted to integers, so their length cannot cause an overflow.
int MainWindowController::compareNumerically(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && isDigit(a[ei])) ++ei;
      while (ej < b.size() && isDigit(b[ej])) ++ej;
      // Leading zeros aside, a longer run is the larger number; runs of one length compare by digits.
      size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      // Skipping zeros stops at the run's last digit, so "000" is compared as "0" and not as an
      // empty run. "007" and "7" are equal here, and the walk goes on behind both runs.
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      if (int c = a.compare(si, ei - si, b, sj, ej - sj)) return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    // Unsigned comparison puts UTF-8 bytes above 127 after ASCII, in step with plainCompare.
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  // One string ended while the other goes on, so the shorter comes first: "80" before "80a".
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  // Reached when the strings differ at most in leading zeros. The plain comparison puts "007"
  // before "7", so 0 is returned for identical strings alone and the order is fixed.
  return plainCompare(a, b);
}

// As port numbers, "9" comes before "80"; in other columns the text order puts "80" first.
int MainWindowController::compareValues(const std::string& key, const std::string& a, const std::string& b) {
  return key == "Port Number" ? compareNumerically(a, b) : plainCompare(a, b);
}

// Remembers the selected entries themselves, since their row numbers change, and selects them
// again at their new rows.
void MainWindowController::sortWithDescriptor(const std::string& key, bool ascending) {
  std::vector<model::EntryRef> selected;
  for (int row : m_tableView->selectedRowIndexes())
    if (row < static_cast<int>(addressEntries.size()))
      selected.push_back(addressEntries[static_cast<size_t>(row)]);
  m_tableView->deselectAll();
  // Keys are read once: a missing value sorts as the empty text.
  std::vector<std::pair<std::string, model::EntryRef>> keyed;
  for (const model::EntryRef& e : addressEntries) keyed.emplace_back(e->valueForKey(key).value_or(""), e);
  // The stable sort leaves equal keys in their present order, which resort depends on for its two
  // passes. Descending order tests c > 0 instead of reversing the result, so ties keep their order
  // there too.
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& x, const auto& y) {
    int c = compareValues(key, x.first, y.first);
    return ascending ? c < 0 : c > 0;
  });
  for (size_t i = 0; i < keyed.size(); ++i) addressEntries[i] = keyed[i].second;
  m_tableView->reloadData();
  if (selected.empty()) return;
  std::set<int> rows;
  for (size_t i = 0; i < addressEntries.size(); ++i)
    if (std::find(selected.begin(), selected.end(), addressEntries[i]) != selected.end())
      rows.insert(static_cast<int>(i));
  m_tableView->selectRowIndexes(rows, false);
}

// A first click on a column without history sorts ascending, and the next one descending. Clicking
// another column removes this one's indicator; on return the remembered direction is restored
// without being flipped.
void MainWindowController::tableViewDidClickTableColumn(appkit::NSTableView& tv,
                                                        appkit::NSTableColumn& column) {
  if (&tv != m_tableView) return;
  for (appkit::NSTableColumn* c : m_tableView->tableColumns())
    if (c != &column) c->setIndicatorImage({});
  m_tableView->setHighlightedTableColumn(&column);
  const std::string& id = column.columnIdentifier();
  const std::string shown = column.indicatorImage();
  const core::Value* remembered = tableColumnDic.find(id);
  std::string direction;
  if (shown.empty() && remembered && remembered->isString()) {
    direction = remembered->stringValue() == kDescending ? kDescending : kAscending;
  } else {
    direction = shown == kAscending ? kDescending : kAscending;
    tableColumnDic.set(id, core::Value(direction));
  }
  column.setIndicatorImage(direction);
  sortWithDescriptor(id, direction == kAscending);
  // Remembers the last column other than "Type", which resort uses to order the entries within one
  // type.
  if (id != "Type") pLastColumn = id;
}

// Saves the new column order, from which customizeTableView rebuilds the table. "Type" is in the
// saved list as well and is skipped there.
void MainWindowController::tableViewDidDragTableColumn(appkit::NSTableView& tv, appkit::NSTableColumn&) {
  if (&tv != m_tableView) return;
  std::vector<std::string> ids;
  for (appkit::NSTableColumn* c : m_tableView->tableColumns()) ids.push_back(c->columnIdentifier());
  CustomizeViewController::updateSelectedItemsForDisplay(ids);
  m_tableView->setNeedsDisplay();
  resort();
}

void MainWindowController::resort() {
  appkit::NSTableColumn* sort = m_tableView ? m_tableView->highlightedTableColumn() : nullptr;
  if (!sort) return;
  const std::string& id = sort->columnIdentifier();
  // Sorting by type takes two passes, the secondary key first. With names ascending, rows 2b, 1b,
  // 1a become 1a, 2b, 1b; the stable pass by type then gives 1a, 1b, 2b. Swapping the passes would
  // leave the rows ordered by name, not type.
  if (id == "Type") {
    const std::string last = pLastColumn.empty() ? "ID" : pLastColumn;
    const core::Value* remembered = tableColumnDic.find(last);
    sortWithDescriptor(last, remembered && remembered->stringValue() == kAscending);
    sortWithDescriptor("Type", sort->indicatorImage() == kAscending);
    return;
  }
  pLastColumn = id;
  sortWithDescriptor(id, sort->indicatorImage() == kAscending);
}

// Returns false for a null entry or when the manager refuses it. The entry joins the visible list
// just when its type is in the selected mask, and then at the end, so the caller has to search and
// sort again. With show false, reloading the table is also left to the caller.
bool MainWindowController::addEntryEx(const model::EntryRef& entry, bool show) {
  if (!entry || !m_addressBookManager->addEntry(entry, &undoManager, true)) return false;
  if (entry->typeOfCatalog() & selectedCatalogMask()) {
    addressEntries.push_back(entry);
    if (show) m_tableView->reloadData();
  }
  return true;
}

// Pass an entry reference held outside addressEntries, as tableViewDeleteRecords does with its own
// vector: the erase moves the list's elements while still comparing them with the argument. Null
// is ignored.
void MainWindowController::deleteEntry(const model::EntryRef& entry) {
  if (!entry) return;
  m_addressBookManager->deleteEntry(entry, &undoManager, entry->isDirty());
  std::erase(addressEntries, entry);
  if (entry->typeOfCatalog() & selectedCatalogMask()) m_tableView->reloadData();
}

void MainWindowController::tableViewDeleteRecords() {
  // A copy, because the table's selection can change while entries are being deleted.
  const std::set<int> rows = m_tableView->selectedRowIndexes();
  if (rows.empty()) return;
  if (appkit::runAlertPanel(core::localized("Do you want to delete the selected data?", "Localizable"), "",
                            core::localized("OK", "Localizable"),
                            core::localized("Cancel", "Localizable")) != 1)
    return;
  // The entries are collected before the first deletion, since each deletion shifts the rows after
  // it and would make the remaining numbers point at other entries.
  std::vector<model::EntryRef> doomed;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    if (*it < static_cast<int>(addressEntries.size()))
      doomed.push_back(addressEntries[static_cast<size_t>(*it)]);
  for (const model::EntryRef& e : doomed) deleteEntry(e);
  updateCurrentInfo();
}

// Preference value 1 makes the field send its text when the search is submitted; any other value
// searches while the user types.
void MainWindowController::setSearchMode() {
  if (searchTextField)
    searchTextField->setSendsWholeSearchString(
        model::PreferencesWindowController::preferenceForKey("Search Setup Preference") == 1);
}

// When the new text contains the old one, its matches are among the rows already shown, so
// narrowing is enough: "an" to "ann". Going from "ann" back to "an", or to an empty field, needs
// rows that were removed, so the list is first fetched again.
void MainWindowController::searchUsingToolbarSearchField() {
  const std::string text = searchTextField ? searchTextField->stringValue() : std::string();
  bool rebuilt = false;
  if (!searchText.empty() && text.find(searchText) == std::string::npos) {
    addressEntries = m_addressBookManager->addressEntriesOfType(selectedCatalogMask());
    rebuilt = true;
  }
  // Must be set before searchByText, which reads the member.
  searchText = text;
  if (searchByText() || rebuilt) {
    m_tableView->reloadData();
    resort();
  }
  updateCurrentInfo();
}

// Removes entries but cannot bring any back, so the caller refills the list when the text gets
// wider. Returns true if something was removed; empty text keeps the list as it is.
bool MainWindowController::searchByText() {
  if (searchText.empty()) return false;
  const auto columns = m_tableView->tableColumns();
  const size_t before = addressEntries.size();
  // Unlike the refill's filter, the typed search never looks at PC-fax IDs.
  std::erase_if(addressEntries, [&](const model::EntryRef& e) {
    for (appkit::NSTableColumn* c : columns) {
      const std::string& id = c->columnIdentifier();
      if (id == "Type" || (id == "ID" && e->typeOfCatalog() == 32)) continue;
      std::optional<std::string> v = e->valueForKey(id);
      if (v && v->find(searchText) != std::string::npos) return false;
    }
    return true;
  });
  return addressEntries.size() != before;
}

// Mail and fax groups share one editor. An unknown type gives an empty name, on which editRecord
// gives up.
std::string editorNibForCatalog(int catalog) {
  switch (catalog) {
    case 1:
      return "PersonalAddress";
    case 2:
    case 4:
      return "Group";
    case 8:
      return "ServerAddress";
    case 32:
      return "LocalPersonalAddress";
    case 64:
      return "LocalGroup";
    default:
      return {};
  }
}

// The tag is an index into the catalog table: 5 gives 32. Tag 4 has no catalog, so its 0 is a
// placeholder and the tag is turned away together with those out of range.
void MainWindowController::newRecordByTag(int tag) {
  static constexpr int kCatalogOfTag[] = {1, 2, 4, 8, 0, 32, 64};
  if (tag < 0 || tag > 6 || tag == 4) return;
  const int catalog = kCatalogOfTag[tag];
  // Room for one more entry is checked before the editor opens, so the user does not fill in a
  // record that cannot be added.
  if (!m_addressBookManager->canAddEntriesOfType(catalog, 1)) {
    appkit::runAlertPanel(core::localized("Cannot add.", "Localizable"),
                          core::localized("Reached to the maximum number of members.", "Localizable"));
    return;
  }
  if (std::unique_ptr<RecordEditor> editor =
          makeEditor ? makeEditor(editorNibForCatalog(catalog)) : nullptr) {
    // A null entry asks the editor for a new record, and a false result adds nothing. After an
    // overwrite there is no further entry to add, so reloading the table is enough.
    if (editor->edit(nullptr, catalog, *m_addressBookManager, &undoManager)) {
      if (editor->isOverwrite())
        m_tableView->reloadData();
      else
        addEntry(editor->newRecord());
    }
  }
  // The new entry was appended without regard to the search, so the filter runs again and may hide
  // it at once.
  if (searchByText()) m_tableView->reloadData();
  resort();
  updateCurrentInfo();
}

// Works on exactly one selected row, and on a type that has an editor; otherwise it does nothing.
void MainWindowController::editRecord() {
  if (m_tableView->numberOfSelectedRows() != 1) return;
  const int row = m_tableView->selectedRow();
  if (row < 0 || row >= static_cast<int>(addressEntries.size())) return;
  // A copy of the reference, because an entry-changed notification can refill addressEntries while
  // the editor is open.
  const model::EntryRef entry = addressEntries[static_cast<size_t>(row)];
  const std::string nib = editorNibForCatalog(entry->typeOfCatalog());
  if (nib.empty()) return;
  if (std::unique_ptr<RecordEditor> editor = makeEditor ? makeEditor(nib) : nullptr) {
    if (editor->edit(entry, entry->typeOfCatalog(), *m_addressBookManager, &undoManager) &&
        editor->isOverwrite()) {
      // When the edit takes the place of another record, that other record is the one deleted
      // here, not the edited entry.
      deleteEntry(editor->reservedEntryForOverwrite());
      m_tableView->reloadData();
    }
  }
  // Changed values may no longer match the search or may belong at another position, so both
  // filter and sort are applied again.
  if (searchByText()) m_tableView->reloadData();
  updateCurrentInfo();
  resort();
}

// Counting from two lets a triple click open the editor as well; a single click just selects.
void MainWindowController::tableViewMouseDown(TableView&, const appkit::NSEvent& event) {
  if (event.type == appkit::NSEvent::Type::LeftMouseDown && event.clickCount >= 2) editRecord();
}

// Makes no choice by key: each key event handed over here opens the editor for the selected row.
void MainWindowController::tableViewKeyDown(TableView&, const appkit::NSEvent&) { editRecord(); }

}  // namespace bookvane
