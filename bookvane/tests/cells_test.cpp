// Bookvane's cells (their rectangles and drawing) and the main window's rows: heights, icons, formats,
// header looks and unsaved rows on yellow.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "BookvaneFixture.h"
#include "Cells.h"
#include "MainWindowController.h"
#include "Offline.h"
#include "TreeNode.h"
#include "appkit/Window.h"
#include "model/LocalPersonalEntry.h"
#include "render/Render.h"

using namespace bookvane;

namespace {

// Checks the cells first alone and then inside the main window. Alone, their rectangles are held
// against arithmetic on the measured text, and a painted image is read back pixel by pixel from a
// cairo surface. In the window, one entry of each of several catalogs is added and the table
// refreshed by hand before heights, icons, columns and formats are compared. The unsaved row comes
// last, since its entry changes the rows that the earlier checks count on.
model::EntryRef entry(int catalog, int id, const std::string& name) {
  model::EntryRef e = model::BaseEntry::createEntryByType(catalog);
  e->setIdentifier(static_cast<std::uint16_t>(id));
  e->setName(name);
  return e;
}

TEST(Cells, RectanglesFollowTheImageSliceTheTextsMeasureAndRoundUp) {
  ImageAndTextCell cell;
  EXPECT_EQ(cell.font().size, 11) << "the small system font";
  cell.setStringValue("Ab");
  // The text is measured rather than written down as numbers, so the expected rectangles hold
  // whichever font the machine provides.
  const appkit::NSSize text = cell.cellSize();
  ASSERT_GT(text.width, 0);
  ASSERT_GT(text.height, 0);
  EXPECT_TRUE(cell.isGroupCell());
  struct Case {
    ui::Rect bounds;
    double image;  // side of the image, 0 for none
    ui::Rect imageRect, titleRect;
  };
  const double w = text.width, h = text.height;
  // Top of a text centred in a room, never above the room's own top. With a text 14 high, a room
  // of 22 at y 20 gives 20 + 4 = 24, and a room of 23 gives 20 + ceil(4.5) = 25.
  auto below = [&](double y, double height) { return y + std::ceil((height - std::min(height, h)) / 2); };
  const Case cases[] = {
      // 16-point image: a 19-point slice, the text 2 points right of it.
      {{10, 20, 200, 22}, 16, {13, 19, 16, 16}, {31, below(20, 22), w, h}},
      // An odd room: the offset rounds up.
      {{10, 20, 200, 23}, 16, {13, 19, 16, 16}, {31, below(20, 23), w, h}},
      // No image: the whole width but the 2 points.
      {{0, 0, 100, 30}, 0, {}, {2, below(0, 30), w, h}},
      // Narrower and lower than the text: cut to the part, at its top.
      {{0, 0, 24, 5}, 16, {3, -1, 16, 16}, {21, 0, 5, 5}},
  };
  for (const Case& c : cases) {
    // A side of 0 stands for no image and clears the one left by the case before, as all cases
    // share one cell.
    cell.setImage(c.image ? std::optional<appkit::NSImage>({"x.ico", {c.image, c.image}}) : std::nullopt);
    EXPECT_EQ(cell.imageRectForBounds(c.bounds), c.imageRect) << c.bounds.height;
    // In the last case the slice leaves 24 - 19 = 5 points of width. The 2-point shift is not
    // taken off that, so the title runs from 21 to 26, past the bounds' right edge at 24.
    EXPECT_EQ(cell.titleRectForBounds(c.bounds), c.titleRect) << c.bounds.height;
  }
  // The last case left an image in the cell; without one, the same call gave true above.
  EXPECT_FALSE(cell.isGroupCell());
  // Guards the helper itself: its clamp must not have been at work for the 23-point room. A text
  // 14 high gives 5 on both sides; one 25 high would give 0 against -1.
  EXPECT_EQ(below(20, 23) - 20, std::ceil((23 - h) / 2));

  TextFieldCell plain;
  plain.setStringValue("Ab");
  const double ph = plain.cellSize().height;
  // Unlike the image cell, this one keeps the full width and the left edge. The 8-point room tries
  // a height below that of an ordinary line, where the offset falls to 0.
  for (double height : {22.0, 23.0, 8.0}) {
    const double th = std::min(height, ph);
    EXPECT_EQ(plain.titleRectForBounds({5, 7, 90, height}),
              (ui::Rect{5, 7 + std::ceil((height - th) / 2), 90, th}))
        << height;
  }
  plain.setStringValue("");
  EXPECT_EQ(plain.cellSize(), (appkit::NSSize{0, 0}));
}

TEST(Cells, TheImageLiesWhereAFlippedViewCompositesIt) {
  // A red 16-pixel image among the named ones.
  testsupport::TempFolder folder("bookvane-cells");
  {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(s, folder.file("red16.png").c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
  }
  // The cell refers to its image by name, so the folder has to be known before the lookup and the
  // drawing below.
  render::addImageFolder(folder.path);
  ImageAndTextCell cell;
  ASSERT_TRUE(appkit::NSImage::imageNamed("red16.png"));
  cell.setImage(appkit::NSImage{"red16.png", {16, 16}});
  for (double height : {22.0, 25.0}) {
    // A new ARGB32 surface is fully transparent, so a pixel the cell leaves unpainted cannot pass
    // for red.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 60, 40);
    cairo_t* cr = cairo_create(s);
    cell.drawWithFrame(cr, {10, 10, 40, height}, {});
    cairo_destroy(cr);
    // Cairo may still hold drawing back; the flush is needed before the pixels are read directly.
    cairo_surface_flush(s);
    // Its top at y - 1 + ceil((frame height + 16) / 2) - 16; its left 3 points in.
    const int top = 10 - 1 + static_cast<int>(std::ceil((height + 16) / 2)) - 16;
    // The stride counts bytes, so the row offset is added before the cast to 32-bit pixels. Only
    // opaque, pure red counts, which makes a blended edge fail.
    auto red = [&](int x, int y) {
      const auto* px = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                              y * cairo_image_surface_get_stride(s));
      return (px[x] & 0xffffff) == 0xff0000 && (px[x] >> 24) == 0xff;
    };
    // A height of 22 gives top 9 + 19 - 16 = 12, and 25 gives 9 + 21 - 16 = 14. The image covers
    // columns 13 to 28 and 16 rows from there; the probes take two opposite corners and points
    // just outside.
    EXPECT_TRUE(red(13, top)) << height;
    EXPECT_TRUE(red(28, top + 15)) << height;
    EXPECT_FALSE(red(13, top - 1)) << height;
    EXPECT_FALSE(red(13, top + 16)) << height;
    EXPECT_FALSE(red(12, top + 4)) << height;
    cairo_surface_destroy(s);
  }
}

class MainWindowRowsTest : public BookvaneTest {
 protected:
  void SetUp() override {
    BookvaneTest::SetUp();
    // Both settings are global and the base set-up does not assign them, so a value left by
    // another test could otherwise carry over.
    setOffline(false);
    g_bEnabled_ = true;
  }
  // As a member it is built before SetUp runs, so the window is created with the private home
  // already in place.
  PrivateHome home;
};

TEST_F(MainWindowRowsTest, RowsIconsFormatsHeadersAndUnsavedRowsOnYellow) {
  auto w = std::make_unique<MainWindowController>("socket://127.0.0.1", "Q1");
  ASSERT_TRUE(w->window()) << w->loadError();
  w->showWindow();
  auto pc = std::dynamic_pointer_cast<model::LocalPersonalEntry>(entry(32, 437, "Pat"));
  pc->setFaxNumber("0301234");
  for (const model::EntryRef& e : {entry(1, 1, "Ann"), entry(2, 1, "Sales"), entry(4, 2, "Mail"),
                                   entry(8, 1, "ftp"), model::EntryRef(pc), entry(64, 1, "Friends")})
    ASSERT_TRUE(w->addressBookManager().addAddressEntry(e));
  // The entries went straight to the book manager, so the selection handler is called by hand to
  // bring them into the table.
  w->outlineViewSelectionDidChange();
  TableView& table = *w->m_tableView;
  appkit::NSOutlineView& tree = *w->outlineTreeView;
  ASSERT_EQ(table.numberOfRows(), 6);

  // Row heights: the table's 17 plus 5, the tree's 16 plus 24.
  EXPECT_EQ(table.heightOfRow(0), table.rowHeight() + 5);
  EXPECT_EQ(table.heightOfRow(0), 22);
  EXPECT_EQ(tree.heightOfRow(0), 40);

  // The "Type" column: its header image and each row's 16-point icon by catalog type.
  appkit::NSTableColumn* type = table.tableColumnWithIdentifier("Type");
  ASSERT_TRUE(type);
  EXPECT_EQ(type->headerImage(), "TypeHeader.tiff");
  ASSERT_TRUE(appkit::NSImage::imageNamed("TypeHeader.tiff")) << "our own header image decodes";
  for (int row = 0; row < table.numberOfRows(); ++row) {
    auto* cell = dynamic_cast<ImageAndTextCell*>(&table.preparedCell(*type, row));
    ASSERT_TRUE(cell);
    const int catalog = w->addressEntries[static_cast<size_t>(row)]->typeOfCatalog();
    // The catalog is read from the entry behind the row, so the check does not depend on how the
    // table sorts its rows.
    ASSERT_TRUE(cell->image()) << catalog;
    EXPECT_EQ(cell->image()->name, MainWindowController::iconForCatalogType(catalog));
    EXPECT_EQ(cell->image()->size, (appkit::NSSize{16, 16}));
  }

  // The tree's 32-point icons, the device nodes' offline ones while offline.
  appkit::NSTableColumn* catalog = tree.tableColumns().front();
  for (bool offline : {false, true}) {
    // Nothing is reloaded after the switch: the icon has to follow the setting when the cell is
    // prepared.
    setOffline(offline);
    for (int row = 0; row < tree.numberOfRows(); ++row) {
      auto* cell = dynamic_cast<ImageAndTextCell*>(&tree.preparedCell(*catalog, row));
      ASSERT_TRUE(cell && cell->image()) << row;
      EXPECT_EQ(cell->image()->name, w->iconOfTreeNode(*static_cast<const TreeNode*>(tree.itemAtRow(row))));
      EXPECT_EQ(cell->image()->size, (appkit::NSSize{32, 32}));
    }
  }
  setOffline(false);
  // The tree never collapses.
  const int rows = tree.numberOfRows();
  tree.collapseItem(tree.itemAtRow(0));
  EXPECT_EQ(tree.numberOfRows(), rows);

  // Added columns: centred headers and cells, 40 points at least, "Updated On" through the date format.
  for (appkit::NSTableColumn* c : table.tableColumns()) {
    if (c->columnIdentifier() == "Type") continue;
    EXPECT_EQ(c->headerAlignment(), render::Align::Center) << c->columnIdentifier();
    EXPECT_EQ(c->minWidth(), 40);
    EXPECT_FALSE(c->isEditable());
    ASSERT_TRUE(dynamic_cast<TextFieldCell*>(&c->dataCell())) << c->columnIdentifier();
    EXPECT_EQ(c->dataCell().alignment(), render::Align::Center);
    EXPECT_TRUE(c->dataCell().truncatesTail());
  }
  appkit::NSTableColumn* updated = table.tableColumnWithIdentifier("Updated On");
  ASSERT_TRUE(updated);
  auto* dates = dynamic_cast<appkit::NSDateFormatter*>(updated->dataCell().formatter().get());
  ASSERT_TRUE(dates);
  EXPECT_EQ(dates->dateFormat(), "yyyy-MM-dd HH:mm");
  const int pcRow = static_cast<int>(std::find(w->addressEntries.begin(), w->addressEntries.end(), pc) -
                                     w->addressEntries.begin());
  const std::string shown = table.preparedCell(*updated, pcRow).stringValue();
  // The format yields 10 characters of date, a space and 5 of time. This check also keeps two
  // empty strings from passing as equal below.
  EXPECT_EQ(shown.size(), 16u) << shown;
  EXPECT_EQ(shown, pc->valueForKey("Updated On").value_or(""));

  // Unsaved rows on yellow unless selected, recorded and on screen.
  model::EntryRef added = entry(1, 7, "Zed");
  // This entry is added through the undo manager, unlike the six before it, and is the one row
  // expected to count as unsaved.
  w->addressBookManager().addEntry(added, w->windowWillReturnUndoManager(), true);
  w->outlineViewSelectionDidChange();
  const int row = static_cast<int>(std::find(w->addressEntries.begin(), w->addressEntries.end(), added) -
                                   w->addressEntries.begin());
  // A failed find gives the list's size: an entry missing from six rows would yield row 6 and stop
  // here.
  ASSERT_LT(row, table.numberOfRows());
  // Draining an empty step lets pending events run before the recorded fills are read. The list
  // names each view filled with yellow, so an extra yellow row fails the comparison too.
  auto yellowOps = [&] {
    robot.then("drawn", [] {}).drain();
    std::vector<std::string> out;
    for (const ui::DrawOp& op : w->window()->recorder().ops())
      if (op.kind == "fill" && op.text == "#ffff00") out.push_back(op.view);
    return out;
  };
  EXPECT_EQ(yellowOps(), (std::vector<std::string>{"tableView[" + std::to_string(row) + "]"}));
  const ui::Rect r = table.rectOfRow(row);
  // Renders the window afresh on each call, so a probe sees the current selection. The mask drops
  // alpha and leaves the colour.
  auto pixelAt = [&](double x, double y) {
    render::Image shot = render::renderWindow(*w->window(), render::RenderOptions{1, false});
    return shot.pixel(static_cast<int>(x), static_cast<int>(y)) & 0xffffff;
  };
  const ui::Rect f = table.frameInWindow();
  // The probe sits 3 points in from the table's right edge and 2 below the row's top, to meet
  // background rather than centred text.
  EXPECT_EQ(pixelAt(f.x + f.width - 3, r.y + 2), 0xffff00u);
  // The row compared must be a different one: row 0, or row 1 when the new entry itself landed in
  // row 0.
  EXPECT_NE(pixelAt(f.x + f.width - 3, table.rectOfRow(row == 0 ? 1 : 0).y + 2), 0xffff00u);
  table.selectRow(row);
  EXPECT_TRUE(yellowOps().empty()) << "a selected row shows the selection";
  EXPECT_NE(pixelAt(f.x + f.width - 3, r.y + 2), 0xffff00u);
  if (const char* shots = std::getenv("BOOKVANE_CELLS_SHOT")) {
    // The selection would hide the yellow, so it is cleared before the optional picture is
    // written.
    table.deselectAll();
    render::writePng(render::renderWindow(*w->window(), 1), shots, nullptr);
  }
}

}  // namespace
