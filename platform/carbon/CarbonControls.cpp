// Menus, pop-up buttons, tabs, scroll bars, sliders, bevel buttons, progress bars and combo boxes.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "carbon/Carbon.h"
#include "carbon/CarbonImages.h"
#include "carbon/CarbonInternal.h"
#include "ui/Backend.h"
#include "ui/Engine.h"
#include "ui/MenuWindow.h"

using carbon::CarbonControl;
using carbon::CarbonWindow;
using namespace carbon::detail;

namespace {

// The row height is shared by rowPoint and trackPress, which must agree on it: row 2 is aimed at
// 2.5 * 18 = 45 below the list's top, and a press there gives 45 / 18 = 2.5, row 2 again.
constexpr double kTabStripHeight = 24, kListRowHeight = 18;

// Menu items are numbered from 1, so item 0 fails here and callers that have passed this test can
// subtract 1 without wrapping round.
bool validItem(MenuRef m, MenuItemIndex item) { return m && item >= 1 && item <= m->items.size(); }

// The arrows and thumb of a scroll bar along its long axis, in window coordinates.
struct ScrollGeometry {
  // True only when the frame is taller than it is wide; a square bar counts as horizontal.
  bool vertical;
  // Here start and thumbStart are positions in the window, while length, arrow and thumbLength are
  // distances; arrow is the length of one arrow, and there is one at each end.
  double start, length, arrow, thumbStart, thumbLength;
};

// Works out the parts from the frame, range, value and view size. A bar 200 high with range 0 to
// 100, view size 25 and value 50 has arrows of 16 and a track of 168. Its thumb is 168 * 25 / 125
// = 33.6 long, which leaves 134.4 of travel, so the thumb starts at 16 + 67.2 = 83.2 from the top.
ScrollGeometry scrollGeometry(const CarbonControl* c) {
  ui::Rect f = c->frameInWindow();
  ScrollGeometry g{};
  g.vertical = f.height > f.width;
  g.start = g.vertical ? f.y : f.x;
  g.length = g.vertical ? f.height : f.width;
  // On a bar shorter than 48 the arrows shrink to a third each, so that they never overlap: a
  // length of 30 gives two arrows of 10 and a track of 10.
  g.arrow = std::min(16.0, g.length / 3);
  double track = g.length - 2 * g.arrow;
  double range = std::max(0.0, c->maxValue() - c->minValue());
  double view = std::max(0, c->viewSize);
  // The thumb is to the track as the view is to the whole content, but at least 8 long so that it
  // can still be grabbed. Without a view size it is a fixed 16, and in either case it is no longer
  // than the track.
  g.thumbLength = range + view > 0 && view > 0 ? std::max(std::min(track, 8.0), track * view / (range + view))
                                               : std::min(track, 16.0);
  double travel = track - g.thumbLength;
  // An empty range puts the thumb at the start of its travel instead of dividing by zero.
  double share = range > 0 ? (c->doubleValue() - c->minValue()) / range : 0;
  g.thumbStart = g.start + g.arrow + travel * share;
  return g;
}

// The value a thumb takes when the mouse holds it at a position along the axis.
double valueAt(const CarbonControl* c, double pos) {
  double range = c->maxValue() - c->minValue();
  if (range <= 0) return c->minValue();
  double start, travel;
  if (c->kind() == "slider") {
    ui::Rect f = c->frameInWindow();
    bool vertical = f.height > f.width;
    start = vertical ? f.y : f.x;
    // A slider uses its whole length as travel, with no arrows and no allowance for the thumb's
    // own size.
    travel = vertical ? f.height : f.width;
  } else {
    ScrollGeometry g = scrollGeometry(c);
    start = g.start + g.arrow + g.thumbLength / 2;
    travel = g.length - 2 * g.arrow - g.thumbLength;
  }
  // A thumb that fills its track has nowhere to go; stopping here also avoids a division by zero.
  if (travel <= 0) return c->minValue();
  // Positions beyond either end are held to the ends, so a drag that leaves the control stays at
  // the minimum or maximum.
  double share = std::clamp((pos - start) / travel, 0.0, 1.0);
  return std::round(c->minValue() + share * range);
}

// Keeps the value within the control's range. The upper bound is raised to the minimum when the
// maximum lies below it, because std::clamp is undefined when its bounds are reversed.
void setValue(CarbonControl* c, double v) {
  c->setDoubleValue(std::clamp(v, c->minValue(), std::max(c->minValue(), c->maxValue())));
}

// A control without an action is left alone. The action is the program's code and may dispose of
// the control, so callers test live() again before they touch c.
void callAction(CarbonControl* c, ControlActionUPP action, ControlPartCode part) {
  if (action) action(c->ref, part);
}

}  // namespace

// ---- interface-file set-up and shared helpers ----

namespace carbon::detail {

// Fills a control from its interface-file dictionary. The kind decides where the item names go:
// into a new menu, the tabs, or the plain list that combo boxes use; a data browser takes columns
// instead. Keys that are absent leave their fields as they were.
void configureFromFile(CarbonControl* c, const core::Dict& d) {
  std::vector<std::string> items;
  if (const core::Value* list = d.find("Items"); list && list->array())
    for (const core::Value& i : *list->array()) items.push_back(i.stringValue());
  const std::string& kind = c->kind();
  if (kind == "popup") {
    CreateNewMenu(0, 0, &c->menu);
    for (const std::string& item : items) AppendMenuItemTextWithCFString(c->menu, item, 0, 0, nullptr);
  } else if (kind == "tab") {
    for (const std::string& item : items) c->tabs.push_back({kControlTabInfoVersionOne, 0, item});
    // tabEnabled runs parallel to tabs and must keep the same length, since both are indexed with
    // the same part number after only the length of tabs is checked.
    c->tabEnabled.assign(c->tabs.size(), true);
  } else if (kind == "databrowser") {
    c->browser = std::make_unique<DataBrowserState>();
    if (const core::Value* cols = d.find("Columns"); cols && cols->array())
      for (const core::Value& col : *cols->array()) {
        const core::Dict* cd = col.dict();
        // A column entry that is not a dictionary is skipped, and the columns after it are still
        // read.
        if (!cd) continue;
        DataBrowserListViewColumnDesc desc;
        const core::Value* prop = cd->find("Property");
        std::string p = prop ? prop->stringValue() : std::string();
        // A property ID is packed from exactly four characters; text of another length leaves the
        // descriptor's default ID in place.
        if (p.size() == 4) desc.propertyDesc.propertyID = FOUR({p[0], p[1], p[2], p[3], 0});
        if (const core::Value* t = cd->find("Title")) desc.headerBtnDesc.titleString = t->stringValue();
        c->browser->columns.push_back(desc);
      }
  } else {
    c->items = items;
  }
  if (const core::Value* b = d.find("Behavior")) c->behavior = b->stringValue();
  if (const core::Value* v = d.find("ViewSize")) c->viewSize = static_cast<SInt32>(v->intValue());
  if (const core::Value* v = d.find("Indeterminate")) c->indeterminate = v->boolValue();
  // This reads the tab control's value, so the value has to be set before this function runs. A
  // value below 1 leaves the panes' visibility untouched.
  if (kind == "tab" && c->doubleValue() >= 1) showTabPane(c);
}

// Shows the pane at the place the control's value names and hides its siblings, in subview order.
// Value 2 shows the second pane, and 0 or less counts as the first. A value past the last pane
// hides them all.
void showTabPane(CarbonControl* tab) {
  size_t chosen = static_cast<size_t>(std::max(0, tab->intValue() - 1));
  size_t i = 0;
  for (auto& pane : tab->subviews()) pane->setHidden(i++ != chosen);
  tab->setNeedsDisplay();
}

// Runs the program's validation routine after a change of text. That routine may dispose of the
// control, so callers that go on using it test live() first.
void editChanged(CarbonControl* c) {
  if (c->validation) c->validation(c->ref);
}

// Validation comes first and the combo box event second. The reference is copied beforehand
// because c may be gone once validation returns, and then only the reference can be asked about.
void personEdited(CarbonControl* c) {
  ControlRef ref = c->ref;
  editChanged(c);
  if (!live(ref) || c->kind() != "combo") return;
  sendSimple(kEventClassHIComboBox, kEventComboBoxTextChanged, &ref->target, [&](EventRef e) {
    SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof ref, &ref);
  });
}

// Sets the data that a tag names. Tag, kind and exact size must fit together, otherwise the answer
// is errDataNotSupported; data must point to an object of the type that the tag implies. For the
// tab tags the part is the tab's number from 1, and a number out of range gives paramErr.
OSStatus setMoreControlData(CarbonControl* c, ControlPartCode part, OSType tag, std::size_t size,
                            const void* data) {
  if (tag == kControlTabInfoTag && c->kind() == "tab" && size == sizeof(ControlTabInfoRecV1)) {
    if (part < 1 || static_cast<size_t>(part) > c->tabs.size()) return paramErr;
    // This replaces an existing tab only; it cannot add one, so tabs and tabEnabled keep their
    // common length.
    c->tabs[static_cast<size_t>(part - 1)] = *static_cast<const ControlTabInfoRecV1*>(data);
    c->setNeedsDisplay();
    return noErr;
  }
  if (tag == kControlTabEnabledFlagTag && c->kind() == "tab" && size == sizeof(Boolean)) {
    if (part < 1 || static_cast<size_t>(part) > c->tabs.size()) return paramErr;
    c->tabEnabled[static_cast<size_t>(part - 1)] = *static_cast<const Boolean*>(data);
    return noErr;
  }
  if (tag == kControlBevelButtonContentTag && c->kind() == "bevel" &&
      size == sizeof(ControlButtonContentInfo))
    return SetBevelButtonContentInfo(c->ref, static_cast<const ControlButtonContentInfo*>(data));
  if ((tag == kControlProgressBarIndeterminateTag || tag == kControlProgressBarAnimatingTag) &&
      c->kind() == "progress" && size == sizeof(Boolean)) {
    (tag == kControlProgressBarIndeterminateTag ? c->indeterminate : c->animating) =
        *static_cast<const Boolean*>(data);
    c->setNeedsDisplay();
    return noErr;
  }
  if (tag == kControlEditTextCFStringTag && size == sizeof(std::string)) {
    const std::string& text = *static_cast<const std::string*>(data);
    c->setStringValue(text);
    // Selection ends are 16-bit, so in text longer than 32767 bytes the insertion point stops
    // there instead of wrapping to a negative number.
    SInt16 end = static_cast<SInt16>(std::min<size_t>(text.size(), 0x7FFF));
    c->selection = {end, end};
    return noErr;
  }
  return errDataNotSupported;
}

// Answers in two steps if the caller wishes: with null data it only reports the size needed, and a
// second call with a buffer of that size fetches the value. A buffer that is too small gives
// paramErr with the size already reported.
OSStatus getMoreControlData(CarbonControl* c, ControlPartCode part, OSType tag, std::size_t bufferSize,
                            void* data, std::size_t* actualSize) {
  // Copies raw bytes, which is right only for plain values such as flags; the tab record and the
  // text below are assigned as objects instead.
  auto give = [&](const void* from, std::size_t n) {
    if (actualSize) *actualSize = n;
    if (!data) return noErr;
    if (bufferSize < n) return paramErr;
    std::memcpy(data, from, n);
    return noErr;
  };
  if (tag == kControlTabInfoTag && c->kind() == "tab") {
    if (part < 1 || static_cast<size_t>(part) > c->tabs.size()) return paramErr;
    if (actualSize) *actualSize = sizeof(ControlTabInfoRecV1);
    if (!data) return noErr;
    if (bufferSize < sizeof(ControlTabInfoRecV1)) return paramErr;
    *static_cast<ControlTabInfoRecV1*>(data) = c->tabs[static_cast<size_t>(part - 1)];
    return noErr;
  }
  if (tag == kControlTabEnabledFlagTag && c->kind() == "tab") {
    if (part < 1 || static_cast<size_t>(part) > c->tabs.size()) return paramErr;
    Boolean b = c->tabEnabled[static_cast<size_t>(part - 1)];
    return give(&b, sizeof b);
  }
  if (tag == kControlBevelButtonContentTag && c->kind() == "bevel") {
    ControlButtonContentInfo content;
    if (CGImageRef image = HIImageViewGetImage(c->ref)) {
      content.contentType = kControlContentCGImageRef;
      content.u.imageRef = image;
    }
    return give(&content, sizeof content);
  }
  if (tag == kControlProgressBarIndeterminateTag && c->kind() == "progress")
    return give(&c->indeterminate, sizeof(Boolean));
  if (tag == kControlProgressBarAnimatingTag && c->kind() == "progress")
    return give(&c->animating, sizeof(Boolean));
  // The size reported is that of the std::string object, not the length of the text, and data must
  // point to a constructed string because it is assigned to.
  if (tag == kControlEditTextCFStringTag) {
    if (actualSize) *actualSize = sizeof(std::string);
    if (!data) return noErr;
    if (bufferSize < sizeof(std::string)) return paramErr;
    *static_cast<std::string*>(data) = c->stringValue();
    return noErr;
  }
  return errDataNotSupported;
}

// Finds the centre of a list row in window coordinates. In a list of 3 items, row 1 lies at 1.5 *
// 18 = 27 below the top, while row 7 or a negative row counts as row 3, at 63. Without a browser
// the outputs stay unset.
bool rowPoint(const CarbonControl* c, int row, double* x, double* y) {
  if (!c->browser) return false;
  ui::Rect f = c->frameInWindow();
  // A row past the last one is the list's empty ground below it.
  size_t n = c->browser->items.size();
  size_t at = row < 0 || static_cast<size_t>(row) >= n ? n : static_cast<size_t>(row);
  *x = f.x + f.width / 2;
  *y = f.y + (static_cast<double>(at) + 0.5) * kListRowHeight;
  // Rows further down than the view reaches have their point set but answer false: in a list 60
  // high, the empty ground at 63 is out of reach.
  return *y < f.y + f.height;
}

// Answers whether this kind of control is handled here, not whether anything was chosen, so a
// press on an unreachable slider is still true. For the other kinds it returns false and does
// nothing.
bool trackPress(CarbonControl* c, HIPoint where, EventModifiers modifiers, int clicks) {
  const std::string& kind = c->kind();
  if (kind == "popup") {
    // A person's click opens the menu on the display; only a chosen item changes anything (the
    // robot chooses items by name instead).
    ControlRef ref = c->ref;
    if (c->menu && c->isReachable() && c->window() && ui::engine().backend() != &ui::headlessBackend()) {
      std::vector<ui::MenuEntry> entries;
      for (size_t i = 0; i < c->menu->items.size(); ++i)
        entries.push_back(
            {c->menu->items[i].text, IsMenuItemEnabled(c->menu, static_cast<MenuItemIndex>(i + 1))});
      // The menu window counts entries from 0 and menu items from 1, hence the shifts either way.
      // The control is tested again afterwards because it may have gone while the menu was open.
      int chosen = ui::runMenu(*c->window(), c->frameInWindow(), entries, c->intValue() - 1);
      if (chosen >= 0 && live(ref)) carbon::ChoosePopupItem(ref, static_cast<MenuItemIndex>(chosen + 1));
    }
    return true;
  }
  if (kind == "tab") {
    ui::Rect f = c->frameInWindow();
    // Only the strip of tabs along the top chooses; the rest is the panes' ground.
    if (c->tabs.empty() || f.width <= 0 || where.y >= f.y + kTabStripHeight) return true;
    // The tabs share the width equally. With 3 tabs across 300, a press 150 from the left gives
    // 150 * 3 / 300 = 1.5, cut to 1, so tab 2. The clamp below covers a press beyond the sides.
    auto tab = static_cast<SInt32>((where.x - f.x) * static_cast<double>(c->tabs.size()) / f.width) + 1;
    carbon::ChooseTab(c->ref, std::clamp<SInt32>(tab, 1, static_cast<SInt32>(c->tabs.size())));
    return true;
  }
  if (kind == "scrollbar" || kind == "slider") {
    if (!c->isReachable()) return true;
    ControlRef ref = c->ref;
    // A Point holds its vertical coordinate first, so y goes before x.
    Point start{static_cast<SInt16>(where.y), static_cast<SInt16>(where.x)};
    ControlPartCode part = TrackControl(ref, start, c->action);
    // The hit is sent only when the press ended on a part and the control outlived its tracking.
    if (part != kControlNoPart && live(ref)) sendHitAndCommand(c, part);
    return true;
  }
  if (kind == "databrowser" && c->browser) {
    ui::Rect f = c->frameInWindow();
    // A position above the list counts as the first row. One below the last item selects no row
    // and is passed on as kDataBrowserNoItem.
    auto row = static_cast<size_t>(std::max(0.0, (where.y - f.y) / kListRowHeight));
    carbon::ClickDataBrowserItem(c->ref,
                                 row < c->browser->items.size() ? c->browser->items[row] : kDataBrowserNoItem,
                                 modifiers, clicks);
    return true;
  }
  return false;
}

}  // namespace carbon::detail

// ---- ranges, actions, references, properties, visibility ----

void SetControl32BitMinimum(ControlRef c, SInt32 v) {
  // A value left below the new minimum is drawn up to it; a value already above is kept.
  if (CarbonControl* x = live(c)) {
    x->setMinValue(v);
    if (x->doubleValue() < v) x->setDoubleValue(v);
  }
}

void SetControl32BitMaximum(ControlRef c, SInt32 v) {
  if (CarbonControl* x = live(c)) {
    x->setMaxValue(v);
    // The minimum wins when the two bounds cross: with minimum 10 and a new maximum of 5, a value
    // of 20 becomes 10, not 5.
    if (x->doubleValue() > std::max<double>(v, x->minValue()))
      x->setDoubleValue(std::max<double>(v, x->minValue()));
  }
}

// A negative size is stored as 0, which scrollGeometry takes as a thumb of fixed length.
void SetControlViewSize(ControlRef c, SInt32 size) {
  if (CarbonControl* x = live(c)) x->viewSize = std::max(0, size);
}
SInt32 GetControlViewSize(ControlRef c) { return live(c) ? c->control->viewSize : 0; }

ControlActionUPP NewControlActionUPP(ControlActionProcPtr proc) { return proc; }
void SetControlAction(ControlRef c, ControlActionUPP action) {
  if (CarbonControl* x = live(c)) x->action = action;
}
ControlActionUPP GetControlAction(ControlRef c) { return live(c) ? c->control->action : nullptr; }
void SetControlReference(ControlRef c, SRefCon data) {
  if (CarbonControl* x = live(c)) x->refCon = data;
}
SRefCon GetControlReference(ControlRef c) { return live(c) ? c->control->refCon : nullptr; }

// Keeps a copy of the bytes, so the caller's buffer may go afterwards, and replaces an earlier
// value under the same creator and tag. Size 0 with null data is allowed and stores an empty
// property, which can still be found, unlike one never set.
OSStatus SetControlProperty(ControlRef c, OSType creator, OSType tag, UInt32 size, const void* data) {
  CarbonControl* x = live(c);
  if (!x) return errUnknownControl;
  if (size && !data) return paramErr;
  const auto* bytes = static_cast<const unsigned char*>(data);
  x->properties[{creator, tag}] = std::vector<unsigned char>(bytes, bytes + size);
  return noErr;
}

OSStatus GetControlProperty(ControlRef c, OSType creator, OSType tag, UInt32 bufferSize, UInt32* actualSize,
                            void* data) {
  CarbonControl* x = live(c);
  if (!x) return errUnknownControl;
  auto it = x->properties.find({creator, tag});
  if (it == x->properties.end()) return errControlPropertyNotFound;
  // The size is reported before the buffer is looked at, so a caller with null data or too small a
  // buffer learns how much to allocate.
  if (actualSize) *actualSize = static_cast<UInt32>(it->second.size());
  if (!data) return noErr;
  if (bufferSize < it->second.size()) return paramErr;
  std::memcpy(data, it->second.data(), it->second.size());
  return noErr;
}

OSStatus RemoveControlProperty(ControlRef c, OSType creator, OSType tag) {
  CarbonControl* x = live(c);
  if (!x) return errUnknownControl;
  return x->properties.erase({creator, tag}) ? noErr : errControlPropertyNotFound;
}

OSStatus SetControlVisibility(ControlRef c, bool visible, bool draw) {
  CarbonControl* x = live(c);
  if (!x) return errUnknownControl;
  x->setHidden(!visible);
  if (draw) x->setNeedsDisplay();
  return noErr;
}

OSStatus SetControlDragTrackingEnabled(ControlRef c, bool enabled) {
  CarbonControl* x = live(c);
  if (!x) return errUnknownControl;
  x->dragTracking = enabled;
  return noErr;
}

OSStatus ClearKeyboardFocus(WindowRef w) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
  win->makeFirstResponder(nullptr);
  return noErr;
}

OSStatus GetControlKind(ControlRef c, ControlKind* out) {
  CarbonControl* x = live(c);
  if (!x) return errUnknownControl;
  if (!out) return paramErr;
  // The interface file's kinds; views of the program's own are user panes.
  static const std::pair<const char*, OSType> kinds[] = {
      {"button", kControlKindPushButton},    {"checkbox", kControlKindCheckBox},
      {"radio", kControlKindRadioButton},    {"bevel", kControlKindBevelButton},
      {"popup", kControlKindPopupButton},    {"tab", kControlKindTabs},
      {"scrollbar", kControlKindScrollBar},  {"slider", kControlKindSlider},
      {"edit", kControlKindEditText},        {"static", kControlKindStaticText},
      {"progress", kControlKindProgressBar}, {"databrowser", kControlKindDataBrowser},
      {"label", kControlKindStaticText},     {"combo", kControlKindHIComboBox},
      {"image", kControlKindImageView}};
  *out = {kControlKindSignatureApple, kControlKindUserPane};
  for (const auto& [name, code] : kinds)
    if (x->kind() == name) out->kind = code;
  return noErr;
}

// ---- views ----

OSStatus GetControlID(ControlRef c, ControlID* out) {
  CarbonControl* x = live(c);
  if (!x) return errUnknownControl;
  if (!out) return paramErr;
  const std::string& id = x->identifier();
  // "SIGN:n"; a control without one has the zero ID.
  *out = {};
  if (id.size() > 5 && id[4] == ':') {
    out->signature = FOUR({id[0], id[1], id[2], id[3], 0});
    out->id = static_cast<SInt32>(std::strtol(id.c_str() + 5, nullptr, 10));
  }
  return noErr;
}

namespace {
// Tells controls whose words are their string value from those whose words are their title.
// HIViewSetText and HIViewCopyText must use the same test, or text set on a view would not be read
// back.
bool holdsText(const CarbonControl* x) {
  return x->isEdit() || x->kind() == "static" || x->kind() == "label";
}
}  // namespace

OSStatus HIViewSetText(HIViewRef v, const std::string& text) {
  CarbonControl* x = live(v);
  if (!x) return errUnknownControl;
  if (!holdsText(x)) return SetControlTitleWithCFString(v, text);
  std::string copy = text;
  return SetControlData(v, 0, kControlEditTextCFStringTag, sizeof copy, &copy);
}

std::string HIViewCopyText(HIViewRef v) {
  CarbonControl* x = live(v);
  if (!x) return {};
  return holdsText(x) ? x->stringValue() : x->title();
}

OSStatus HIViewSetVisible(HIViewRef v, bool visible) { return SetControlVisibility(v, visible, true); }
bool HIViewIsVisible(HIViewRef v) { return IsControlVisible(v); }

// ---- menus ----

OSStatus CreateNewMenu(MenuID id, MenuAttributes, MenuRef* out) {
  if (!out) return paramErr;
  *out = new OpaqueMenuRef;
  (*out)->id = id;
  return noErr;
}

// Null passes straight through, which lets SetControlPopupMenuHandle hand on a null menu.
MenuRef RetainMenu(MenuRef m) {
  if (m) ++m->refs;
  return m;
}

// The menu is deleted only when its last reference goes, so m must not be used after a release
// unless another reference is known to be held.
OSStatus ReleaseMenu(MenuRef m) {
  if (!m) return paramErr;
  if (--m->refs == 0) delete m;
  return noErr;
}

// Drops one reference only; a menu that a pop-up button still holds lives on.
void DisposeMenu(MenuRef m) { ReleaseMenu(m); }

OSStatus AppendMenuItemTextWithCFString(MenuRef m, const std::string& text, MenuItemAttributes,
                                        MenuCommand command, MenuItemIndex* outIndex) {
  if (!m) return paramErr;
  // Item counts are handed out as 16-bit numbers, so a menu stops growing at 65535 items.
  if (m->items.size() >= 0xFFFF) return paramErr;
  m->items.push_back({text, command, true, noMark});
  if (outIndex) *outIndex = static_cast<MenuItemIndex>(m->items.size());
  return noErr;
}

// The new item takes the number after afterItem: 0 puts it first, and a number past the end
// appends it. Items behind it move up by one, so numbers a caller has kept may now mean other
// items.
OSStatus InsertMenuItemTextWithCFString(MenuRef m, const std::string& text, MenuItemIndex afterItem,
                                        MenuItemAttributes, MenuCommand command) {
  if (!m || m->items.size() >= 0xFFFF) return paramErr;
  size_t at = std::min<size_t>(afterItem, m->items.size());
  m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), {text, command, true, noMark});
  return noErr;
}

void DeleteMenuItem(MenuRef m, MenuItemIndex item) {
  if (validItem(m, item)) m->items.erase(m->items.begin() + (item - 1));
}

OSStatus DeleteMenuItems(MenuRef m, MenuItemIndex first, ItemCount count) {
  if (!m) return paramErr;
  if (count == 0) return noErr;
  if (!validItem(m, first)) return menuItemNotFoundErr;
  size_t from = first - 1u;
  // A count that runs past the end is cut to what is there: with 5 items, first 4 and count 10,
  // from is 3 and n is 2.
  size_t n = std::min(count, m->items.size() - from);
  m->items.erase(m->items.begin() + static_cast<std::ptrdiff_t>(from),
                 m->items.begin() + static_cast<std::ptrdiff_t>(from + n));
  return noErr;
}

UInt16 CountMenuItems(MenuRef m) { return m ? static_cast<UInt16>(m->items.size()) : 0; }

OSStatus SetMenuItemTextWithCFString(MenuRef m, MenuItemIndex item, const std::string& text) {
  if (!validItem(m, item)) return menuItemNotFoundErr;
  m->items[item - 1u].text = text;
  return noErr;
}

OSStatus CopyMenuItemTextAsCFString(MenuRef m, MenuItemIndex item, std::string* out) {
  if (!out) return paramErr;
  if (!validItem(m, item)) return menuItemNotFoundErr;
  *out = m->items[item - 1u].text;
  return noErr;
}

OSStatus SetMenuItemCommandID(MenuRef m, MenuItemIndex item, MenuCommand command) {
  if (!validItem(m, item)) return menuItemNotFoundErr;
  m->items[item - 1u].command = command;
  return noErr;
}

OSStatus GetMenuItemCommandID(MenuRef m, MenuItemIndex item, MenuCommand* out) {
  if (!out) return paramErr;
  if (!validItem(m, item)) return menuItemNotFoundErr;
  *out = m->items[item - 1u].command;
  return noErr;
}

// Finds the index-th item that carries the command, counting matches from 1; index 0 is treated as
// 1. The counter grows only on a match, because the command is compared first.
OSStatus GetIndMenuItemWithCommandID(MenuRef m, MenuCommand command, UInt32 index, MenuRef* outMenu,
                                     MenuItemIndex* outIndex) {
  if (!m) return paramErr;
  UInt32 seen = 0;
  for (size_t i = 0; i < m->items.size(); ++i)
    if (m->items[i].command == command && ++seen == std::max<UInt32>(index, 1)) {
      if (outMenu) *outMenu = m;
      if (outIndex) *outIndex = static_cast<MenuItemIndex>(i + 1);
      return noErr;
    }
  return menuItemNotFoundErr;
}

// Item 0 stands for the menu as a whole. Its flag is separate from the items' own, which keep
// their settings while the menu is disabled.
void EnableMenuItem(MenuRef m, MenuItemIndex item) {
  if (m && item == 0) m->enabled = true;
  if (validItem(m, item)) m->items[item - 1u].enabled = true;
}

void DisableMenuItem(MenuRef m, MenuItemIndex item) {
  if (m && item == 0) m->enabled = false;
  if (validItem(m, item)) m->items[item - 1u].enabled = false;
}

// An item is enabled only if its menu is too. A null menu and a number past the end count as
// disabled.
bool IsMenuItemEnabled(MenuRef m, MenuItemIndex item) {
  if (!m || !m->enabled) return false;
  return item == 0 || (validItem(m, item) && m->items[item - 1u].enabled);
}

void CheckMenuItem(MenuRef m, MenuItemIndex item, bool checked) {
  SetItemMark(m, item, checked ? checkMark : noMark);
}

void SetItemMark(MenuRef m, MenuItemIndex item, CharParameter mark) {
  if (validItem(m, item)) m->items[item - 1u].mark = mark;
}

// An item that does not exist reads as unmarked, so the output is set in each case where it is
// given.
void GetItemMark(MenuRef m, MenuItemIndex item, CharParameter* mark) {
  if (mark) *mark = validItem(m, item) ? m->items[item - 1u].mark : noMark;
}

MenuRef GetControlPopupMenuHandle(ControlRef c) {
  CarbonControl* x = live(c);
  return x && x->isPopup() ? x->menu : nullptr;
}

void SetControlPopupMenuHandle(ControlRef c, MenuRef m) {
  CarbonControl* x = live(c);
  if (!x || !x->isPopup() || x->menu == m) return;
  // The new menu is retained before the old one is released. The control holds a reference of its
  // own; a null menu leaves the button without one.
  RetainMenu(m);
  if (x->menu) ReleaseMenu(x->menu);
  x->menu = m;
  x->setNeedsDisplay();
}

// ---- combo boxes ----

namespace {
CarbonControl* combo(HIViewRef c) {
  CarbonControl* x = live(c);
  return x && x->kind() == "combo" ? x : nullptr;
}
}  // namespace

// Combo box items are counted from 0, unlike menu items: the first one appended reports index 0.
OSStatus HIComboBoxAppendTextItem(HIViewRef c, const std::string& text, CFIndex* outIndex) {
  CarbonControl* x = combo(c);
  if (!x) return errUnknownControl;
  x->items.push_back(text);
  if (outIndex) *outIndex = static_cast<CFIndex>(x->items.size() - 1);
  return noErr;
}

OSStatus HIComboBoxInsertTextItemAtIndex(HIViewRef c, CFIndex index, const std::string& text) {
  CarbonControl* x = combo(c);
  if (!x) return errUnknownControl;
  // An index equal to the count is accepted here and appends; the removing and copying calls
  // refuse it.
  if (index < 0 || static_cast<size_t>(index) > x->items.size()) return paramErr;
  x->items.insert(x->items.begin() + index, text);
  return noErr;
}

OSStatus HIComboBoxRemoveItemAtIndex(HIViewRef c, CFIndex index) {
  CarbonControl* x = combo(c);
  if (!x) return errUnknownControl;
  if (index < 0 || static_cast<size_t>(index) >= x->items.size()) return paramErr;
  x->items.erase(x->items.begin() + index);
  return noErr;
}

ItemCount HIComboBoxGetItemCount(HIViewRef c) {
  CarbonControl* x = combo(c);
  return x ? x->items.size() : 0;
}

OSStatus HIComboBoxCopyTextItemAtIndex(HIViewRef c, CFIndex index, std::string* out) {
  CarbonControl* x = combo(c);
  if (!x) return errUnknownControl;
  if (!out || index < 0 || static_cast<size_t>(index) >= x->items.size()) return paramErr;
  *out = x->items[static_cast<size_t>(index)];
  return noErr;
}

// ---- parts and tracking ----

ControlPartCode TestControl(ControlRef c, Point where) {
  CarbonControl* x = live(c);
  if (!x || !x->isReachable()) return kControlNoPart;
  ui::Rect f = x->frameInWindow();
  if (where.h < f.x || where.h >= f.x + f.width || where.v < f.y || where.v >= f.y + f.height)
    return kControlNoPart;
  const std::string& kind = x->kind();
  if (kind == "slider") return kControlIndicatorPart;
  if (kind == "scrollbar") {
    ScrollGeometry g = scrollGeometry(x);
    double pos = g.vertical ? where.v : where.h;
    if (pos < g.start + g.arrow) return kControlUpButtonPart;
    if (pos >= g.start + g.length - g.arrow) return kControlDownButtonPart;
    if (pos < g.thumbStart) return kControlPageUpPart;
    if (pos >= g.thumbStart + g.thumbLength) return kControlPageDownPart;
    return kControlIndicatorPart;
  }
  if (kind == "popup") return kControlMenuPart;
  if (kind == "checkbox") return kControlCheckBoxPart;
  if (kind == "radio") return kControlRadioButtonPart;
  if (x->isEdit()) return kControlEditTextPart;
  if (kind == "databrowser") return kControlListBoxPart;
  return kControlButtonPart;
}

// Follows the mouse from press to release and calls the action on the way. An arrow or page area
// acts at once and again while held; a thumb acts when its value changes. The answer is the part,
// or kControlNoPart when a part other than a thumb is released elsewhere or the control is
// disposed of.
ControlPartCode TrackControl(ControlRef c, Point start, ControlActionUPP action) {
  CarbonControl* x = live(c);
  if (!x) return kControlNoPart;
  ControlPartCode part = TestControl(c, start);
  if (part == kControlNoPart) return part;
  bool thumb = part == kControlIndicatorPart && (x->kind() == "slider" || x->kind() == "scrollbar");
  bool vertical = x->frame().height > x->frame().width;
  // A thumb grabbed off its centre keeps that offset while it follows the mouse.
  double grab = 0;
  if (thumb && x->kind() == "scrollbar") {
    ScrollGeometry g = scrollGeometry(x);
    // With the thumb's centre at 100 and a press at 110 the offset is 10, so moving the mouse to
    // 130 puts the centre at 120.
    grab = (vertical ? start.v : start.h) - (g.thumbStart + g.thumbLength / 2);
  }
  // A slider jumps to the press straight away, so it has no offset to keep. A scroll bar's thumb
  // has not moved yet, and its action waits for the first change.
  if (thumb && x->kind() == "slider") {
    setValue(x, valueAt(x, vertical ? start.v : start.h));
    callAction(x, action, part);
  } else if (!thumb) {
    callAction(x, action, part);
  }
  Point where = start;
  MouseTrackingResult result = kMouseTrackingMouseDown;
  while (result != kMouseTrackingMouseUp) {
    if (TrackMouseLocation(GetWindowPort(c->owner), &where, &result) != noErr) break;
    if (!live(c)) return kControlNoPart;  // disposed by a timer or call served while tracking
    if (thumb) {
      double v = valueAt(x, (vertical ? where.v : where.h) - grab);
      // Values are whole numbers, so small movements often give the same one; the action runs only
      // when it differs.
      if (v != x->doubleValue()) {
        setValue(x, v);
        callAction(x, action, part);
      }
    } else if (result != kMouseTrackingMouseUp && TestControl(c, where) == part) {
      callAction(x, action, part);  // a held arrow or page area repeats
    }
    // The action just called may have disposed of the control, and the next turn would read x.
    if (!live(c)) return kControlNoPart;
  }
  if (thumb) return part;
  return TestControl(c, where) == part ? part : kControlNoPart;
}

// ---- robot input ----

namespace carbon {

OSStatus ClickControl(WindowRef w, const ControlID& id) {
  ControlRef c = nullptr;
  if (OSStatus r = GetControlByID(w, &id, &c); r != noErr) return r;
  ui::Rect f = c->control->frameInWindow();
  return ClickAt(w, f.x + f.width / 2, f.y + f.height / 2);
}

// Sends the text one character at a time, taking UTF-8 continuation bytes along with their lead
// byte, so a two-byte letter is one key press. A key nobody handled does not stop the typing;
// another error does.
OSStatus TypeText(WindowRef w, const std::string& text, EventModifiers modifiers) {
  size_t i = 0;
  while (i < text.size()) {
    size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    if (OSStatus r = PressKey(w, text.substr(i, n), modifiers); r != noErr && r != eventNotHandledErr)
      return r;
    i += n;
  }
  return noErr;
}

OSStatus ChoosePopupItem(ControlRef c, MenuItemIndex item) {
  CarbonControl* x = live(c);
  if (!x || !x->isPopup()) return errUnknownControl;
  if (!x->isReachable() || !IsMenuItemEnabled(x->menu, item)) return eventNotHandledErr;
  // The value is set before the event goes out, so handlers that read the control see the new
  // choice.
  x->setDoubleValue(item);
  MenuCommand command = x->menu->items[item - 1u].command;
  // An item without a command reports a plain hit; one with a command sends it along with the menu
  // and item it came from.
  if (!command) return sendHitAndCommand(x, kControlMenuPart);
  HICommandExtended cmd;
  cmd.attributes = kHICommandFromMenu;
  cmd.commandID = command;
  cmd.source.menu = {x->menu, item};
  return sendHitAndCommand(x, kControlMenuPart, 0, &cmd);
}

OSStatus ChoosePopupItem(ControlRef c, const std::string& title) {
  CarbonControl* x = live(c);
  if (!x || !x->isPopup()) return errUnknownControl;
  if (!x->menu) return menuItemNotFoundErr;  // the program took its menu away
  // Titles are compared exactly, and the first of several equal ones is the one chosen.
  for (size_t i = 0; i < x->menu->items.size(); ++i)
    if (x->menu->items[i].text == title) return ChoosePopupItem(c, static_cast<MenuItemIndex>(i + 1));
  return menuItemNotFoundErr;
}

OSStatus ChooseTab(ControlRef c, SInt32 tab) {
  CarbonControl* x = live(c);
  if (!x || x->kind() != "tab") return errUnknownControl;
  if (tab < 1 || static_cast<size_t>(tab) > x->tabs.size()) return paramErr;
  if (!x->isReachable() || !x->tabEnabled[static_cast<size_t>(tab - 1)]) return eventNotHandledErr;
  SetControl32BitValue(c, tab);
  return sendHitAndCommand(x, static_cast<ControlPartCode>(tab));
}

OSStatus ChooseComboItem(ControlRef c, CFIndex index) {
  CarbonControl* x = combo(c);
  if (!x) return errUnknownControl;
  if (index < 0 || static_cast<size_t>(index) >= x->items.size()) return paramErr;
  if (!x->isReachable()) return eventNotHandledErr;
  // The text is copied because the validation and event handlers below may change the item list.
  std::string text = x->items[static_cast<size_t>(index)];
  SetControlData(c, kControlEditTextPart, kControlEditTextCFStringTag, sizeof text, &text);
  // Validation, the selection event and the hit follow in this order, after the text is in place.
  // Each of the first two may dispose of the control, so it is tested again before the next.
  editChanged(x);
  if (!live(c)) return noErr;
  sendSimple(kEventClassHIComboBox, kEventComboBoxListItemSelected, &c->target, [&](EventRef e) {
    SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof c, &c);
  });
  if (!live(c)) return noErr;
  return sendHitAndCommand(x, kControlEditTextPart);
}

// Calls the control's own action as often as a held arrow would, at least once, then sends the
// hit. Nothing here changes the value: scrolling is the action's work. The thumb is refused, since
// it needs values; DragThumb takes those.
OSStatus HoldScrollBarPart(ControlRef c, ControlPartCode part, int repeats) {
  CarbonControl* x = live(c);
  if (!x || x->kind() != "scrollbar") return errUnknownControl;
  if (!x->isReachable()) return eventNotHandledErr;
  if (part != kControlUpButtonPart && part != kControlDownButtonPart && part != kControlPageUpPart &&
      part != kControlPageDownPart)
    return paramErr;
  for (int i = 0; i < std::max(repeats, 1); ++i) {
    callAction(x, x->action, part);
    if (!live(c)) return noErr;
  }
  return sendHitAndCommand(x, part);
}

OSStatus DragThumb(ControlRef c, const std::vector<SInt32>& values) {
  CarbonControl* x = live(c);
  if (!x || (x->kind() != "scrollbar" && x->kind() != "slider")) return errUnknownControl;
  if (!x->isReachable()) return eventNotHandledErr;
  // Each value is held to the range, and the action runs even when the value repeats, unlike in
  // TrackControl. An empty list sends just the final hit.
  for (SInt32 v : values) {
    setValue(x, v);
    callAction(x, x->action, kControlIndicatorPart);
    if (!live(c)) return noErr;
  }
  return sendHitAndCommand(x, kControlIndicatorPart);
}

bool ReadControlState(WindowRef w, const ControlID& id, ControlState* out) {
  ControlRef c = nullptr;
  return GetControlByID(w, &id, &c) == noErr && ReadControlState(c, out);
}

bool ReadControlState(ControlRef c, ControlState* out) {
  CarbonControl* x = live(c);
  if (!x || !out) return false;
  // The state is gathered in a local and copied out at the end, so a failed read leaves the
  // caller's structure untouched.
  ControlState s;
  s.kind = x->kind();
  s.title = x->title();
  s.text = x->stringValue();
  s.value = x->intValue();
  s.minimum = static_cast<SInt32>(x->minValue());
  s.maximum = x->maximum();
  s.viewSize = x->viewSize;
  s.enabled = x->isEnabled();
  s.visible = true;  // shown by itself and by every view it lies in
  for (const ui::View* v = x; v; v = v->superview()) s.visible = s.visible && !v->isHidden();
  s.focused = x->window() && x->window()->firstResponder() == x;
  s.indeterminate = x->indeterminate;
  // The list comes from where each kind keeps it: a pop-up's menu, a tab control's names,
  // otherwise the plain items. A pop-up without a menu reports an empty list.
  if (x->isPopup() && x->menu)
    for (const auto& item : x->menu->items) s.items.push_back(item.text);
  else if (x->kind() == "tab")
    for (const auto& tab : x->tabs) s.items.push_back(tab.name);
  else if (!x->isPopup())
    s.items = x->items;
  *out = s;
  return true;
}

}  // namespace carbon
