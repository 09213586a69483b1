// The main window's toolbar, main menu, Sort submenu and Undo, as a person reaches them.
#include <functional>

#include "BookWindowController.h"
#include "BookvaneFixture.h"
#include "MainWindowController.h"
#include "Offline.h"
#include "OutlineView.h"
#include "TreeNode.h"
#include "appkit/Nib.h"
#include "appkit/Toolbar.h"
#include "appkit/Window.h"
#include "model/PersonalEntry.h"

using namespace bookvane;

namespace {

// Owns what MainMenu.ui makes (its application delegate among them).
class MenuOwner : public appkit::NibOwner {
 public:
  MenuOwner() { outlet("delegate", delegate); }
  appkit::NSObject* delegate = nullptr;
};

// An editor that only says which interface file it stands for, and is cancelled.
class CancelledEditor : public RecordEditor {
 public:
  explicit CancelledEditor(std::vector<std::string>& log, std::string nib) { log.push_back(std::move(nib)); }
  bool edit(const model::EntryRef&, int, model::AddressBookManager&, core::UndoManager*) override {
    return false;
  }
  bool isOverwrite() const override { return false; }
  model::EntryRef reservedEntryForOverwrite() const override { return nullptr; }
  model::EntryRef newRecord() override { return nullptr; }
};

model::EntryRef person(int id, const std::string& name) {
  model::EntryRef e = model::BaseEntry::createEntryByType(1);
  e->setIdentifier(static_cast<std::uint16_t>(id));
  e->setName(name);
  return e;
}

class ToolbarMenusTest : public BookvaneTest {
 protected:
  void SetUp() override {
    BookvaneTest::SetUp();
    appkit::NSApp().finishLaunching();
    setOffline(false);
    g_bEnabled_ = true;
    // The menus alone: the application's delegate stands aside.
    appkit::registerClass("AppDelegate", [] { return std::make_unique<appkit::NSObject>(); });
    std::string error;
    ASSERT_TRUE(appkit::loadNib("MainMenu", m_menuOwner, m_menus, &error)) << error;
  }
  std::unique_ptr<MainWindowController> open(const std::string& uri = "socket://127.0.0.1") {
    auto c = std::make_unique<MainWindowController>(uri, "Q1");
    EXPECT_TRUE(c->window()) << c->loadError();
    c->makeEditor = [this](const std::string& nib) { return std::make_unique<CancelledEditor>(opened, nib); };
    c->showWindow();
    return c;
  }
  std::vector<std::string> ids(MainWindowController& w) {
    std::vector<std::string> out;
    for (appkit::NSToolbarItem* i : w.mainToolbar().toolbar()->items()) out.push_back(i->itemIdentifier());
    return out;
  }
  PrivateHome home;
  MenuOwner m_menuOwner;
  appkit::LoadedObjects m_menus;
  std::vector<std::string> opened;
};

TEST_F(ToolbarMenusTest, DefaultToolbarSaveIgnoresOfflinePasteWaitsAndPullDownsOpenEditors) {
  auto w = open();
  EXPECT_EQ(ids(*w),
            (std::vector<std::string>{
                kNewPrinterItem, kNewPCFaxItem, "NSToolbarSeparatorItem", "EditToolbarItemIdentifier",
                kSaveItem, "NSToolbarSeparatorItem", "CopyToolbarItemIdentifier", kPasteItem,
                "DeleteToolbarItemIdentifier", "NSToolbarSeparatorItem", "UndoToolbarItemIdentifier",
                "RedoToolbarItemIdentifier", "NSToolbarFlexibleSpaceItem", kSearchItem}));
  appkit::NSToolbar& bar = *w->mainToolbar().toolbar();
  EXPECT_EQ(bar.toolbarIdentifier(), "BookvaneToolbarIdentifier");
  EXPECT_EQ(bar.displayMode(), appkit::NSToolbar::DisplayMode::IconOnly);
  EXPECT_EQ(bar.itemWithIdentifier(kSaveItem)->toolTip(), "Save the address book to the printer");
  EXPECT_TRUE(bar.itemWithIdentifier(kSearchItem)->toolTip().empty());
  // The search field lies in the toolbar, between 100 and 300 points wide.
  ASSERT_TRUE(w->searchTextField);
  EXPECT_EQ(w->searchTextField->superview(), &bar);
  EXPECT_GE(w->searchTextField->frame().width, 100);
  EXPECT_LE(w->searchTextField->frame().width, 300);
  // The save command itself comes with the save flows; a stand-in takes its action here.
  w->addAction("saveAddressBookToDevice:", [](appkit::NSObject*) {});
  for (bool offline : {false, true}) {
    setOffline(offline);
    for (bool enabled : {true, false}) {
      g_bEnabled_ = enabled;
      robot.then("a pass", [] {}).drain();
      EXPECT_EQ(bar.itemWithIdentifier(kSaveItem)->isEnabled(), enabled) << offline;  // offline or not
      EXPECT_EQ(robot.isMenuEnabled("File/Save to Printer"), enabled && !offline) << offline;
      EXPECT_FALSE(bar.itemWithIdentifier(kPasteItem)->isEnabled());
    }
  }
  g_bEnabled_ = true;
  // Offline, the device kinds of the New pull-down are disabled; the PC-fax ones work.
  setOffline(true);
  auto* device = dynamic_cast<appkit::NSPopUpButton*>(w->window()->find(kNewPrinterItem));
  ASSERT_TRUE(device);
  EXPECT_FALSE(device->chooseItem("Personal Entry"));
  robot.choose(kNewPCFaxItem, "PC-Fax Group").drain();
  setOffline(false);
  robot.choose(kNewPrinterItem, "Server").drain();
  EXPECT_EQ(opened, (std::vector<std::string>{"LocalGroup", "ServerAddress"}));
}

TEST_F(ToolbarMenusTest, AChangedToolbarComesBackAndTheLabelsOnlySearchItemBringsTheIconsBack) {
  {
    auto w = open();
    appkit::NSToolbar& bar = *w->mainToolbar().toolbar();
    bar.removeItemAtIndex(0);
    bar.setDisplayMode(appkit::NSToolbar::DisplayMode::LabelOnly);
    w->window()->performClose();
  }
  auto w = open();
  appkit::NSToolbar& bar = *w->mainToolbar().toolbar();
  EXPECT_EQ(ids(*w).front(), kNewPCFaxItem);
  EXPECT_EQ(bar.displayMode(), appkit::NSToolbar::DisplayMode::LabelOnly);
  robot.click(kSearchItem).drain();  // the search item's menu form
  EXPECT_EQ(bar.displayMode(), appkit::NSToolbar::DisplayMode::IconOnly);
  ASSERT_TRUE(w->searchTextField);
  EXPECT_EQ(w->window()->firstResponder(), w->searchTextField);
}

TEST_F(ToolbarMenusTest, SortMenuFollowsTheColumnStoreAndTurnsTheSortColumnsDirection) {
  auto w = open();
  appkit::NSMenuItem* sort = appkit::NSApp().mainMenu()->itemAt(3)->submenu()->itemAt(3);
  ASSERT_TRUE(sort && sort->submenu());
  EXPECT_EQ(sort->submenu()->title(), "Sort");
  std::vector<int> tags;
  for (const auto& i : sort->submenu()->items()) tags.push_back(i->tag());
  EXPECT_EQ(tags, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));  // the plist's order
  EXPECT_EQ(sort->submenu()->itemWithTag(2)->title(), "No.");  // "CustomizeView" table
  for (const auto& [a, b] : {std::pair{"Ann", 1}, {"Cid", 2}, {"Bob", 3}})
    ASSERT_TRUE(w->addressBookManager().addAddressEntry(person(b, a)));
  w->outlineViewSelectionDidChange();
  auto names = [&] {
    std::string out;
    for (auto& e : w->addressEntries) out += e->name().value_or("") + " ";
    return out;
  };
  robot.chooseMenu("Records/Sort/Name").drain();
  EXPECT_EQ(names(), "Ann Bob Cid ");
  EXPECT_EQ(sort->submenu()->itemWithTag(3)->state(), 1);
  robot.chooseMenu("Records/Sort/Name").drain();  // the sort column's item again turns it
  EXPECT_EQ(names(), "Cid Bob Ann ");
  EXPECT_FALSE(robot.isMenuEnabled("Records/Sort/Share Name"));  // not shown
  // Edit/Undo and Redo act on the window's undo manager.
  EXPECT_FALSE(robot.isMenuEnabled("Edit/Undo"));
  robot.select("tableView", 0);
  robot.chooseMenu("Edit/Delete").answer(1).drain();
  EXPECT_EQ(w->addressEntries.size(), 2u);
  robot.chooseMenu("Edit/Undo").drain();
  EXPECT_EQ(w->addressEntries.size(), 3u);
  robot.chooseMenu("Edit/Redo").drain();
  EXPECT_EQ(w->addressEntries.size(), 2u);
  robot.click("UndoToolbarItemIdentifier").drain();
  EXPECT_EQ(w->addressEntries.size(), 3u);
}

TEST_F(ToolbarMenusTest, TreeAndTableContextMenusFollowTheNodeAndDoubleClicksRunTheFirstCommand) {
  auto w = open();
  auto* tree = dynamic_cast<OutlineView*>(w->outlineTreeView);
  ASSERT_TRUE(tree);
  for (int row = 0; row < tree->numberOfRows(); ++row) {
    const int mask = static_cast<const TreeNode*>(tree->itemAtRow(row))->nodeMask();
    appkit::NSMenu* menu = tree->menuForRow(row);
    ASSERT_TRUE(menu) << mask;
    EXPECT_EQ(menu, w->menuForOutlineView->itemWithTitle(contextMenuTitleForMask(mask))->submenu());
    EXPECT_EQ(tree->selectedRow(), row);
    // The table's context menu follows the node.
    EXPECT_EQ(static_cast<TableView*>(w->m_tableView)->contextMenu(), mask == 240   ? w->menuPCListView
                                                                      : mask == 255 ? w->menuAllListView
                                                                                    : w->menuListView);
  }
  EXPECT_FALSE(tree->menuForRow(tree->numberOfRows()));
  auto rowOf = [&](int mask) {
    for (int row = 0; row < tree->numberOfRows(); ++row)
      if (static_cast<const TreeNode*>(tree->itemAtRow(row))->nodeMask() == mask) return row;
    return -1;
  };
  // Offline, the servers node ignores a double click; the PC-fax node runs its first New command.
  setOffline(true);
  robot.doubleClick("outlineTreeView", rowOf(8)).drain();
  EXPECT_TRUE(opened.empty());
  robot.doubleClick("outlineTreeView", rowOf(240)).drain();
  setOffline(false);
  robot.doubleClick("outlineTreeView", rowOf(7)).drain();
  robot.doubleClick("outlineTreeView", rowOf(8)).drain();
  robot.doubleClick("outlineTreeView", rowOf(15)).drain();  // other nodes: nothing
  EXPECT_EQ(opened, (std::vector<std::string>{"LocalPersonalAddress", "PersonalAddress", "ServerAddress"}));
  // A click below the last row keeps the selection.
  robot.select("outlineTreeView", rowOf(240)).select("outlineTreeView", -1).drain();
  EXPECT_EQ(tree->selectedRow(), rowOf(240));

  // A right click on a table row selects only that row and opens the node's table menu.
  ASSERT_TRUE(w->selectCatalogWithMask(7));
  for (const auto& [a, b] : {std::pair{"Ann", 1}, {"Bob", 2}})
    ASSERT_TRUE(w->addressBookManager().addAddressEntry(person(b, a)));
  w->outlineViewSelectionDidChange();
  w->selectAllRecords();
  robot.contextMenu("tableView", 1, "Edit").drain();
  EXPECT_EQ(w->m_tableView->selectedRowIndexes(), (std::set<int>{1}));
  EXPECT_EQ(w->m_tableView->openedMenu(), w->menuListView);
  EXPECT_EQ(opened.back(), "PersonalAddress");
}

}  // namespace

namespace {

// Every command of the main menu reaches a responder of the main window (or its own target): a menu
// item whose action nothing answers would stay disabled for good.
TEST_F(ToolbarMenusTest, EveryMainMenuCommandHasAResponder) {
  setOffline(true);  // no device to retrieve from
  BookWindowController w("", "");
  ASSERT_TRUE(w.window()) << w.loadError();
  w.showWindow();
  std::vector<std::string> unanswered;
  std::function<void(const appkit::NSMenu&)> walk = [&](const appkit::NSMenu& menu) {
    for (const auto& item : menu.items()) {
      if (item->submenu()) walk(*item->submenu());
      if (item->isSeparatorItem() || item->action().empty() || item->target()) continue;
      if (!appkit::NSApp().targetForAction(item->action(), nullptr)) unanswered.push_back(item->action());
    }
  };
  ASSERT_TRUE(appkit::NSApp().mainMenu());
  walk(*appkit::NSApp().mainMenu());
  EXPECT_EQ(unanswered, std::vector<std::string>{});
  w.window()->close();
  setOffline(false);
}

}  // namespace
