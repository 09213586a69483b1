// Tables with rows of their own heights, cells and their formatters, the row hook, outline vetoes, and
// menu key equivalents, and sheets a person answers.
#include <gtest/gtest.h>

#include <algorithm>

#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "appkit/Cell.h"
#include "appkit/Menu.h"
#include "appkit/Nib.h"
#include "appkit/Paint.h"
#include "appkit/Robot.h"
#include "appkit/TableView.h"
#include "appkit/Window.h"
#include "core/date.h"
#include "core/plist.h"
#include "render/Render.h"
#include "testsupport/TestSupport.h"

using namespace appkit;

namespace {

// A table whose row hook fills every third row red.
class MarkingTable : public NSTableView {
 public:
  // Rows 0, 3, 6 and 9 pass the test. The whole row rectangle is filled, so the colour also
  // reaches the part of the row that lies beyond the last column.
  void drawRow(int row, ui::Rect rect, NSRowCanvas& canvas) const override {
    if (row % 3 == 0) canvas.fillRect(rect, {1, 0, 0, 1, true});
  }
};

// Ten rows: odd ones 27 points high, even ones the table's own 17.
class Rows : public NSWindowController, public NSTableViewDataSource, public NSTableViewDelegate {
 public:
  // The outlet name has to match the Outlet key in kRows; loading the file then stores the table
  // in the member.
  Rows() : NSWindowController("Rows") { outlet("table", table); }
  int numberOfRowsInTableView(NSTableView&) override { return 10; }
  core::Value tableView(NSTableView&, NSTableColumn* c, int row) override {
    // Row 0 gives a text the date formatter can read and the other rows one it can't, so both
    // paths of the formatter are met.
    if (c->columnIdentifier() == "When") return core::Value(row == 0 ? "2026-03-04 05:06" : "soon");
    return core::Value("r" + std::to_string(row));
  }
  // A height of 0 hands the row back to the table's own RowHeight: row 2 gives 0 and becomes 17
  // points high, row 3 gives 27.
  double tableViewHeightOfRow(NSTableView&, int row) override { return row % 2 ? 27 : 0; }
  // Replaces the data source's "r4" in the prepared cell, which shows that this hook has the last
  // word.
  void tableViewWillDisplayCell(NSTableView&, NSCell& cell, NSTableColumn* c, int row) override {
    if (c->columnIdentifier() == "Name" && row == 4) cell.setStringValue("four");
  }
  // Null until load() has run.
  NSTableView* table = nullptr;
};

// The table covers y 60 to 150. Name asks for 30 points but has a minimum of 60, so it spans x 20
// to 80 and When spans 80 to 200. From 200 to 280 no cell covers the row, which the pixel test
// relies on. Only When names a DataCell.
const char* kRows = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Windows</key><array>
<dict><key>Name</key><string>Rows</string><key>Frame</key><string>0 0 300 200</string><key>Views</key><array>
 <dict><key>Kind</key><string>table</string><key>Class</key><string>MarkingTable</string>
  <key>Outlet</key><string>table</string>
  <key>Frame</key><string>20 60 260 90</string><key>RowHeight</key><integer>17</integer>
  <key>DataSource</key><string>File's Owner</string><key>Delegate</key><string>File's Owner</string>
  <key>ColumnResizing</key><string>none</string>
  <key>Views</key><array>
   <dict><key>Kind</key><string>column</string><key>Identifier</key><string>Name</string>
    <key>Frame</key><string>0 0 30 90</string><key>MinWidth</key><integer>60</integer>
    <key>Alignment</key><string>center</string></dict>
   <dict><key>Kind</key><string>column</string><key>Identifier</key><string>When</string>
    <key>Frame</key><string>0 0 120 90</string><key>DataCell</key><string>NSCell</string></dict>
  </array></dict>
</array></dict>
</array></dict></plist>)";

class CellsTest : public ::testing::Test {
 protected:
  // The engine and the application are shared by the whole process, so each test starts by
  // emptying them. The two classes must be registered before load(), because kRows refers to them
  // by name.
  void SetUp() override {
    ui::engine().reset();
    NSApp().reset();
    registerPainters();
    registerClass("MarkingTable", [] { return std::make_unique<MarkingTable>(); });
    registerClass("NSCell", [] { return std::make_unique<NSCell>(); });
  }
  void TearDown() override { EXPECT_EQ(ui::engine().sessionDepth(), 0u); }
  // Loads kRows into the controller from a bundle folder of its own.
  void load(Rows& c) {
    // The ASSERT macros leave the function they stand in, so load() has to return void.
    std::string error;
    auto v = core::parsePropertyList(kRows, &error);
    ASSERT_TRUE(v) << error;
    // The file name repeats the "Rows" given to the controller's constructor. The file must be
    // written and its bundle made the main one before window() is asked for, as that call brings
    // the interface in.
    ASSERT_TRUE(core::writePropertyList(m_bundle.path + "/Rows.ui", *v, 0644, &error)) << error;
    core::Bundle::setMain(core::Bundle::open(m_bundle.path));
    ASSERT_NE(c.window(), nullptr) << c.loadError();
    c.window()->makeKeyAndOrderFront();
  }
  testsupport::TempFolder m_bundle{"appkit-cells-test"};
  Robot robot;
};

TEST_F(CellsTest, RowsOfTheirOwnHeightsPlaceHitsPointsAndScrolling) {
  Rows c;
  load(c);
  NSTableView& t = *c.table;
  // The header is 24 points; rows 0, 2, ... are 17 high and rows 1, 3, ... 27.
  struct Case {
    // Window coordinates: the table starts at 60 and its header takes 24, so row 0 is at 84, row 1
    // at 84 + 17 = 101, row 2 at 101 + 27 = 128 and row 3 at 145.
    int row;
    double y, height;
  } rects[] = {{0, 84, 17}, {1, 101, 27}, {2, 128, 17}, {3, 145, 27}};
  for (const Case& k : rects) {
    EXPECT_EQ(t.rectOfRow(k.row), (ui::Rect{20, k.y, 260, k.height})) << k.row;
    EXPECT_EQ(t.rowAtPoint(100, k.y), k.row) << k.row;
    // Row 3 would end at 172, below the table's edge at 150, so its last half point is not probed.
    // For the others the probe stays half a point inside, since the bottom edge already belongs to
    // the next row: 101 hits row 1.
    if (k.y + k.height <= 150) {
      EXPECT_EQ(t.rowAtPoint(100, k.y + k.height - 0.5), k.row) << k.row;
    }
  }
  EXPECT_EQ(t.rowAtPoint(100, 83), -1);  // the header
  // The three rows use 61 points. Row 3 has only 5 points left and, being cut off, does not count.
  EXPECT_EQ(t.rowsShown(), 3);           // 17 + 27 + 17 of the 66 points below the header
  // Unscrolled, rows 0 to 6 take 4 * 17 + 3 * 27 = 149 points, so row 7 would span 233 to 260,
  // well below the table. Selecting it has to scroll.
  robot.select("table", 7).drain();
  EXPECT_EQ(t.selectedRow(), 7);
  const ui::Rect seven = t.rectOfRow(7);
  EXPECT_GE(seven.y, 84);
  EXPECT_LE(seven.y + seven.height, 150) << "scrolled until the whole row shows";
  EXPECT_EQ(t.rowAtPoint(100, seven.y + 1), 7);
  // Selecting a row above the visible ones scrolls back up to it.
  robot.select("table", 0).drain();
  EXPECT_EQ(t.firstVisibleRow(), 0);
  EXPECT_EQ(t.selectedRow(), 0);
}

TEST_F(CellsTest, CellsFormattersMinimumWidthsAndTheRowHookReachRecordingAndPixels) {
  Rows c;
  load(c);
  NSTableView& t = *c.table;
  NSTableColumn* name = t.tableColumnWithIdentifier("Name");
  NSTableColumn* when = t.tableColumnWithIdentifier("When");
  ASSERT_TRUE(name && when);
  EXPECT_EQ(name->width(), 60) << "the minimum width wins over a narrower frame";
  // The file gives one Alignment for the column, and the header follows it.
  EXPECT_EQ(name->headerAlignment(), render::Align::Center);
  EXPECT_FALSE(name->hasOwnDataCell());
  EXPECT_TRUE(when->hasOwnDataCell());
  // The x of 80 is 20 + 60, so it holds only when the widened Name column pushes When to the
  // right.
  EXPECT_EQ(t.frameOfCellAtColumn(*when, 1), (ui::Rect{80, 101, 120, 27}));

  auto dates = std::make_shared<NSDateFormatter>();
  dates->setDateFormat("dd.MM.yyyy HH:mm");
  // The formatter sits on the column's own data cell. preparedCell takes the data source's value,
  // runs it through the formatter and then calls the delegate's hook.
  when->dataCell().setFormatter(dates);
  EXPECT_EQ(t.preparedCell(*when, 0).stringValue(), "04.03.2026 05:06");
  EXPECT_EQ(t.preparedCell(*when, 1).stringValue(), "soon") << "a text that is no date stays as it is";
  EXPECT_EQ(t.preparedCell(*name, 4).stringValue(), "four") << "willDisplayCell comes last";
  // The expected text is computed in local time as well, so the check holds in whatever time zone
  // the test runs.
  EXPECT_EQ(dates->stringForObjectValue(core::Value(core::Date::withSeconds(0))),
            core::Date::withSeconds(0).formatLocal("%d.%m.%Y %H:%M"));

  // The empty step makes drain() run a pass in which the window draws; the recorded operations are
  // read after it.
  robot.then("drawn", [] {}).drain();
  const auto& ops = c.window()->recorder().ops();
  // Cells are recorded as "table[row].column" and row fills as "table[row]". When nothing matches
  // the result is ops.end(), so it must be compared with that before it is dereferenced.
  auto find = [&](const std::string& view, const std::string& kind) {
    return std::find_if(ops.begin(), ops.end(),
                        [&](const ui::DrawOp& op) { return op.view == view && op.kind == kind; });
  };
  ASSERT_NE(find("table[0].When", "cell"), ops.end());
  EXPECT_EQ(find("table[0].When", "cell")->text, "04.03.2026 05:06");
  ASSERT_NE(find("table[3]", "fill"), ops.end());
  EXPECT_EQ(find("table[3]", "fill")->text, "#ff0000");
  EXPECT_EQ(find("table[3]", "fill")->frame, t.rectOfRow(3));
  EXPECT_EQ(find("table[1]", "fill"), ops.end());

  // On screen: the hook's red under row 0's cells (past their text), row 1 in the view's ground.
  render::Image shot = render::renderWindow(*c.window(), render::RenderOptions{1, false});
  ASSERT_TRUE(shot.valid());
  // x 270 lies beyond When's right edge at 200, so no cell is in the way. y 86 falls in row 0 (84
  // to 101) and y 110 in row 1 (101 to 128). The mask leaves out the top byte and compares colour
  // alone.
  EXPECT_EQ(shot.pixel(270, 86) & 0xffffff, 0xff0000u);
  EXPECT_NE(shot.pixel(270, 110) & 0xffffff, 0xff0000u);
}

// Two levels: a parent with two children.
class Outline : public NSOutlineViewDataSource, public NSTableViewDelegate, public NSOutlineViewDelegate {
 public:
  // Items are identified by the addresses of these members; their values play no part.
  int parent = 0, child1 = 1, child2 = 2;
  // A null item stands for the root, which has the parent as its one child. The two children have
  // none.
  int outlineViewNumberOfChildren(const void* item) override { return item ? (item == &parent ? 2 : 0) : 1; }
  const void* outlineViewChild(int i, const void* item) override {
    return item ? (i == 0 ? &child1 : &child2) : &parent;
  }
  bool outlineViewIsItemExpandable(const void* item) override { return item == &parent; }
  core::Value outlineViewObjectValue(NSTableColumn*, const void*) override { return {}; }
  // Refuses for every item, so whatever has been expanded stays so.
  bool outlineViewShouldCollapseItem(const void*) override { return false; }
  bool outlineViewShouldExpandItem(const void* item) override { return item == &parent; }
  // As with table rows, 0 means the outline's own row height.
  double outlineViewHeightOfRowByItem(const void* item) override { return item == &parent ? 40 : 0; }
};

TEST_F(CellsTest, OutlineDelegatesVetoCollapsingAndGiveRowHeightsPerItem) {
  // Declared before the outline, so it is destroyed after the view that was given its address.
  Outline tree;
  NSOutlineView outline;
  outline.setRowHeight(16);
  outline.setDelegate(&tree);
  outline.setOutlineDataSource(&tree);
  outline.expandItem(&tree.child1);  // refused: no children
  EXPECT_FALSE(outline.isItemExpanded(&tree.child1));
  outline.expandItem(&tree.parent);
  // The parent and its two children make three rows; a collapse that went through would leave one.
  ASSERT_EQ(outline.numberOfRows(), 3);
  outline.collapseItem(&tree.parent);
  EXPECT_EQ(outline.numberOfRows(), 3) << "the veto keeps the tree open";
  EXPECT_EQ(outline.heightOfRow(0), 40);
  EXPECT_EQ(outline.heightOfRow(1), 16);
}

TEST_F(CellsTest, KeyEquivalentsRunEnabledMenuItemsWithExactlyTheirModifiers) {
  Rows c;
  load(c);
  std::vector<std::string> ran;
  // No menu item sends "never:", so its name must not turn up in the list. The loop pointer is
  // captured by value because it changes on each round.
  for (const char* a : {"save:", "undo:", "redo:", "never:", "deep:"})
    c.addAction(a, [&ran, a](NSObject*) { ran.push_back(a); });
  NSMenu main("Main");
  auto file = std::make_unique<NSMenu>("File");
  // Null modifiers leave the item with its default, which is Command alone. The returned item
  // belongs to the menu.
  auto add = [&](NSMenu& m, const char* title, const char* action, const char* key, const char* mods) {
    NSMenuItem* item = m.addItem(title, action);
    item->setKeyEquivalent(key);
    if (mods) item->setKeyEquivalentModifiers(mods);
    item->setTarget(&c);
    return item;
  };
  add(*file, "Save", "save:", "s", nullptr);
  // Undo and Redo share the key "z" and differ only in Shift, so a match that ignored extra
  // modifiers could run the wrong one.
  add(*file, "Undo", "undo:", "z", nullptr);
  add(*file, "Redo", "redo:", "z", "cmd shift");
  add(*file, "Nowhere", "nowhere:", "d", nullptr);  // no responder takes it: disabled
  auto deeper = std::make_unique<NSMenu>("Deeper");
  // Sits two menus down, which shows that the search goes into nested submenus. Command-K without
  // Option must not reach it.
  add(*deeper, "Deep", "deep:", "k", "cmd option");
  // The main menu takes ownership here, so from now on the File menu is reached through
  // itemAt(0)->submenu().
  main.addItem("File", "")->setSubmenu(std::move(file));
  main.itemAt(0)->submenu()->addItem("More", "")->setSubmenu(std::move(deeper));
  NSApp().setMainMenu(&main);
  robot.shortcut("s")
      .shortcut("z")
      .shortcut("Z", ui::kShift)
      .shortcut("d")
      .shortcut("k")
      .shortcut("k", ui::kOption);
  robot.drain();
  // Six shortcuts give four actions: "d" finds a disabled item and the plain "k" lacks Option.
  EXPECT_EQ(ran, (std::vector<std::string>{"save:", "undo:", "redo:", "deep:"}));
  // The case of the letter does not matter, but an added Control does.
  EXPECT_EQ(main.itemWithKeyEquivalent("S", ui::kCommand)->title(), "Save");
  EXPECT_EQ(main.itemWithKeyEquivalent("s", ui::kCommand | ui::kControl), nullptr);
  // "?" is typed with Shift: Command-? reaches an item of "?" and Command; Shift-Command-S does not
  // reach Command-S.
  add(*main.itemAt(0)->submenu(), "Help", "help:", "?", nullptr);
  EXPECT_EQ(main.itemWithKeyEquivalent("?", ui::kCommand | ui::kShift)->title(), "Help");
  EXPECT_EQ(main.itemWithKeyEquivalent("S", ui::kCommand | ui::kShift), nullptr);
  // The window's own Close command, as the File menu's Close item sends it.
  NSMenuItem* close = add(*main.itemAt(0)->submenu(), "Close", "performClose:", "w", nullptr);
  // Without a target the action goes along the responder chain, where the window takes it.
  close->setTarget(nullptr);
  robot.shortcut("w").drain();
  EXPECT_FALSE(c.window()->isVisible());
  // The application was given the address of a local menu, so it must let go before the menu is
  // destroyed.
  NSApp().setMainMenu(nullptr);
}

TEST_F(CellsTest, ASheetAPersonAnswersEndsInTheNextPassWithThatAnswer) {
  Rows c;
  load(c);
  std::vector<int> answers;
  NSAlert alert;
  alert.setMessageText("Retrieval successful");
  alert.beginSheetModalForWindow(c.window(), [&](int a) { answers.push_back(a); });
  ASSERT_TRUE(ui::engine().hasSheet(c.window()));
  ui::Window* sheet = nullptr;
  // Only the controller's window and the sheet are visible here, so the other visible window is
  // the sheet.
  for (ui::Window* w : ui::engine().windows())
    if (w != c.window() && w->isVisible()) sheet = w;
  ASSERT_TRUE(sheet);
  // Return, as a person presses it on the host: the default button answers.
  ui::InputEvent key;
  key.type = ui::InputEvent::Type::Key;
  key.window = sheet;
  key.key = ui::Key::Return;
  // The event goes in through the entry a host uses, not through the robot. The click ends the
  // sheet, but the answer is held for the next pass.
  ASSERT_TRUE(ui::deliver(key));
  EXPECT_TRUE(answers.empty()) << "not inside the button's own click";
  robot.then("a pass", [] {}).drain();
  EXPECT_EQ(answers, (std::vector<int>{NSAlertFirstButtonReturn}));
  EXPECT_FALSE(ui::engine().hasSheet(c.window()));
  const auto& shown = ui::engine().windows();
  // The pointer is only compared as an address, never followed, because its window may already be
  // destroyed.
  EXPECT_EQ(std::find(shown.begin(), shown.end(), sheet), shown.end()) << "the sheet's window is gone";
}

}  // namespace
