// The Customize View dialog: the two lists from the store, moves by button, double click and drag,
// Up and Down of one block, Reset that stores nothing before OK, and the main window's rebuilt columns.
#include "CustomizeViewController.h"
#include "CustomizeViewDialog.h"
#include "EditorsFixture.h"
#include "MainWindowController.h"
#include "Offline.h"

using namespace bookvane;

namespace {

using Ids = std::vector<std::string>;

const Ids kDefaults = {"ID", "Name", "Phone Number", "E-Mail Address", "Register", "Updated On"};
const Ids kOthers = {
    "Server Type", "Server Name/IP Address", "Share Name", "Path", "Login Name", "Port Number", "Company",
    "Note"};

class QuietWindow : public MainWindowController {
 public:
  using MainWindowController::MainWindowController;
  void reloadAddressBookFromDevice() override {}
};

class CustomizeViewTest : public EditorsTest {
 protected:
  static Ids stored() { return CustomizeViewController::selectedItemsForDisplay().value_or(Ids{"(none)"}); }
  PrivateHome home;
};

// No user defaults: the property list's columns and the rest in file order, "Type" in neither; Add of
// three appends them last first and selects them; OK stores the list.
TEST_F(CustomizeViewTest, OpensFromTheStoreAndAddAppendsTheLastSelectedFirst) {
  CustomizeViewDialog dialog;
  ASSERT_TRUE(dialog.window());
  EXPECT_EQ(dialog.itemsForDisplay(), kDefaults);
  EXPECT_EQ(dialog.itemsForSelect(), kOthers);
  robot.selectRows("tableOfSelectItems", {0, 1, 2}).click("addButton").then("added", [&] {
    Ids expected = kDefaults;
    for (const char* id : {"Share Name", "Server Name/IP Address", "Server Type"}) expected.push_back(id);
    EXPECT_EQ(dialog.itemsForDisplay(), expected);
    EXPECT_EQ(dialog.tableOfDisplayItems->selectedRowIndexes(), (std::set<int>{6, 7, 8}));
    EXPECT_EQ(dialog.itemsForSelect().front(), "Path");
    EXPECT_EQ(dialog.tableOfSelectItems->selectedRowIndexes(), std::set<int>{0});
  });
  robot.click("btnOK");
  EXPECT_TRUE(dialog.customizeView());
  EXPECT_EQ(stored().size(), 9u);
  EXPECT_EQ(stored().back(), "Server Type");
}

// Up and Down only for one contiguous block off the edge; a two-row block moved up stays selected.
TEST_F(CustomizeViewTest, UpAndDownMoveOneBlockOffTheEdges) {
  CustomizeViewDialog dialog;
  struct Case {
    std::set<int> rows;
    bool up, down;
  } cases[] = {{{0}, false, true}, {{5}, true, false}, {{1, 3}, false, false}, {{2, 3}, true, true}};
  for (const Case& c : cases)
    robot.selectRows("tableOfDisplayItems", c.rows).then("buttons", [&] {
      EXPECT_EQ(dialog.upButton->isEnabled(), c.up) << *c.rows.begin();
      EXPECT_EQ(dialog.downButton->isEnabled(), c.down) << *c.rows.begin();
    });
  robot.click("upButton").then("moved", [&] {
    EXPECT_EQ(dialog.itemsForDisplay(),
              (Ids{"ID", "Phone Number", "E-Mail Address", "Name", "Register", "Updated On"}));
    EXPECT_EQ(dialog.tableOfDisplayItems->selectedRowIndexes(), (std::set<int>{1, 2}));
  });
  robot.click("downButton").click("downButton").then("down", [&] {
    EXPECT_EQ(dialog.itemsForDisplay(),
              (Ids{"ID", "Name", "Register", "Phone Number", "E-Mail Address", "Updated On"}));
    EXPECT_EQ(dialog.tableOfDisplayItems->selectedRowIndexes(), (std::set<int>{3, 4}));
  });
  robot.click("btnCancel");
  EXPECT_FALSE(dialog.customizeView());
}

// Reset and Cancel leaves the stored choice; Reset and OK stores the defaults without "Type".
TEST_F(CustomizeViewTest, ResetStoresNothingBeforeOk) {
  ASSERT_TRUE(CustomizeViewController::updateSelectedItemsForDisplay({"Type", "Note", "Name"}));
  {
    CustomizeViewDialog dialog;
    ASSERT_TRUE(dialog.window());
    EXPECT_EQ(dialog.itemsForDisplay(), (Ids{"Note", "Name"}));
    robot.click("btnReset").then("reset", [&] { EXPECT_EQ(dialog.itemsForDisplay(), kDefaults); });
    robot.click("btnCancel");
    EXPECT_FALSE(dialog.customizeView());
  }
  EXPECT_EQ(stored(), (Ids{"Type", "Note", "Name"}));
  CustomizeViewDialog dialog;
  robot.click("btnReset").click("btnOK");
  EXPECT_TRUE(dialog.customizeView());
  EXPECT_EQ(stored(), kDefaults);
}

// A drag to the other list moves the rows to its end; within a list it does nothing; a double click
// moves the row across.
TEST_F(CustomizeViewTest, DragsAndDoubleClicksMoveAcrossOnly) {
  CustomizeViewDialog dialog;
  robot.dragRows("tableOfDisplayItems", {0}, "tableOfDisplayItems").then("same list", [&] {
    EXPECT_EQ(dialog.itemsForDisplay(), kDefaults);
  });
  robot.dragRows("tableOfDisplayItems", {0, 1}, "tableOfSelectItems").then("across", [&] {
    Ids expected = kOthers;
    expected.push_back("Name");
    expected.push_back("ID");
    EXPECT_EQ(dialog.itemsForSelect(), expected);
    EXPECT_EQ(dialog.itemsForDisplay().front(), "Phone Number");
  });
  robot.doubleClick("tableOfSelectItems", 6).then("double", [&] {
    EXPECT_EQ(dialog.itemsForDisplay().back(), "Company");
  });
  robot.click("btnCancel");
  EXPECT_FALSE(dialog.customizeView());
}

// The main window's command: after OK its table shows the added column.
TEST_F(CustomizeViewTest, OkRebuildsTheMainWindowsColumns) {
  setOffline(false);
  QuietWindow w("socket://127.0.0.1", "Q1");
  ASSERT_TRUE(w.window()) << w.loadError();
  w.showWindow();
  auto shows = [&](const std::string& id) {
    for (appkit::NSTableColumn* c : w.m_tableView->tableColumns())
      if (c->identifier() == id) return true;
    return false;
  };
  EXPECT_FALSE(shows("Company"));
  robot.then("open", [&] { EXPECT_TRUE(w.tryToPerform("customizeView:", nullptr)); });
  robot.doubleClick("tableOfSelectItems", 6).click("btnOK");
  robot.drain();
  EXPECT_TRUE(shows("Company"));
  w.close();
}

}  // namespace
