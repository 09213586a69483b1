// The printer selector over an injected queue list: rows, first pass, remembered row, keys and buttons.
#include "BookvaneFixture.h"

#include <filesystem>
#include <fstream>

#include "core/plist.h"

using namespace bookvane;

namespace {

using Selector = BookvaneTest;

// Keeps the order of the list, which the tests rely on when they name rows by number.
printing::FakePrintQueues queues(std::initializer_list<printing::PrintQueue> list) {
  printing::FakePrintQueues q;
  for (const auto& x : list) q.add(x);
  return q;
}

// The text after "Fax" shows that a model is supported by how its name begins, and that the row
// keeps the whole name.
const printing::PrintQueue kFax{"Fax_4410", "Zenta Kestrelbox 4410 Fax, 1.2", "socket://192.0.2.7:9100"};
const printing::PrintQueue kOther{"Fax_2280", "Zenta Kestrelbox 2280 Fax", "usb://Zenta/Kestrelbox%202280"};

// Puts a row's values in column order for comparison in one step. The row must hold all three
// keys, because each result of find is dereferenced directly.
std::vector<std::string> rowOf(const core::Dict& d) {
  return {d.find("Model Name")->stringValue(), d.find("Printer Name")->stringValue(),
          d.find("Connected To")->stringValue()};
}

// Each queue except kFax fails for one reason of its own, so a single row proves that every one of
// those reasons is enough to leave a queue out.
TEST_F(Selector, ListsOnlySupportedQueuesWithNameAndUri) {
  auto q = queues({
      {"lower", "zenta kestrelbox 4410 fax", "socket://192.0.2.8"},  // matches only without regard to case
      kFax,
      {"nouri", "Zenta Kestrelbox 4410 Fax", ""},
      {"", "Zenta Kestrelbox 4410 Fax", "socket://192.0.2.9"},
      {"none", "", "socket://192.0.2.10"},
      {"short", "Zenta Kestrelbox", "socket://192.0.2.11"},  // shorter than every supported name
      {"laser", "Generic PostScript Printer", "socket://192.0.2.12"},
  });
  PrinterSelectorController selector(q);
  // Robot steps are queued before selectPrinter and run while its window is up, so this check sees
  // the rows as the user would.
  robot.then("rows", [&] {
    ASSERT_EQ(selector.printerInfoArray().size(), 1u);
    EXPECT_EQ(rowOf(selector.printerInfoArray()[0]),
              (std::vector<std::string>{kFax.makeAndModel, kFax.id, kFax.deviceUri}));
    EXPECT_EQ(selector.m_tableView->selectedRow(), 0);
  });
  robot.click("btnClose");
  EXPECT_EQ(selector.selectPrinter(false), 0);
  // What the window drew: the one row in its three columns, selected.
  const auto& ops = selector.window()->recorder().ops();
  for (const char* cell :
       {"tableView[0].Model Name", "tableView[0].Printer Name", "tableView[0].Connected To"})
    EXPECT_TRUE(std::any_of(ops.begin(), ops.end(), [&](const ui::DrawOp& op) {
      // A value of 1 marks a cell drawn as selected. Looking for it in all three columns shows
      // that the selection covers the entire row.
      return op.view == cell && op.value == 1;
    })) << cell;
}

TEST_F(Selector, FirstPassWithOneQueueTakesItWithoutAWindow) {
  auto q = queues({kFax});
  PrinterSelectorController selector(q);
  // True stands for the first pass. With exactly one supported queue it answers 1 at once, and the
  // name and location are filled in just as after a choice in the window.
  EXPECT_EQ(selector.selectPrinter(true), 1);
  EXPECT_FALSE(selector.isWindowLoaded());
  // An empty session log shows that no window was run and closed again unnoticed.
  EXPECT_TRUE(ui::engine().sessionLog().empty());
  EXPECT_EQ(selector.selectedPrinterLocation(), kFax.deviceUri);
  EXPECT_EQ(selector.selectedPrinterName(), kFax.id);
  // A later pass shows the selector even for one queue.
  PrinterSelectorController again(q);
  // Nothing is selected by hand, so Return takes the row that the window selected when it opened.
  robot.press(ui::Key::Return);
  EXPECT_EQ(again.selectPrinter(false), 1);
  EXPECT_TRUE(again.isWindowLoaded());
}

TEST_F(Selector, WindowTextsFromTheBundle) {
  auto q = queues({kFax, kOther});
  PrinterSelectorController selector(q);
  robot.then("texts", [&] {
    EXPECT_EQ(selector.window()->title(), kDisplayName);
    EXPECT_EQ(selector.textSelect->stringValue(), "Select Device:");
    EXPECT_EQ(selector.btnClose->title(), "Close");
    EXPECT_EQ(selector.btnOffline->title(), "Offline");
    EXPECT_TRUE(selector.window()->isCentered());
  });
  robot.click("btnOffline");
  // The third answer: 2 is Offline, next to 0 for Close and 1 for a chosen queue.
  EXPECT_EQ(selector.selectPrinter(true), 2);
}

// The three blocks share g_selectedRow and depend on their order: the first sets it to 1, the
// second must leave it at 1, and the third starts from that 1 with a list too short for it.
TEST_F(Selector, DoubleClickRemembersTheRowReturnDoesNot) {
  auto q = queues({kFax, kOther});
  {
    PrinterSelectorController selector(q);
    robot.doubleClick("tableView", 1);
    EXPECT_EQ(selector.selectPrinter(true), 1);  // two queues: shown even on the first pass
    EXPECT_EQ(selector.selectedPrinterName(), kOther.id);
    EXPECT_EQ(selector.selectedPrinterLocation(), kOther.deviceUri);
    EXPECT_EQ(g_selectedRow, 1);
  }
  {
    PrinterSelectorController selector(q);
    robot.then("remembered", [&] { EXPECT_EQ(selector.m_tableView->selectedRow(), 1); });
    // Row 0 is chosen while row 1 is remembered, so the two results below differ: the queue is
    // kFax, yet g_selectedRow is still 1.
    robot.select("tableView", 0).press(ui::Key::Enter);
    EXPECT_EQ(selector.selectPrinter(false), 1);
    EXPECT_EQ(selector.selectedPrinterName(), kFax.id);
    EXPECT_EQ(g_selectedRow, 1);
  }
  {
    // The remembered row is gone: row 0 is selected.
    auto one = queues({kFax});
    PrinterSelectorController selector(one);
    // The remembered 1 lies past the end of a list with one row. The selection falls back to 0
    // and, although the window is closed without a choice, g_selectedRow is 0 afterwards.
    robot.then("row 0", [&] { EXPECT_EQ(selector.m_tableView->selectedRow(), 0); }).click("btnClose");
    EXPECT_EQ(selector.selectPrinter(false), 0);
    EXPECT_EQ(g_selectedRow, 0);
  }
}

TEST_F(Selector, EmptyListStillOffersOfflineAndClose) {
  auto q = queues({});
  PrinterSelectorController selector(q);
  // Return and the double click come before Escape, so if either of them ended the window the
  // answer would not be Close's 0.
  robot.press(ui::Key::Return).doubleClick("tableView", 0).press(ui::Key::Escape);
  EXPECT_EQ(selector.selectPrinter(true), 0);  // Return and the double click did nothing; Escape is Close
  EXPECT_EQ(selector.selectedPrinterLocation(), "");
  // One begin and one end, both under the window's title, show that a single session ran although
  // there was nothing to choose.
  EXPECT_EQ(ui::engine().sessionLog(), (std::vector<std::string>{std::string("begin ") + kDisplayName,
                                                                 std::string("end ") + kDisplayName}));
}

TEST_F(Selector, SupportedModelsArePrefixesOfTheBundlesList) {
  // The match is exact from the first character: "2280 Fax v2" passes with its extra ending, while
  // a name cut short, in other case or with a leading blank does not.
  struct Case {
    const char* model;
    bool supported;
  } cases[] = {
      {"Zenta Kestrelbox 4410 Fax", true},   {"Zenta Kestrelbox 2280 Fax v2", true},
      {"Zenta Kestrelbox 4410", false},      {"ZENTA Kestrelbox 4410 Fax", false},
      {" Zenta Kestrelbox 4410 Fax", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSupportFax(c.model), c.supported) << c.model;

  // A bundle without the key, and without a display name; its string table names the window.
  auto dir = std::filesystem::temp_directory_path() / ("bookvane-bundle-" + std::to_string(getpid()));
  // The process ID in the folder's name keeps test programs that run at the same time out of each
  // other's bundle.
  std::filesystem::create_directories(dir / "Contents" / "Resources");
  ASSERT_TRUE(core::writePropertyList((dir / "Contents" / "Info.plist").string(), core::Value(core::Dict())));
  // The selector loads its window from the main bundle, so the replacement needs this file too.
  for (const char* f : {"PrinterSelector.ui"})
    std::filesystem::copy_file(std::string(BOOKVANE_APP_DIR) + "/Contents/Resources/" + f,
                               dir / "Contents" / "Resources" / f);
  std::filesystem::create_directories(dir / "Contents" / "Resources" / "English.lproj");
  // The stream is a temporary that closes at the end of the statement, so the table is complete on
  // disk before the bundle is opened.
  std::ofstream(dir / "Contents" / "Resources" / "English.lproj" / "Localizable.strings")
      << "\"Bookvane\" = \"Bookvane (string table)\";\n";
  // The main bundle is shared by the whole process. It is kept here and put back below, or later
  // tests would find neither the supported models nor the display name.
  auto saved = core::Bundle::main();
  core::Bundle::setMain(core::Bundle::open(dir.string()));
  EXPECT_FALSE(isSupportFax("Zenta Kestrelbox 4410 Fax"));
  auto q = queues({kFax});
  PrinterSelectorController selector(q);
  robot.then("title", [&] {
    EXPECT_TRUE(selector.printerInfoArray().empty());
    EXPECT_EQ(selector.window()->title(), "Bookvane (string table)");
  });
  robot.click("btnClose");
  // No row is left even though the queue list holds kFax, so the first pass has nothing to take by
  // itself and shows the window.
  EXPECT_EQ(selector.selectPrinter(true), 0);
  core::Bundle::setMain(saved);
  std::filesystem::remove_all(dir);
}

}  // namespace
