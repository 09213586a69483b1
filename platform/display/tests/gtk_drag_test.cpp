// A person's pointer drag on a live display: rows pressed in one table, dragged and released over
// another table of the window reach its data source through the GTK host, under a private Xvfb.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "appkit/Application.h"
#include "appkit/TableView.h"
#include "appkit/Window.h"
#include "core/runloop.h"
#include "display/GtkHost.h"
#include "display/Host.h"
#include "display/tests/Pumping.h"
#include "testsupport/TestSupport.h"
#include "testsupport/Xvfb.h"
#include "ui/Engine.h"

namespace {

using namespace appkit;
using displaytest::pumpUntil;
using displaytest::xdotoolWhilePumping;

// A list that drags its rows by name under one type and takes the other list's drops.
class Rows : public NSTableViewDataSource {
 public:
  static constexpr const char* kType = "LiveRowsType";
  explicit Rows(std::vector<std::string> rows) : rows(std::move(rows)) {}
  int numberOfRowsInTableView(NSTableView&) override { return static_cast<int>(rows.size()); }
  core::Value tableView(NSTableView&, NSTableColumn*, int row) override {
    return core::Value(rows[static_cast<size_t>(row)]);
  }
  bool tableViewWriteRows(NSTableView&, const std::set<int>& which, ui::Pasteboard& pb) override {
    std::string names;
    for (int r : which) names += rows[static_cast<size_t>(r)] + ";";
    pb.declareTypes({kType}, this);
    return pb.setData(names, kType);
  }
  bool tableViewAcceptDrop(NSTableView&, const ui::Pasteboard& pb, int) override {
    if (pb.owner() == this) return false;
    dropped = pb.dataForType(kType).value_or("");
    return true;
  }
  std::vector<std::string> rows;
  std::string dropped;
};

TEST(GtkHost, APointerDragCarriesRowsToTheOtherTable) {
  testsupport::Xvfb x;
  ASSERT_TRUE(x.running()) << x.error();
  setenv("DISPLAY", x.display().c_str(), 1);
  testsupport::UseGtkTestEnvironment();
  std::string error;
  ASSERT_TRUE(display::startGtkHost(&error)) << error;
  {
    NSWindow w;
    w.setTitle("Drag test");
    w.setFrame({0, 0, 420, 200});
    Rows left({"Home", "Office", "Lab"}), right({});
    auto addTable = [&](const char* id, double x, Rows* rows) {
      auto t = std::make_unique<NSTableView>();
      t->setIdentifier(id);
      t->setFrame({x, 20, 180, 120});
      t->setDataSource(rows);
      t->registerForDraggedTypes({Rows::kType});
      return static_cast<NSTableView*>(w.contentView().addSubview(std::move(t)));
    };
    NSTableView* from = addTable("left", 20, &left);
    addTable("right", 220, &right);
    w.makeKeyAndOrderFront();
    unsigned long id = 0;
    ASSERT_TRUE(pumpUntil([&] { return (id = testsupport::waitForWindow("Drag test", 0)) != 0; }, 20));
    const std::string win = std::to_string(id);
    double rx, ry;
    ASSERT_TRUE(from->pointForRow(1, &rx, &ry));
    const std::string x0 = std::to_string(static_cast<int>(rx)), y0 = std::to_string(static_cast<int>(ry));
    // A click on "Office" first, until it arrives: the window takes input by then.
    for (int attempt = 0; attempt < 5 && from->selectedRow() != 1; ++attempt) {
      ASSERT_TRUE(xdotoolWhilePumping({"mousemove", "--window", win, x0, y0, "click", "1"}));
      pumpUntil([&] { return from->selectedRow() == 1; }, 2);
    }
    ASSERT_EQ(from->selectedRow(), 1);
    // Press on it, move in steps over the other table, release there.
    ASSERT_TRUE(xdotoolWhilePumping({"mousemove", "--window", win, x0, y0, "mousedown", "1"}));
    for (int x1 : {static_cast<int>(rx) + 20, 150, 250, 300})
      ASSERT_TRUE(xdotoolWhilePumping({"mousemove", "--window", win, std::to_string(x1), y0}));
    ASSERT_TRUE(xdotoolWhilePumping({"mouseup", "1"}));
    pumpUntil([&] { return !right.dropped.empty(); }, 10);
    EXPECT_EQ(right.dropped, "Office;");
    EXPECT_EQ(left.dropped, "");
    EXPECT_FALSE(from->isDragging());
    w.close();
    pumpUntil([] { return false; }, 0.2);
  }
  display::stopGtkHost();
  unsetenv("DISPLAY");
}

}  // namespace
