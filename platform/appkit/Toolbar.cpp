// Window toolbars: items from the delegate, the band's layout, validation, customization and autosave.
#include "appkit/Toolbar.h"

#include <algorithm>
#include <cmath>

#include "appkit/Application.h"
#include "appkit/Window.h"
#include "core/defaults.h"
#include "render/Text.h"

namespace appkit {

namespace {

// Keeps a toolbar as an ordered list of items and rebuilds the band of views from that list at
// each layout. Items come from the delegate, or are made directly for the standard kinds. m_faces
// runs parallel to m_items by index, so the faces are detached before the list is altered;
// changed() then lays the band out again and may save the configuration. An item's own view passes
// back and forth between the item and the view tree as the band is rebuilt. The customization
// palette edits the toolbar through the same public calls.
bool isStandard(const std::string& id) {
  return id == NSToolbarSeparatorItemIdentifier || id == NSToolbarSpaceItemIdentifier ||
         id == NSToolbarFlexibleSpaceItemIdentifier;
}

// The face of an image item, or of an item in its menu form: pressing it sends the item's action.
class ToolbarButton : public NSControl {
 public:
  ToolbarButton(NSToolbarItem& item, NSMenuItem* menuForm) : NSControl("toolbaritem"), m_item(item) {
    m_menuForm = menuForm;
  }
  bool performClick() override {
    if (!isReachable()) return false;
    // In menu form the menu item supplies the action and target and is itself the sender, so the
    // receiver sees an NSMenuItem, not the toolbar item.
    if (m_menuForm) return NSApp().sendAction(m_menuForm->action(), m_menuForm->target(), m_menuForm);
    return m_item.sendAction();
  }
  NSToolbarItem& item() const { return m_item; }

 private:
  // A plain reference: the button must go before its item does, which is why detachFaces runs
  // before items are erased or replaced.
  NSToolbarItem& m_item;
  NSMenuItem* m_menuForm = nullptr;
};

// A separator or a space: a view of its own kind so that the band shows where it is.
class ToolbarSpace : public NSView {
 public:
  explicit ToolbarSpace(bool separator) : NSView(separator ? "separator" : "view") {}
};

// kSpace is also the least width of a flexible space, and kIcon the least width of a button that
// shows a label.
constexpr double kMargin = 8, kGap = 4, kSpace = 32, kSeparator = 12, kIcon = 32;

double labelWidth(const std::string& text) {
  render::TextStyle style;
  style.size = 11;
  return std::ceil(render::measureText(text, style).width);
}

}  // namespace

NSToolbarItem::NSToolbarItem(std::string identifier) : m_identifier(std::move(identifier)) {
  if (m_identifier == NSToolbarSeparatorItemIdentifier) m_label = m_paletteLabel = "Separator";
  if (m_identifier == NSToolbarSpaceItemIdentifier) m_label = m_paletteLabel = "Space";
  if (m_identifier == NSToolbarFlexibleSpaceItemIdentifier) m_label = m_paletteLabel = "Flexible Space";
}

NSToolbarItem::~NSToolbarItem() = default;

void NSToolbarItem::setEnabled(bool e) {
  m_enabled = e;
  if (m_toolbar) m_toolbar->setNeedsDisplay();
}

void NSToolbarItem::setView(std::unique_ptr<NSView> v) {
  // The pointer is switched before layout runs, so detachFaces no longer recognises a placed old
  // view as the item's own and drops it instead of handing it back over the new one.
  m_view = v.get();
  m_ownedView = std::move(v);
  if (m_toolbar) m_toolbar->layout();
}

bool NSToolbarItem::isStandardItem() const { return isStandard(m_identifier); }

void NSToolbarItem::validate() {
  // View items, standard items and items without an action keep the enabled state they have.
  if (m_view || isStandardItem() || m_action.empty()) return;
  // The cast gives null when no target is found or the target is not a responder, and the item is
  // then disabled.
  auto* r = dynamic_cast<NSResponder*>(NSApp().targetForAction(m_action, m_target));
  setEnabled(r && r->validateToolbarItem(*this));
}

bool NSToolbarItem::sendAction() {
  if (!m_enabled || m_action.empty()) return false;
  return NSApp().sendAction(m_action, m_target, this);
}

NSToolbar::NSToolbar(std::string identifier) : NSView("toolbar"), m_toolbarId(std::move(identifier)) {
  setIdentifier(m_toolbarId);
}

// The faces in the band go with the view tree; items hold their placed views only by pointer.
NSToolbar::~NSToolbar() = default;

std::string NSToolbar::configurationKey() const { return "NSToolbar Configuration " + m_toolbarId; }

std::unique_ptr<NSToolbarItem> NSToolbar::makeItem(const std::string& identifier) {
  std::unique_ptr<NSToolbarItem> item;
  if (isStandard(identifier))
    item = std::make_unique<NSToolbarItem>(identifier);
  else if (m_delegate)
    item = m_delegate->toolbarItemForItemIdentifier(*this, identifier, true);
  // The back pointer lets later changes to the item redraw or lay out this toolbar. The item may
  // be null here when the delegate returns none or there is no delegate, and callers skip it.
  if (item) item->m_toolbar = this;
  return item;
}

void NSToolbar::setDelegate(NSToolbarDelegate* d) {
  m_delegate = d;
  if (m_autosaves) {
    core::Value saved = core::UserDefaults::standard()->objectForKey(configurationKey());
    // A stored configuration that is applied ends the work here, even if it yields no items. A
    // missing or unusable one falls through to the default set.
    if (saved.dict() && setConfigurationFromDictionary(*saved.dict())) return;
  }
  useDefaultItems();
}

void NSToolbar::setAutosavesConfiguration(bool a) {
  m_autosaves = a;
  // Without a delegate no stored item could be built, so reading waits for setDelegate, which
  // checks m_autosaves itself.
  if (!a || !m_delegate) return;
  core::Value saved = core::UserDefaults::standard()->objectForKey(configurationKey());
  if (saved.dict()) setConfigurationFromDictionary(*saved.dict());
}

void NSToolbar::useDefaultItems() {
  std::vector<std::unique_ptr<NSToolbarItem>> items;
  if (m_delegate)
    for (const std::string& id : m_delegate->toolbarDefaultItemIdentifiers(*this))
      if (auto item = makeItem(id)) items.push_back(std::move(item));
  setItems(std::move(items));
}

void NSToolbar::setItems(std::vector<std::unique_ptr<NSToolbarItem>> items) {
  // Must come before the assignment: it pairs faces with the old items, and returns placed views
  // to them so that they are destroyed together with those items.
  detachFaces();
  m_items = std::move(items);
  changed();
}

void NSToolbar::setDisplayMode(DisplayMode m) {
  if (m == m_mode) return;
  m_mode = m;
  changed();
}

std::vector<NSToolbarItem*> NSToolbar::items() const {
  std::vector<NSToolbarItem*> out;
  for (auto& i : m_items) out.push_back(i.get());
  return out;
}

std::vector<NSToolbarItem*> NSToolbar::visibleItems() const {
  std::vector<NSToolbarItem*> out;
  // Both sizes bound the loop because m_faces is empty between detachFaces and the end of the next
  // layout.
  for (size_t i = 0; i < m_items.size() && i < m_faces.size(); ++i)
    if (!m_faces[i]->isHidden()) out.push_back(m_items[i].get());
  return out;
}

NSToolbarItem* NSToolbar::itemWithIdentifier(const std::string& identifier) const {
  for (auto& i : m_items)
    if (i->itemIdentifier() == identifier) return i.get();
  return nullptr;
}

bool NSToolbar::insertItemWithItemIdentifier(const std::string& identifier, int index) {
  if (!m_delegate) return false;
  std::vector<std::string> allowed = m_delegate->toolbarAllowedItemIdentifiers(*this);
  if (std::find(allowed.begin(), allowed.end(), identifier) == allowed.end()) return false;
  // A non-standard item is in a toolbar at most once.
  if (!isStandard(identifier) && itemWithIdentifier(identifier)) return false;
  std::unique_ptr<NSToolbarItem> item = makeItem(identifier);
  if (!item) return false;
  detachFaces();
  // Out-of-range positions go to the nearest end: with three items, -1 inserts at 0 and 99 appends
  // at 3.
  index = std::clamp(index, 0, static_cast<int>(m_items.size()));
  m_items.insert(m_items.begin() + index, std::move(item));
  changed();
  return true;
}

void NSToolbar::removeItemAtIndex(int index) {
  if (index < 0 || index >= static_cast<int>(m_items.size())) return;
  // Drops the button that refers to the item, or gives the item its view back, before the item is
  // destroyed.
  detachFaces();
  m_items.erase(m_items.begin() + index);
  changed();
}

void NSToolbar::validateVisibleItems() {
  for (NSToolbarItem* item : visibleItems()) item->validate();
  // The faces show the items' states.
  for (size_t i = 0; i < m_items.size() && i < m_faces.size(); ++i)
    if (dynamic_cast<ToolbarButton*>(m_faces[i]) && m_faces[i]->isEnabled() != m_items[i]->isEnabled())
      m_faces[i]->setEnabled(m_items[i]->isEnabled());
}

core::Dict NSToolbar::configurationDictionary() const {
  core::Dict d;
  d.set("TB Display Mode", core::Value(static_cast<int>(m_mode)));
  core::Array ids;
  for (auto& i : m_items) ids.push_back(core::Value(i->itemIdentifier()));
  d.set("TB Item Identifiers", core::Value(std::move(ids)));
  // Written as a constant 1; setConfigurationFromDictionary does not read it.
  d.set("TB Is Shown", core::Value(1));
  return d;
}

bool NSToolbar::setConfigurationFromDictionary(const core::Dict& d) {
  const core::Value* ids = d.find("TB Item Identifiers");
  // Returns before anything is altered, so the caller can still fall back on the default items.
  if (!ids || !ids->array()) return false;
  // With no delegate the allowed list is empty, and every stored identifier is left out, standard
  // ones included.
  std::vector<std::string> allowed =
      m_delegate ? m_delegate->toolbarAllowedItemIdentifiers(*this) : std::vector<std::string>{};
  std::vector<std::unique_ptr<NSToolbarItem>> items;
  for (const core::Value& v : *ids->array()) {
    // A stored list another version wrote may name items this one no longer has: they are left out.
    const std::string id = v.stringValue();
    if (std::find(allowed.begin(), allowed.end(), id) == allowed.end()) continue;
    // The same rule as in insertItemWithItemIdentifier: separators and spaces may repeat, other
    // items keep only their first place in the list.
    bool twice = !isStandard(id) &&
                 std::any_of(items.begin(), items.end(), [&](auto& i) { return i->itemIdentifier() == id; });
    if (twice) continue;
    if (auto item = makeItem(id)) items.push_back(std::move(item));
  }
  if (const core::Value* mode = d.find("TB Display Mode")) {
    const int64_t m = mode->intValue();
    // A number outside the enum, such as 7, becomes Default. The field is set directly because
    // setItems below does the layout for both changes.
    m_mode = m >= 0 && m <= 3 ? static_cast<DisplayMode>(m) : DisplayMode::Default;
  }
  const bool autosaves = m_autosaves;
  m_autosaves = false;  // reading the configuration does not write it back
  setItems(std::move(items));
  m_autosaves = autosaves;
  return true;
}

void NSToolbar::changed() {
  layout();
  // Before the delegate has given items there is nothing of the user's to keep.
  if (m_autosaves && m_delegate)
    core::UserDefaults::standard()->setObject(core::Value(configurationDictionary()), configurationKey());
}

void NSToolbar::detachFaces() {
  for (size_t i = 0; i < m_faces.size(); ++i) {
    // removeSubview hands over ownership, so a face that is not returned to its item is destroyed
    // at the end of the iteration.
    std::unique_ptr<ui::View> face = removeSubview(m_faces[i]);
    // An item's own view goes back to the item; the toolbar's faces are dropped.
    if (i < m_items.size() && face && face.get() == m_items[i]->m_view) {
      auto* v = static_cast<NSView*>(face.release());
      m_items[i]->m_ownedView.reset(v);
    }
  }
  m_faces.clear();
}

void NSToolbar::layout() {
  // Needed even when the items are unchanged: while a view is in the band its m_ownedView is
  // empty, and this refills it for the move further down.
  detachFaces();
  const DisplayMode mode = m_mode == DisplayMode::Default ? DisplayMode::IconOnly : m_mode;
  // The band follows the window's width; outside a window it keeps the frame it has.
  if (NSWindow* w = nsWindow()) setFrame({0, 0, w->frame().width, kToolbarHeight});
  const double width = frame().width;
  struct Place {
    double width;
    double grow;  // how much wider it may become
    bool flexibleSpace;
  };
  std::vector<Place> places;
  for (auto& item : m_items) {
    std::unique_ptr<ui::View> face;
    Place p{0, 0, false};
    const std::string& id = item->itemIdentifier();
    NSMenuItem* menuForm = item->menuFormRepresentation();
    // In label-only mode a menu form with an action replaces even an item's own view, which then
    // stays with the item, out of the band.
    const bool asLabel = mode == DisplayMode::LabelOnly && menuForm && !menuForm->action().empty();
    if (isStandard(id)) {
      face = std::make_unique<ToolbarSpace>(id == NSToolbarSeparatorItemIdentifier);
      p.width = id == NSToolbarSeparatorItemIdentifier ? kSeparator : kSpace;
      p.flexibleSpace = id == NSToolbarFlexibleSpaceItemIdentifier;
    } else if (item->m_view && !asLabel) {
      NSView* v = item->m_view;
      double w = v->frame().width;
      if (item->m_min.width > 0) w = std::max(w, item->m_min.width);
      // The maximum is applied last, so it wins when the limits conflict. A zero limit is no
      // limit, and without a maximum above the resulting width the view does not grow.
      if (item->m_max.width > 0) w = std::min(w, item->m_max.width);
      p.width = w;
      p.grow = item->m_max.width > w ? item->m_max.width - w : 0;
      face = std::move(item->m_ownedView);
    } else {
      auto button = std::make_unique<ToolbarButton>(*item, asLabel ? menuForm : nullptr);
      button->setIdentifier(id);
      ui::Look look = button->look();
      look.image = mode == DisplayMode::LabelOnly ? std::string() : item->image();
      look.imagePosition = mode == DisplayMode::IconAndLabel ? "above" : "only";
      button->setLook(look);
      button->setTitle(mode == DisplayMode::IconOnly ? std::string() : item->label());
      button->setEnabled(item->isEnabled());
      // The text gets 12 points of extra room, and a short or empty label still gives a button 32
      // wide.
      p.width = mode == DisplayMode::IconOnly ? kIcon : std::max(kIcon, labelWidth(item->label()) + 12);
      face = std::move(button);
    }
    m_faces.push_back(addSubview(std::move(face)));
    places.push_back(p);
  }
  // What is left of the band goes first to views that may grow, then to flexible spaces.
  double used = kMargin * 2 - (places.empty() ? 0 : kGap);
  for (const Place& p : places) used += p.width + kGap;
  double left = std::max(0.0, width - used);
  for (Place& p : places) {
    // Earlier items are served first: with 100 left and room to grow of 80 and 60, they take 80
    // and 20, and flexible spaces get nothing.
    double more = std::min(p.grow, left);
    p.width += more;
    left -= more;
  }
  const auto flexible = std::count_if(places.begin(), places.end(), [](auto& p) { return p.flexibleSpace; });
  for (Place& p : places)
    if (p.flexibleSpace) p.width += left / static_cast<double>(flexible);
  double x = kMargin;
  for (size_t i = 0; i < m_faces.size(); ++i) {
    ui::View* face = m_faces[i];
    // Buttons and spaces take a fixed 32 points of height. Other views keep their own, or 22 if
    // they have none, and are capped at the band's 38.
    const double h = dynamic_cast<ToolbarButton*>(face) || dynamic_cast<ToolbarSpace*>(face)
                         ? kToolbarHeight - 6
                         : std::min(face->frame().height > 0 ? face->frame().height : 22, kToolbarHeight);
    face->setFrame({x, std::floor((kToolbarHeight - h) / 2), places[i].width, h});
    // An item past the band's end is not shown (it is not among the visible items).
    face->setHidden(x + places[i].width > width - kMargin + 0.5);
    x += places[i].width + kGap;
  }
  setNeedsDisplay();
}

void NSToolbar::draw(ui::Recorder& r) const {
  r.add({identifier(), kind(), frameInWindow(), {}, static_cast<double>(m_mode), isEnabled()});
}

NSToolbar* NSWindow::toolbar() const { return m_toolbar; }

void NSWindow::setToolbar(std::unique_ptr<NSToolbar> toolbar) {
  // The content view owns the toolbar and m_toolbar only points to it; the result of removeSubview
  // is discarded, which destroys the old toolbar. Passing null just removes it.
  if (m_toolbar) contentView().removeSubview(m_toolbar);
  m_toolbar = toolbar.get();
  if (!m_toolbar) return;
  contentView().addSubview(std::move(toolbar));
  // Comes after addSubview, because layout takes its width from the window the toolbar is in.
  m_toolbar->layout();
}

namespace {

// The customization sheet's window: a button per allowed item, the display mode, the default set, Done.
class PaletteWindow : public NSWindow {
 public:
  explicit PaletteWindow(NSToolbar& toolbar) : m_toolbar(toolbar) {
    setName("ToolbarCustomization");
    setTitle("Customize Toolbar");
    setModality("sheet");
    addAction("done:", [this](NSObject*) { orderOut(); });
    addAction("useDefault:", [this](NSObject*) { m_toolbar.useDefaultItems(); });
    addAction("displayMode:", [this](NSObject* sender) {
      if (auto* p = dynamic_cast<NSPopUpButton*>(sender))
        m_toolbar.setDisplayMode(static_cast<NSToolbar::DisplayMode>(p->indexOfSelectedItem() + 1));
    });
  }
  NSToolbar& m_toolbar;
};

// A palette entry: pressing it adds the item at the toolbar's end.
class PaletteButton : public NSControl {
 public:
  PaletteButton(NSToolbar& toolbar, std::string id) : NSControl("toolbaritem"), m_toolbar(toolbar) {
    m_id = std::move(id);
  }
  bool performClick() override {
    // The current item count as index appends. An item already in the toolbar is refused there,
    // unless it is a standard one, and the click returns false.
    return isReachable() &&
           m_toolbar.insertItemWithItemIdentifier(m_id, static_cast<int>(m_toolbar.items().size()));
  }

 private:
  NSToolbar& m_toolbar;
  std::string m_id;
};

}  // namespace

bool NSToolbar::customizationPaletteIsRunning() const { return m_palette && m_palette->isVisible(); }

void NSToolbar::runCustomizationPalette() {
  NSWindow* owner = nsWindow();
  // Does nothing unless customization is allowed, a delegate can supply the items and the toolbar
  // is in a window.
  if (!m_customizable || !m_delegate || !owner) return;
  auto palette = std::make_unique<PaletteWindow>(*this);
  std::vector<std::string> allowed = m_delegate->toolbarAllowedItemIdentifiers(*this);
  constexpr double kCell = 96, kRow = 56;
  const int perRow = 6;
  int n = 0;
  for (const std::string& id : allowed) {
    // The sample only lends its label and image to the button and is dropped after this pass;
    // false tells the delegate that it will not be inserted.
    std::unique_ptr<NSToolbarItem> sample = isStandard(id)
                                                ? std::make_unique<NSToolbarItem>(id)
                                                : m_delegate->toolbarItemForItemIdentifier(*this, id, false);
    if (!sample) continue;
    auto b = std::make_unique<PaletteButton>(*this, id);
    b->setIdentifier(id);
    b->setTitle(sample->paletteLabel().empty() ? sample->label() : sample->paletteLabel());
    ui::Look look = b->look();
    look.image = sample->image();
    look.imagePosition = "above";
    b->setLook(look);
    // Cells fill row by row, six across: n = 7 is column 1 of row 1, at x = 12 + 96 = 108 and y =
    // 12 + 56 = 68.
    b->setFrame({12 + (n % perRow) * kCell, 12 + (n / perRow) * kRow, kCell - 8, kRow - 8});
    palette->contentView().addSubview(std::move(b));
    ++n;
  }
  // Rounds the row count up: seven entries make (7 + 5) / 6 = 2 rows, which puts the controls at
  // 12 + 112 + 8 = 132.
  const double below = 12 + ((n + perRow - 1) / perRow) * kRow + 8;
  auto mode = std::make_unique<NSPopUpButton>();
  mode->setIdentifier("displayMode");
  for (const char* t : {"Icon & Text", "Icon Only", "Text Only"}) mode->addItemWithTitle(t);
  // The reverse of the mapping in the displayMode: action. Default selects "Icon Only", since
  // layout treats it that way.
  const int shown = m_mode == DisplayMode::Default ? 1 : static_cast<int>(m_mode) - 1;
  mode->selectItemAtIndex(shown);
  mode->setAction("displayMode:");
  mode->setTarget(palette.get());
  mode->setFrame({12, below, 140, 24});
  palette->contentView().addSubview(std::move(mode));
  auto useDefault = std::make_unique<NSButton>();
  useDefault->setIdentifier("useDefault");
  useDefault->setTitle("Use Default Set");
  useDefault->setAction("useDefault:");
  useDefault->setTarget(palette.get());
  useDefault->setFrame({164, below, 140, 24});
  palette->contentView().addSubview(std::move(useDefault));
  auto done = std::make_unique<NSButton>();
  done->setIdentifier("done");
  done->setTitle("Done");
  done->setRole("default");
  done->setAction("done:");
  done->setTarget(palette.get());
  done->setFrame({12 + perRow * kCell - 100, below, 88, 24});
  palette->contentView().addSubview(std::move(done));
  palette->setFrame({owner->frame().x, owner->frame().y, 12 + perRow * kCell + 4, below + 36});
  // Only ownership moves, not the window object, so the controls' target pointers stay valid. A
  // palette from an earlier run is destroyed here.
  m_palette = std::move(palette);
  m_palette->makeKeyAndOrderFront();
}

}  // namespace appkit
