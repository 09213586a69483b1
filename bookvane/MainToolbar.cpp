// The main window's toolbar: items from AddressBook.plist's "Toolbar", pull-downs of new records, search.
#include "MainToolbar.h"

#include "MainWindowController.h"
#include "appkit/Application.h"
#include "appkit/Window.h"
#include "core/bundle.h"
#include "core/plist.h"
#include "render/Render.h"

namespace bookvane {

namespace {

// Builds the main window's toolbar from dictionaries in a property list. setupToolbar loads them
// into m_infos and makes itself the toolbar's delegate; the toolbar then asks for identifiers and
// items, and each item is made afresh from its dictionary. A search item that is really inserted
// also becomes the owner's search field. A missing key reads as empty text.
std::string text(const core::Dict& d, const char* key) {
  const core::Value* v = d.find(key);
  return v ? v->stringValue() : std::string();
}

std::string toolbarText(const core::Dict& d, const char* key) {
  const std::string k = text(d, key);
  // A missing text stays empty and is not looked up as a key.
  return k.empty() ? k : core::localized(k, "Toolbar");
}

// A copy of a menu's items (titles, actions, targets, tags, images, submenus).
std::unique_ptr<appkit::NSMenu> copyMenu(const appkit::NSMenu& menu) {
  auto out = std::make_unique<appkit::NSMenu>(menu.title());
  for (const auto& i : menu.items()) {
    if (i->isSeparatorItem()) {
      out->addItem(appkit::NSMenuItem::separatorItem());
      continue;
    }
    appkit::NSMenuItem* c = out->addItem(i->title(), i->action());
    c->setTarget(i->target());
    c->setTag(i->tag());
    c->setImage(i->image());
    c->setKeyEquivalent(i->keyEquivalent());
    // Submenus are copied in depth, because each menu has a single owner. The targets are shared
    // with the source menu.
    if (i->submenu()) c->setSubmenu(copyMenu(*i->submenu()));
  }
  return out;
}

// The size of a named image in points; a missing image is a 32-point square.
ui::Rect imageSize(const std::string& name) {
  cairo_surface_t* s = name.empty() ? nullptr : render::namedImage(name);
  if (!s) return {0, 0, 32, 32};
  return {0, 0, static_cast<double>(cairo_image_surface_get_width(s)),
          static_cast<double>(cairo_image_surface_get_height(s))};
}

}  // namespace

// After the base class's validation, the control's target decides whether the item is enabled. A
// target that is no responder, or does not answer the action, leaves the state as the base class
// set it.
void ValidatedViewToolbarItem::validate() {
  NSToolbarItem::validate();
  auto* control = dynamic_cast<appkit::NSControl*>(view());
  if (!control || !control->target()) return;  // the search field's target is the chain: kept as it is
  auto* target = dynamic_cast<appkit::NSResponder*>(control->target());
  if (!target || !target->respondsToAction(control->action())) return;
  const bool enabled = target->validateToolbarItem(*this);
  setEnabled(enabled);
  // Item and control hold separate states; the control is touched only when its own differs.
  if (control->isEnabled() != enabled) control->setEnabled(enabled);
}

void MainToolbar::setupToolbar(appkit::NSWindow& window, appkit::NSMenu* menuForToolbar,
                               ui::Rect searchFrame) {
  // The menu and the search frame are stored first because the items made below read both. A frame
  // without width keeps the previous one.
  m_menuForToolbar = menuForToolbar;
  if (searchFrame.width > 0) m_searchFrame = searchFrame;
  // Emptied so that a second call keeps no items of the first.
  m_prototypes.clear();
  m_infos.clear();
  auto bundle = core::Bundle::main();
  auto path = bundle ? bundle->pathForResource("AddressBook", "plist") : std::nullopt;
  std::optional<core::Value> plist = path ? core::readPropertyList(*path) : std::nullopt;
  // A missing bundle, file or "Toolbar" dictionary gives null here. The toolbar is still made, but
  // with no item of its own to offer.
  const core::Value* items = plist && plist->dict() ? plist->dict()->find("Toolbar") : nullptr;
  if (items && items->dict())
    for (const auto& [id, info] : *items->dict())
      if (info.dict()) {
        m_infos[id] = *info.dict();
        m_prototypes[id] = CreateToolbarItemWithInfo(*info.dict(), id);
      }
  auto toolbar = std::make_unique<appkit::NSToolbar>(kBookvaneToolbarIdentifier);
  toolbar->setAllowsUserCustomization(true);
  toolbar->setAutosavesConfiguration(true);
  toolbar->setDisplayMode(appkit::NSToolbar::DisplayMode::IconOnly);
  // The window takes over the toolbar below, so this plain pointer does not own it. It is set
  // before the delegate, whose setting already asks for items.
  m_toolbar = toolbar.get();
  toolbar->setDelegate(this);  // builds the saved configuration, else the default set
  window.setToolbar(std::move(toolbar));
}

std::unique_ptr<appkit::NSView> MainToolbar::makeSearchField() {
  auto field = std::make_unique<appkit::NSSearchField>();
  field->setFrame(m_searchFrame);
  field->setIdentifier("searchTextField");
  return field;  // no target: its action goes along the responder chain
}

// Makes one of three kinds: a pull-down with a copied menu, the search field, or a plain image
// button. The first two carry a view and a menu form to stand in for it, and return early.
std::unique_ptr<appkit::NSToolbarItem> MainToolbar::CreateToolbarItemWithInfo(const core::Dict& info,
                                                                              const std::string& identifier) {
  const bool pullDown = identifier == kNewPrinterItem || identifier == kNewPCFaxItem;
  const bool search = identifier == kSearchItem;
  std::unique_ptr<appkit::NSToolbarItem> item = search
                                                    ? std::make_unique<ValidatedViewToolbarItem>(identifier)
                                                    : std::make_unique<appkit::NSToolbarItem>(identifier);
  item->setLabel(toolbarText(info, "Lable"));
  item->setPaletteLabel(search ? item->label() : toolbarText(info, "PaletteLabel"));
  if (!search) item->setToolTip(toolbarText(info, "ToolTip"));
  const std::string image = text(info, "Image");
  if (pullDown) {
    item->setImage(image);
    // If the menu is not found, the pull-down holds nothing but its face and the item gets no menu
    // form.
    appkit::NSMenuItem* source =
        m_menuForToolbar ? m_menuForToolbar->itemWithTitle(text(info, "Menu")) : nullptr;
    auto pull = std::make_unique<appkit::NSPopUpButton>();
    pull->setIdentifier(identifier);
    pull->setPullsDown(true);
    pull->setBezelStyle(5);
    pull->setArrowPosition(2);
    std::unique_ptr<appkit::NSMenu> menu =
        source && source->submenu() ? copyMenu(*source->submenu()) : std::make_unique<appkit::NSMenu>();
    // The first item of a pull-down is its face and not a choice, so an item with the image is put
    // before the commands. Without it the first command would be taken for the face.
    auto face = std::make_unique<appkit::NSMenuItem>();
    face->setImage(image);
    menu->insertItem(std::move(face), 0);
    pull->takeItemsOfMenu(std::move(menu));
    const ui::Rect size = imageSize(image);
    // The button is 20 wider than its image: a missing image of 32 by 32 gives 52 by 32. Equal
    // minimum and maximum keep that size fixed.
    pull->setFrame({0, 0, size.width + 20, size.height});
    item->setMinSize(size.width + 20, size.height);
    item->setMaxSize(size.width + 20, size.height);
    item->setView(std::move(pull));
    if (source) {
      auto form = std::make_unique<appkit::NSMenuItem>(item->label(), source->action());
      // A second copy is needed, as the first now belongs to the pull-down.
      if (source->submenu()) form->setSubmenu(copyMenu(*source->submenu()));
      item->setMenuFormRepresentation(std::move(form));
    }
    return item;
  }
  if (search) {
    auto field = makeSearchField();
    // The cast is unchecked and holds because makeSearchField makes an NSSearchField; another kind
    // of view there would break it.
    static_cast<appkit::NSControl*>(field.get())->setAction(text(info, "Action"));
    const double h = m_searchFrame.height;
    item->setView(std::move(field));
    // The field may stretch from 100 to 300 in width, while its height stays that of the search
    // frame.
    item->setMinSize(100, h);
    item->setMaxSize(300, h);
    auto form = std::make_unique<appkit::NSMenuItem>(item->label(), "searchMenuFormRepresentationClicked:");
    // Unlike the field, the menu form names the owner as its target, so its action does not go
    // along the responder chain.
    form->setTarget(&m_owner);
    item->setMenuFormRepresentation(std::move(form));
    return item;
  }
  item->setImage(image);
  item->setAction(text(info, "Action"));
  return item;
}

std::unique_ptr<appkit::NSToolbarItem> MainToolbar::toolbarItemForItemIdentifier(
    appkit::NSToolbar&, const std::string& identifier, bool willBeInserted) {
  auto it = m_infos.find(identifier);
  // An identifier without a dictionary gives null.
  if (it == m_infos.end()) return nullptr;
  // The prototype's view cannot be shared: the item is made again from the same dictionary.
  std::unique_ptr<appkit::NSToolbarItem> item = CreateToolbarItemWithInfo(it->second, identifier);
  // An item made only for display in the customization palette must not replace the field that the
  // window searches with.
  if (willBeInserted && identifier == kSearchItem) {
    // The field of the toolbar is the window's search field from now on.
    m_owner.searchTextField = dynamic_cast<appkit::NSSearchField*>(item->view());
    m_owner.setSearchMode();
  }
  return item;
}

// The order is that of the toolbar from its leading end; the flexible space pushes the search
// field to the far end.
std::vector<std::string> MainToolbar::toolbarDefaultItemIdentifiers(appkit::NSToolbar&) {
  return {kNewPrinterItem,
          kNewPCFaxItem,
          appkit::NSToolbarSeparatorItemIdentifier,
          "EditToolbarItemIdentifier",
          kSaveItem,
          appkit::NSToolbarSeparatorItemIdentifier,
          "CopyToolbarItemIdentifier",
          kPasteItem,
          "DeleteToolbarItemIdentifier",
          appkit::NSToolbarSeparatorItemIdentifier,
          "UndoToolbarItemIdentifier",
          "RedoToolbarItemIdentifier",
          appkit::NSToolbarFlexibleSpaceItemIdentifier,
          kSearchItem};
}

// Every identifier of the default set has to be listed here too. The fixed space is an extra that
// only customization brings in.
std::vector<std::string> MainToolbar::toolbarAllowedItemIdentifiers(appkit::NSToolbar&) {
  return {kNewPrinterItem,
          kNewPCFaxItem,
          "EditToolbarItemIdentifier",
          kSaveItem,
          "CopyToolbarItemIdentifier",
          kPasteItem,
          "DeleteToolbarItemIdentifier",
          "UndoToolbarItemIdentifier",
          "RedoToolbarItemIdentifier",
          kSearchItem,
          appkit::NSToolbarSeparatorItemIdentifier,
          appkit::NSToolbarFlexibleSpaceItemIdentifier,
          appkit::NSToolbarSpaceItemIdentifier};
}

}  // namespace bookvane
