// The interface-file loader: builds windows, views, menus and objects, then connects and awakes them.
#include "appkit/Nib.h"

#include <cstdio>
#include <map>
#include <set>

#include "appkit/Application.h"
#include "appkit/Controls.h"
#include "appkit/DatePicker.h"
#include "appkit/ImageView.h"
#include "appkit/TabView.h"
#include "appkit/TableView.h"
#include "appkit/TextView.h"
#include "appkit/ValueControls.h"
#include "appkit/Window.h"
#include "core/bundle.h"
#include "core/plist.h"
#include "render/Render.h"

namespace appkit {

namespace {

// Turns a property-list description of an interface into live objects and wires them to an owner.
// The load functions end in a Loader made for one load: it builds objects, menus, windows and
// top-level views in that order, notes wanted targets, delegates and menus by name, and resolves
// those names once building is done. Class names go through makeObject, which asks the
// process-wide factory table before the built-in kinds. Ownership passes to LoadedObjects or a
// parent, while the Loader keeps plain pointers for wiring. The first refusal ends the load.
std::map<std::string, ObjectFactory>& registry() {
  // Local to the function, so the table is constructed on first use, even when a registration runs
  // during the static initialisation of another source file.
  static std::map<std::string, ObjectFactory> r;
  return r;
}

// The façade's own classes, by the kind words of the interface files.
std::unique_ptr<NSView> viewOfKind(const std::string& kind) {
  // The match is exact and case-sensitive. An unlisted word falls through to null, which view()
  // turns into a refusal.
  if (kind == "button") return std::make_unique<NSButton>(NSButton::Type::Push);
  if (kind == "checkbox") return std::make_unique<NSButton>(NSButton::Type::Switch);
  if (kind == "radio") return std::make_unique<NSButton>(NSButton::Type::Radio);
  if (kind == "text" || kind == "label") return std::make_unique<NSTextField>(kind);
  if (kind == "search") return std::make_unique<NSSearchField>();
  if (kind == "secure") return std::make_unique<NSSecureTextField>();
  if (kind == "progress") return std::make_unique<NSProgressIndicator>();
  if (kind == "popup") return std::make_unique<NSPopUpButton>();
  if (kind == "matrix") return std::make_unique<NSMatrix>();
  if (kind == "table") return std::make_unique<NSTableView>();
  if (kind == "outline") return std::make_unique<NSOutlineView>();
  if (kind == "column") return std::make_unique<NSTableColumn>();
  if (kind == "tab") return std::make_unique<NSTabView>();
  if (kind == "tabitem") return std::make_unique<NSTabViewItem>();
  if (kind == "datepicker") return std::make_unique<NSDatePicker>();
  if (kind == "slider") return std::make_unique<NSSlider>();
  if (kind == "stepper") return std::make_unique<NSStepper>();
  if (kind == "box") return std::make_unique<NSBox>();
  if (kind == "view" || kind == "scroll") return std::make_unique<NSView>(kind);
  if (kind == "image") return std::make_unique<NSImageView>();
  if (kind == "textview") return std::make_unique<NSTextView>();
  return nullptr;
}

// A missing key and an empty string look the same to callers. Where absence must leave a default
// alone, view() asks find() directly instead.
std::string text(const core::Dict& d, const char* key) {
  const core::Value* v = d.find(key);
  return v ? v->stringValue() : std::string();
}

// "x y width height".
bool parseFrame(const std::string& s, ui::Rect* r) {
  // An empty string is accepted and leaves the rectangle as the caller constructed it. Otherwise
  // all four numbers must parse: "10 20 300 40" gives x 10, y 20, width 300, height 40, while "10
  // 20 300" converts only three and is refused.
  return s.empty() || std::sscanf(s.c_str(), "%lf %lf %lf %lf", &r->x, &r->y, &r->width, &r->height) == 4;
}

// One load: the objects by name and the connections to make once everything exists.
class Loader {
 public:
  Loader(const std::string& name, NibOwner& owner, LoadedObjects& out)
      : m_file(name), m_owner(owner), m_out(out) {}

  // A section that is absent or not an array is skipped, but a bad entry inside one stops the
  // load. Names are resolved in connect() after all four sections, so an entry may refer to
  // something that appears later in the file.
  bool load(const core::Value& file, std::string* error) {
    const core::Dict* top = file.dict();
    if (!top) return failWith(error, "is not a dictionary");
    if (const core::Value* objects = top->find("Objects"); objects && objects->array())
      for (const core::Value& o : *objects->array())
        if (!object(o)) return failWith(error, m_why);
    if (const core::Value* menus = top->find("Menus"); menus && menus->array())
      for (const core::Value& m : *menus->array())
        if (!menu(m)) return failWith(error, m_why);
    if (const core::Value* windows = top->find("Windows"); windows && windows->array())
      for (const core::Value& w : *windows->array())
        if (!window(w)) return failWith(error, m_why);
    if (const core::Value* views = top->find("Views"); views && views->array()) {
      // Built under a holder, then handed out whole: each keeps its subtree.
      ui::View holder;
      for (const core::Value& c : *views->array())
        if (!view(c, holder)) return failWith(error, m_why);
      // Taking the first subview each time keeps the file's order. The downcast holds because
      // view() adds only NSView objects to its parent, and release() hands the ownership over to
      // the output list.
      while (!holder.subviews().empty()) {
        std::unique_ptr<ui::View> top = holder.removeSubview(holder.subviews().front().get());
        m_out.views.emplace_back(static_cast<NSView*>(top.release()));
      }
    }
    if (!connect()) return failWith(error, m_why);
    // The owner hears first that everything is connected, then the plain objects awake in list
    // order, and the owner awakes last, so its awakeFromNib() can rely on theirs having run.
    // Windows, views and menus are not awakened here.
    m_owner.nibLoaded(m_out);
    for (auto& o : m_out.objects)
      if (auto* n = dynamic_cast<NibOwner*>(o.get())) n->awakeFromNib();
    m_owner.awakeFromNib();
    return true;
  }

 private:
  bool failWith(std::string* error, const std::string& why) {
    if (error) *error = "interface \"" + m_file + "\": " + why;
    return false;
  }
  // Leaves the reason in m_why and returns false, so the nested builders can pass a failure
  // straight up. Only load() adds the interface name, through failWith().
  bool refuse(const std::string& why) {
    m_why = why;
    return false;
  }

  // Unnamed things are simply not recorded. When a name occurs twice the later object replaces the
  // earlier one, and connections made in connect() go to the later one.
  void name(const std::string& n, NSObject* o) {
    if (!n.empty()) m_named[n] = o;
  }

  // The name is recorded before the move into the output list. The object stays at the same
  // address when its unique_ptr moves, so the pointer in m_named remains good.
  bool object(const core::Value& v) {
    const core::Dict* d = v.dict();
    if (!d) return refuse("an object is not a dictionary");
    std::string cls = text(*d, "Class");
    auto o = makeObject(cls);
    if (!o) return refuse("no class \"" + cls + "\"");
    name(text(*d, "Outlet"), o.get());
    m_out.objects.push_back(std::move(o));
    return true;
  }

  // Fills one menu and calls itself for submenus. A missing or non-array item list counts as an
  // empty menu, not as an error.
  bool menuItems(NSMenu& m, const core::Value* items) {
    if (!items || !items->array()) return true;
    for (const core::Value& v : *items->array()) {
      const core::Dict* d = v.dict();
      if (!d) return refuse("a menu item is not a dictionary");
      // A separator takes none of the other keys: the loop moves on before title, tag, outlet or
      // target are read.
      if (const core::Value* sep = d->find("Separator"); sep && sep->boolValue()) {
        m.addItem(NSMenuItem::separatorItem());
        continue;
      }
      NSMenuItem* item = m.addItem(text(*d, "Title"), text(*d, "Action"));
      if (const core::Value* tag = d->find("Tag")) item->setTag(static_cast<int>(tag->intValue()));
      item->setKeyEquivalent(text(*d, "KeyEquivalent"));
      if (const core::Value* mods = d->find("KeyModifiers"))
        item->setKeyEquivalentModifiers(mods->stringValue());
      name(text(*d, "Outlet"), item);
      // Queued even when no target is given: resolve() turns the empty name into a null target,
      // the same result as for "First Responder".
      m_targets.push_back({item, text(*d, "Target")});
      if (const core::Value* sub = d->find("Items")) {
        auto submenu = std::make_unique<NSMenu>(item->title());
        // The submenu is filled before the item receives it, so a refusal inside it destroys the
        // unfinished submenu here.
        if (!menuItems(*submenu, sub)) return false;
        item->setSubmenu(std::move(submenu));
      }
    }
    return true;
  }

  bool menu(const core::Value& v) {
    const core::Dict* d = v.dict();
    if (!d) return refuse("a menu is not a dictionary");
    auto m = std::make_unique<NSMenu>(text(*d, "Title"));
    if (!menuItems(*m, d->find("Items"))) return false;
    std::string n = text(*d, "Name");
    // A menu can be found under its Name as well as its Outlet. A view's Menu key is looked up in
    // the same table, so either word works there.
    name(n, m.get());
    name(text(*d, "Outlet"), m.get());
    // The application gets a plain pointer; the menu itself is owned by the output list from the
    // next line on.
    if (n == "MainMenu") NSApp().setMainMenu(m.get());
    m_out.menus.push_back(std::move(m));
    return true;
  }

  // The window joins the output list only after its whole view tree is built. If any view is
  // refused, the local unique_ptr destroys the window.
  bool window(const core::Value& v) {
    const core::Dict* d = v.dict();
    if (!d) return refuse("a window is not a dictionary");
    auto w = std::make_unique<NSWindow>();
    w->setName(text(*d, "Name"));
    w->setTitle(text(*d, "Title"));
    w->setStyle(text(*d, "Style"));
    w->setModality(text(*d, "Modality"));
    ui::Rect r;
    if (!parseFrame(text(*d, "Frame"), &r)) return refuse("window \"" + w->name() + "\" has a bad frame");
    w->setFrame(r);
    ui::WindowLook sizes;
    if (std::string why; !ui::readWindowLook(*d, &sizes, &why))
      return refuse("window \"" + w->name() + "\": " + why);
    w->setWindowLook(sizes);
    name(text(*d, "Outlet"), w.get());
    // Unlike targets, an empty delegate name is not queued, because connect() refuses a delegate
    // that resolves to null.
    if (const std::string del = text(*d, "Delegate"); !del.empty())
      m_delegates.push_back({w.get(), del, "window"});
    if (const core::Value* views = d->find("Views"); views && views->array())
      for (const core::Value& c : *views->array())
        if (!view(c, w->contentView())) return false;
    m_out.windows.push_back(std::move(w));
    return true;
  }

  // Builds one view and, by recursion, its subtree. Settings are applied while the local
  // unique_ptr still owns the view, so a refusal before addSubview() destroys it; after that the
  // parent owns it.
  bool view(const core::Value& v, ui::View& parent) {
    const core::Dict* d = v.dict();
    if (!d) return refuse("a view is not a dictionary");
    std::string kind = text(*d, "Kind"), cls = text(*d, "Class"), outlet = text(*d, "Outlet");
    std::unique_ptr<NSView> view;
    // Class takes precedence over Kind, which is then not consulted at all.
    if (!cls.empty()) {
      std::unique_ptr<NSObject> o = makeObject(cls);
      // The cast is tested before ownership is released. An object that is not a view stays in the
      // first pointer and is destroyed by it, and the refusal reads the same as for a class nobody
      // knows.
      if (auto* asView = dynamic_cast<NSView*>(o.get())) {
        o.release();
        view.reset(asView);
      }
      if (!view) return refuse("view class \"" + cls + "\" is unknown");
    } else {
      view = viewOfKind(kind);
      if (!view) return refuse("view kind \"" + kind + "\" is unknown");
    }
    view->setIdentifier(outlet);
    ui::Rect r;
    if (!parseFrame(text(*d, "Frame"), &r)) return refuse("view \"" + outlet + "\" has a bad frame");
    view->setFrame(r);
    ui::Look look;
    if (std::string why; !ui::readLook(*d, &look, &why)) return refuse("view \"" + outlet + "\": " + why);
    view->setLook(std::move(look));
    // From here to FocusOrder a key acts only when it is present, so a view keeps its class's own
    // setting otherwise. Role, Action and Target below are set in any case, to an empty string
    // when absent.
    if (const core::Value* t = d->find("Title")) view->setTitle(t->stringValue());
    if (const core::Value* x = d->find("Min")) view->setMinValue(x->doubleValue());
    if (const core::Value* x = d->find("Max")) view->setMaxValue(x->doubleValue());
    if (const core::Value* x = d->find("Tag")) view->setTag(static_cast<int>(x->intValue()));
    if (const core::Value* x = d->find("Enabled")) view->setEnabled(x->boolValue());
    if (const core::Value* x = d->find("Hidden")) view->setHidden(x->boolValue());
    if (const core::Value* x = d->find("FocusOrder")) view->setFocusOrder(static_cast<int>(x->intValue()));
    view->setRole(text(*d, "Role"));
    view->setActionName(text(*d, "Action"));
    view->setTargetName(text(*d, "Target"));
    if (auto* field = dynamic_cast<NSTextField*>(view.get())) {
      if (const core::Value* x = d->find("Editable")) field->setEditable(x->boolValue());
      if (const core::Value* f = d->find("Formatter"); f && f->dict()) {
        std::unique_ptr<NSObject> o = makeObject(text(*f->dict(), "Class"));
        auto* formatter = dynamic_cast<NSFormatter*>(o.get());
        if (!formatter) return refuse("field \"" + outlet + "\" names an unknown formatter");
        // Format applies only to number formatters and only when the key exists; for another
        // formatter class it is ignored.
        if (auto* number = dynamic_cast<NSNumberFormatter*>(formatter);
            number && f->dict()->contains("Format"))
          number->setFormat(text(*f->dict(), "Format"));
        // Ownership moves from the NSObject pointer to an NSFormatter one. Without the release
        // both would delete the same formatter.
        o.release();
        field->setFormatter(std::unique_ptr<NSFormatter>(formatter));
      }
    }
    if (auto* textView = dynamic_cast<NSTextView*>(view.get()))
      if (const core::Value* x = d->find("Editable")) textView->setEditable(x->boolValue());
    // Applied after the range, the formatter and the editable flag are in place. A string goes in
    // as text; any other type is read as a number.
    if (const core::Value* x = d->find("Value")) {
      if (x->isString())
        view->setStringValue(*x->string());
      else
        view->setDoubleValue(x->doubleValue());
    }
    if (auto* column = dynamic_cast<NSTableColumn*>(view.get())) {
      column->setColumnIdentifier(text(*d, "Identifier"));
      if (const core::Value* x = d->find("Editable")) column->setEditable(x->boolValue());
      if (const std::string cell = text(*d, "DataCell"); !cell.empty()) {
        std::unique_ptr<NSObject> o = makeObject(cell);
        // The cast is checked while the object is still owned, so a wrong class is destroyed on
        // refusal, and the static cast below then relies on this check.
        if (!dynamic_cast<NSCell*>(o.get()))
          return refuse("column \"" + text(*d, "Identifier") + "\" names an unknown cell");
        column->setDataCell(std::unique_ptr<NSCell>(static_cast<NSCell*>(o.release())));
      }
      if (const std::string key = text(*d, "SortKey"); !key.empty()) {
        // An absent SortAscending means ascending, and an absent selector means "compare:". With
        // only SortKey "name" the column sorts by name, ascending, using "compare:".
        const core::Value* up = d->find("SortAscending");
        const std::string selector = text(*d, "SortSelector");
        column->setSortDescriptorPrototype(
            NSSortDescriptor(key, !up || up->boolValue(), selector.empty() ? "compare:" : selector));
      }
    }
    if (auto* table = dynamic_cast<NSTableView*>(view.get())) {
      table->setDoubleAction(text(*d, "DoubleAction"));
      if (const core::Value* x = d->find("MultipleSelection"))
        table->setAllowsMultipleSelection(x->boolValue());
      if (const core::Value* x = d->find("EmptySelection")) table->setAllowsEmptySelection(x->boolValue());
      // Stored beside the delegates under its own role, since one table may have both a data
      // source and a delegate and connect() must tell them apart.
      if (const std::string ds = text(*d, "DataSource"); !ds.empty())
        m_delegates.push_back({table, ds, "dataSource"});
    }
    if (auto* popup = dynamic_cast<NSPopUpButton*>(view.get())) {
      if (const core::Value* items = d->find("Items"); items && items->array()) {
        for (const core::Value& i : *items->array()) {
          // An entry is either a dictionary with Title, Tag, Action and Target, or a plain title.
          // Only the dictionary form queues a target.
          if (i.dict()) {
            popup->addItemWithTitle(text(*i.dict(), "Title"));
            // The item just added is the last one: after the third addition the count is 3 and the
            // index 2.
            NSMenuItem* item = popup->popUpMenu().itemAt(popup->numberOfItems() - 1);
            if (const core::Value* tag = i.dict()->find("Tag"))
              item->setTag(static_cast<int>(tag->intValue()));
            item->setAction(text(*i.dict(), "Action"));
            m_targets.push_back({item, text(*i.dict(), "Target")});
          } else {
            popup->addItemWithTitle(i.stringValue());
          }
        }
      }
    }
    if (const std::string del = text(*d, "Delegate"); !del.empty())
      m_delegates.push_back({view.get(), del, "delegate"});
    // Only the name is noted here. The menu changes hands in connect(), once the targets of its
    // items have been set.
    if (const core::Value* menuName = d->find("Menu"))
      m_menus.push_back({view.get(), menuName->stringValue()});
    // Only controls have a target to set, so a Target given to another view remains just the name
    // stored above.
    if (dynamic_cast<NSControl*>(view.get())) m_targets.push_back({view.get(), view->targetName()});
    name(outlet, view.get());
    // Taken before the move, because the local pointer is empty once the parent owns the view and
    // the children still need their parent.
    NSView* raw = view.get();
    parent.addSubview(std::move(view));
    if (const core::Value* children = d->find("Views"); children && children->array())
      for (const core::Value& c : *children->array())
        if (!this->view(c, *raw)) return false;
    // Runs after the children have been added, so the layout can see the tab items among them.
    if (auto* tabs = dynamic_cast<NSTabView*>(raw)) tabs->tile();
    return true;
  }

  // The object a connection names: the owner, the first responder (null) or a named object.
  bool resolve(const std::string& n, NSObject** out) {
    // Null with a true result is a valid answer, distinct from an unknown name, which is refused.
    // The three reserved names are tested before the table, so an object whose outlet is
    // "Application" cannot be reached by that name.
    if (n.empty() || n == "First Responder") {
      *out = nullptr;
      return true;
    }
    if (n == "File's Owner") {
      *out = &m_owner;
      return true;
    }
    if (n == "Application") {
      *out = &NSApp();
      return true;
    }
    auto it = m_named.find(n);
    if (it == m_named.end()) return refuse("no object \"" + n + "\" to connect");
    *out = it->second;
    return true;
  }

  // Resolves in turn the targets, the delegates and data sources, the view menus and the owner's
  // outlets. It stops at the first failure, and connections already made stay as they are.
  bool connect() {
    for (auto& [object, targetName] : m_targets) {
      NSObject* target;
      if (!resolve(targetName, &target)) return false;
      if (auto* item = dynamic_cast<NSMenuItem*>(object))
        item->setTarget(target);
      else if (auto* control = dynamic_cast<NSControl*>(object))
        control->setTarget(target);
    }
    for (auto& c : m_delegates) {
      NSObject* target;
      if (!resolve(c.target, &target)) return false;
      bool ok = false;
      // The receiver's class decides which delegate interface the target must implement. A
      // receiver that matches none of the branches leaves ok false, so a Delegate on, say, a
      // slider fails the load instead of being ignored.
      if (auto* w = dynamic_cast<NSWindow*>(c.object)) {
        auto* d = dynamic_cast<NSWindowDelegate*>(target);
        w->setDelegate(d);
        ok = d != nullptr;
      } else if (auto* t = dynamic_cast<NSTableView*>(c.object)) {
        if (c.role == "dataSource") {
          auto* ds = dynamic_cast<NSTableViewDataSource*>(target);
          t->setDataSource(ds);
          ok = ds != nullptr;
          // An outline accepts either interface. A target that implements only the outline one
          // leaves the plain table source null and still passes.
          if (auto* outline = dynamic_cast<NSOutlineView*>(t)) {
            auto* ods = dynamic_cast<NSOutlineViewDataSource*>(target);
            if (ods) outline->setOutlineDataSource(ods);
            ok = ok || ods != nullptr;
          }
        } else {
          auto* d = dynamic_cast<NSTableViewDelegate*>(target);
          t->setDelegate(d);
          ok = d != nullptr;
        }
      } else if (auto* tabs = dynamic_cast<NSTabView*>(c.object)) {
        auto* d = dynamic_cast<NSTabViewDelegate*>(target);
        tabs->setDelegate(d);
        ok = d != nullptr;
      } else if (auto* f = dynamic_cast<NSTextField*>(c.object)) {
        auto* d = dynamic_cast<NSTextFieldDelegate*>(target);
        f->setDelegate(d);
        ok = d != nullptr;
      }
      if (!ok) return refuse("\"" + c.target + "\" cannot be the " + c.role + " it is connected as");
    }
    for (auto& [view, menuName] : m_menus) {
      auto it = m_named.find(menuName);
      if (it == m_named.end() || !dynamic_cast<NSMenu*>(it->second))
        return refuse("no menu \"" + menuName + "\"");
      // The view takes over the menu from the loaded objects.
      for (auto& m : m_out.menus)
        if (m.get() == it->second) dynamic_cast<NSView*>(view)->setMenu(std::move(m));
      // Moving a menu out leaves a null entry in the list; it is removed so that holders of the
      // output find only real menus.
      std::erase(m_out.menus, nullptr);
    }
    // The check runs both ways but not equally. A named object without a matching outlet is fine,
    // while a registered outlet without an object fails: an owner with "table" and "okButton" and
    // a file naming only "table" is refused for "okButton".
    for (const auto& [n, object] : m_named) {
      if (!m_owner.hasOutlet(n)) continue;
      if (!m_owner.connectOutlet(n, object)) return refuse("outlet \"" + n + "\" is of another type");
      m_connected.insert(n);
    }
    for (const std::string& n : m_owner.outletNames())
      if (!m_connected.count(n)) return refuse("outlet \"" + n + "\" is not in the file");
    return true;
  }

  // A delegate or data source still to be resolved. The role picks the branch in connect() and
  // also appears in the refusal message.
  struct Connection {
    NSObject* object;
    std::string target, role;
  };

  std::string m_file, m_why;
  NibOwner& m_owner;
  LoadedObjects& m_out;
  // Plain pointers, owned by the output lists, their menus or their parent views. They are used
  // only during the load.
  std::map<std::string, NSObject*> m_named;
  std::vector<std::pair<NSObject*, std::string>> m_targets;
  std::vector<Connection> m_delegates;
  std::vector<std::pair<ui::View*, std::string>> m_menus;
  std::set<std::string> m_connected;
};

}  // namespace

// A second registration under the same name replaces the first, and makeObject() sees the new
// factory at once.
void registerClass(const std::string& name, ObjectFactory f) { registry()[name] = std::move(f); }

ScopedClassRegistration::ScopedClassRegistration(std::string name, ObjectFactory f)
    : m_name(std::move(name)) {
  // The earlier factory is saved before the slot is overwritten. The member is used because the
  // parameter has already been moved from.
  auto it = registry().find(m_name);
  if (it != registry().end()) m_previous = std::move(it->second);
  registry()[m_name] = std::move(f);
}

// Scopes on the same name must end in reverse order. If A and then B register "X", ending B
// restores A's factory and ending A restores what was there before; ending A first would take B's
// factory out early.
ScopedClassRegistration::~ScopedClassRegistration() {
  if (m_previous)
    registry()[m_name] = std::move(m_previous);
  else
    registry().erase(m_name);
}

// Registered factories come first, so an application can replace a built-in under the same name.
// The kind words serve as class names too: "slider" works without registration.
std::unique_ptr<NSObject> makeObject(const std::string& className) {
  auto it = registry().find(className);
  if (it != registry().end()) return it->second();
  if (className == "NSNumberFormatter") return std::make_unique<NSNumberFormatter>();
  if (className == "NSWindow") return nullptr;
  std::string kind = className;
  if (auto v = viewOfKind(kind)) return v;
  return nullptr;
}

bool NibOwner::connectOutlet(const std::string& name, NSObject* object) {
  auto it = m_outlets.find(name);
  // The missing-name test must come first, since the setter may be called only through a valid
  // iterator. The setter also clears the slot when the type does not fit.
  return it != m_outlets.end() && it->second(object);
}

std::vector<std::string> NibOwner::outletNames() const {
  std::vector<std::string> out;
  for (const auto& [n, f] : m_outlets) out.push_back(n);
  return out;
}

// The Loader is a temporary, so its name tables vanish with the call. On failure the output may
// already hold what was built before the refusal, and clearing it is up to the caller.
bool loadNibFromValue(const core::Value& file, const std::string& name, NibOwner& owner, LoadedObjects& out,
                      std::string* error) {
  return Loader(name, owner, out).load(file, error);
}

bool loadNib(const std::string& name, NibOwner& owner, LoadedObjects& out, std::string* error) {
  // The shared pointer is held here so the bundle stays alive while the load works with a
  // reference to it.
  std::shared_ptr<core::Bundle> bundle = core::Bundle::main();
  if (!bundle) {
    if (error) *error = "interface \"" + name + "\" is not among the bundle's resources";
    return false;
  }
  return loadNibFromBundle(*bundle, name, owner, out, error);
}

bool loadNibFromBundle(const core::Bundle& b, const std::string& name, NibOwner& owner, LoadedObjects& out,
                       std::string* error) {
  const core::Bundle* bundle = &b;
  std::optional<std::string> path = bundle->pathForResource(name, "ui");
  if (!path) {
    if (error) *error = "interface \"" + name + "\" is not among the bundle's resources";
    return false;
  }
  std::string why;
  std::optional<core::Value> file = core::readPropertyList(*path, &why);
  // The images the file names are the bundle's resources.
  render::addImageFolder(bundle->resourcePath());
  // Checked after the image folder is added, so that folder is registered even when the file could
  // not be read.
  if (!file) {
    if (error) *error = "interface \"" + name + "\": " + why;
    return false;
  }
  return loadNibFromValue(*file, name, owner, out, error);
}

}  // namespace appkit
