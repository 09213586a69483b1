// The layout audit: texts measured by the same text service and paddings the painters use.
#include "render/Audit.h"

#include <cstdio>
#include <filesystem>

#include "render/Text.h"
#include "render/Theme.h"
#include "ui/Geometry.h"
#include "ui/Look.h"

namespace render {

namespace {

// A missing key and a value that isn't a string both come back empty, so callers need only one
// test for "not given".
std::string textOf(const core::Dict& d, const char* key) {
  const core::Value* v = d.find(key);
  return v && v->isString() ? v->stringValue() : std::string();
}

// The room a kind leaves for its title beside bezels, marks and arrows (as Theme.cpp draws them).
double padding(const std::string& kind) {
  // The numbers are totals for both sides, taken off the frame's width once: a button 80 wide
  // leaves 64 for its title.
  if (kind == "button" || kind == "push") return 16;
  if (kind == "popup" || kind == "pulldown") return 38;
  if (kind == "checkbox" || kind == "radio" || kind == "switch") return 21;
  if (kind == "bevel" || kind == "toolbaritem") return 4;
  if (kind == "column") return 12;
  // A kind not named above gets its whole frame width.
  return 0;
}

// True for parents whose children may share the same area; the sibling test in views is skipped
// for them.
bool isContainerOfStacked(const std::string& kind) {
  // Tab panes lie on one another; a table's columns are its own parts.
  return kind == "tab" || kind == "table" || kind == "outline" || kind == "databrowser";
}

std::string fmt(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", v);
  return b;
}

// The comparisons are strict, so controls that merely share an edge don't overlap: with one
// spanning 0 to 50 and the next starting at 50, 50 < 50 fails.
bool overlaps(ui::Rect a, ui::Rect b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Gathers problems over a whole file. The window name must be set before views runs, because
// problem puts it into each message.
struct Auditor {
  std::string folder, window;
  std::vector<std::string> problems;

  void problem(const std::string& control, const std::string& what) {
    problems.push_back("window \"" + window + "\", " + control + ": " + what);
  }

  // Wrapping text is laid out at the given room and judged by its height alone; other text is
  // judged by its width alone. Half a unit of slack absorbs rounding: in a room of 64, a width of
  // 64.4 passes and 64.6 is reported.
  void fits(const std::string& control, const std::string& kind, const std::string& text,
            const TextStyle& style, double room, double height) {
    if (text.empty()) return;
    TextExtent e = measureText(text, style, room);
    if (style.wraps) {
      if (e.height > height + 0.5)
        problem(control,
                "\"" + text + "\" needs " + fmt(e.height) + " high, the " + kind + " has " + fmt(height));
      return;
    }
    if (e.width > room + 0.5)
      problem(control,
              "\"" + text + "\" needs " + fmt(e.width) + " wide, the " + kind + " leaves " + fmt(room));
  }

  // Checks each control before descending into its own children. Only the width and height of
  // parentBounds matter, since frames are relative to the superview's top left.
  void views(const core::Value* list, ui::Rect parentBounds, const std::string& parentKind) {
    if (!list || !list->array()) return;
    std::vector<std::pair<std::string, ui::Rect>> siblings;
    for (const core::Value& v : *list->array()) {
      const core::Dict* d = v.dict();
      if (!d) continue;
      std::string kind = textOf(*d, "Kind"), id = textOf(*d, "Outlet");
      if (id.empty()) id = textOf(*d, "ControlID");
      std::string control = kind + " \"" + id + "\"";
      ui::Rect f;
      std::sscanf(textOf(*d, "Frame").c_str(), "%lf %lf %lf %lf", &f.x, &f.y, &f.width, &f.height);
      ui::Look look;
      std::string why;
      // An unreadable look is reported, and the remaining checks still run with whatever the look
      // then holds.
      if (!ui::readLook(*d, &look, &why)) problem(control, why);
      TextStyle style = styleOf(look);
      double room = f.width - padding(kind);
      // Within the superview's bounds (origin at the superview's top left).
      if (f.x < -0.5 || f.y < -0.5 || f.x + f.width > parentBounds.width + 0.5 ||
          f.y + f.height > parentBounds.height + 0.5)
        problem(control, "frame " + fmt(f.x) + " " + fmt(f.y) + " " + fmt(f.width) + " " + fmt(f.height) +
                             " lies outside its " + (parentKind.empty() ? "window" : parentKind) + " (" +
                             fmt(parentBounds.width) + " x " + fmt(parentBounds.height) + ")");
      // Hidden views are neither compared nor remembered, so controls that take turns in one place
      // raise no overlap. Their frame and texts are still checked.
      bool hidden = d->find("Hidden") && d->find("Hidden")->boolValue();
      if (!isContainerOfStacked(parentKind) && !hidden) {
        for (const auto& [other, r] : siblings)
          if (overlaps(f, r)) problem(control, "overlaps its sibling " + other);
        // Added after the comparison, so a view never meets itself and each overlapping pair is
        // reported once, against the later of the two.
        siblings.push_back({control, f});
      }
      std::string title = textOf(*d, "Title");
      if (kind == "box" || kind == "group") {
        TextStyle bold = style;
        bold.bold = true;
        fits(control, kind, title, bold, f.width - 4, f.height);
      } else if (kind == "column") {
        TextStyle header = style;
        header.bold = true;
        // Header text is one size smaller than the table's text but not below 9: 13 becomes 12,
        // and 9.5 becomes 9.
        header.size = std::max(9.0, style.size - 1);
        // The same choice of width as the table painter makes: the look's column width if
        // positive, otherwise the frame's.
        double width = look.columnWidth > 0 ? look.columnWidth : f.width;
        fits(control, kind, title, header, width - padding(kind), f.height);
      } else if (kind != "tabitem") {
        fits(control, kind, title, style, room, f.height);
      }
      // The label painter shows the value in place of the title, so the value has to fit as well.
      if (kind == "label" || kind == "static") {
        if (const core::Value* value = d->find("Value"); value && value->isString())
          fits(control, kind, value->stringValue(), style, room, f.height);
      }
      if (const core::Value* items = d->find("Items"); items && items->array()) {
        // The division by n below runs only inside the loop, where there is at least one item.
        size_t n = items->array()->size();
        for (const core::Value& i : *items->array()) {
          // An item is either a dictionary with a title or the plain text itself.
          std::string t = i.dict() ? textOf(*i.dict(), "Title") : i.stringValue();
          // Tabs share the strip evenly.
          fits(control, kind, t, style, kind == "tab" ? f.width / n - theme::kTabPadding : room, f.height);
        }
      }
      if (!look.image.empty() && !std::filesystem::exists(std::filesystem::path(folder) / look.image))
        problem(control, "image \"" + look.image + "\" is not in " + folder);
      // The children are measured against this view's size with its origin dropped, matching their
      // own coordinates.
      views(d->find("Views"), {0, 0, f.width, f.height}, kind);
    }
  }
};

}  // namespace

// An empty result means no problem was found, which is also what a file without a window list
// gives.
std::vector<std::string> auditInterface(const core::Value& file, const std::string& folder) {
  Auditor a;
  a.folder = folder;
  const core::Dict* top = file.dict();
  if (!top) return {"the file is not a dictionary"};
  if (const core::Value* ws = top->find("Windows"); ws && ws->array()) {
    for (const core::Value& w : *ws->array()) {
      const core::Dict* d = w.dict();
      if (!d) continue;
      a.window = textOf(*d, "Name");
      ui::Rect f;
      std::sscanf(textOf(*d, "Frame").c_str(), "%lf %lf %lf %lf", &f.x, &f.y, &f.width, &f.height);
      // The empty parent kind marks the top level: messages then say "window", and siblings are
      // compared.
      a.views(d->find("Views"), {0, 0, f.width, f.height}, "");
    }
  }
  return a.problems;
}

}  // namespace render
