// Windows: interface files, making and disposing windows, showing, activation, modality and focus.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>

#include "carbon/Carbon.h"
#include "carbon/CarbonDrawing.h"
#include "carbon/CarbonInternal.h"
#include "core/bundle.h"
#include "core/plist.h"
#include "render/Render.h"
#include "ui/Engine.h"

using carbon::CarbonControl;
using carbon::CarbonWindow;
using namespace carbon::detail;

// Holds the whole parsed file, so several windows can be made from one reference without reading
// it again. CreateNibReferenceWithCFBundle has checked that the file is a dictionary, and
// CreateWindowFromNib relies on that.
struct OpaqueIBNibRef {
  core::Value file;
  std::string name;
};

namespace {

// References live for the process, so that a stale one is safe to pass.
std::deque<std::unique_ptr<OpaqueWindowPtr>> g_windowRefs;
// The active window among those that are not floating, or null. Floating windows carry their own
// active flag and do not appear here, so they can be active beside it.
WindowRef g_active = nullptr;

// The window's built-in behaviour, installed as the standard handler of its event target by
// newWindowRef. noErr claims the event; eventNotHandledErr leaves it to others. Several branches
// can dispose of the window, so its reference has to be checked again after events have been sent.
OSStatus windowStandard(WindowRef ref, EventRef e) {
  CarbonWindow* w = live(ref);
  if (!w) return eventNotHandledErr;
  UInt32 cls = GetEventClass(e), kind = GetEventKind(e);
  if (cls == kEventClassWindow && kind == kEventWindowClose) return DisposeWindow(ref);
  if (cls == kEventClassWindow && kind == kEventWindowGetClickActivation) {
    ClickActivationResult r = kActivateAndIgnoreClick;
    SetEventParameter(e, kEventParamClickActivation, typeClickActivationResult, sizeof r, &r);
    return noErr;
  }
  if (cls == kEventClassKeyboard && (kind == kEventRawKeyDown || kind == kEventRawKeyRepeat))
    return windowKey(ref, e);
  if (cls == kEventClassMouse && kind == kEventMouseDown && !w->isAlert) {
    HIPoint p;
    if (GetEventParameter(e, kEventParamWindowMouseLocation, typeHIPoint, nullptr, sizeof p, nullptr, &p) !=
        noErr)
      return eventNotHandledErr;
    // A press in an inactive window first asks, by an event, what the click should do. The default
    // answer above activates the window and swallows the click.
    if (!w->active) {
      ClickActivationResult r = kActivateAndIgnoreClick;
      sendSimple(kEventClassWindow, kEventWindowGetClickActivation, &ref->target, {}, [&](EventRef q) {
        GetEventParameter(q, kEventParamClickActivation, typeClickActivationResult, nullptr, sizeof r,
                          nullptr, &r);
      });
      // A handler of that question may have disposed of the window; the press then counts as
      // handled, and w must not be used again.
      if (!live(ref)) return noErr;
      // The answers split in two steps: the first test decides whether the window is selected, the
      // second whether the press ends here. Activate-and-handle passes the first and not the
      // second, so the press goes on to the control in the window just selected.
      if (r == kActivateAndIgnoreClick || r == kActivateAndHandleClick) SelectWindow(ref);
      if (r == kActivateAndIgnoreClick || r == kDoNotActivateAndIgnoreClick) return noErr;
    }
    CarbonControl* c = controlAt(w->contentView(), p.x, p.y);
    if (!c) return eventNotHandledErr;
    // Focus moves before the press is tracked, so the control already has it while it handles the
    // click.
    if (c->acceptsFirstResponder()) w->makeFirstResponder(c);
    // Modifiers start at none and clicks at one, because the results of the two reads are not
    // checked.
    UInt32 modifiers = 0;
    GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    UInt32 clicks = 1;
    GetEventParameter(e, kEventParamClickCount, typeUInt32, nullptr, sizeof clicks, nullptr, &clicks);
    if (trackPress(c, p, static_cast<EventModifiers>(modifiers), static_cast<int>(clicks))) return noErr;
    // Reached when trackPress did not take the press. The control's kind picks the part reported
    // as pushed, with the button part for kinds not named here.
    return pushControl(c, c->kind() == "checkbox" ? kControlCheckBoxPart
                          : c->kind() == "radio"  ? kControlRadioButtonPart
                          : c->isEdit()           ? kControlEditTextPart
                                                  : kControlButtonPart);
  }
  return eventNotHandledErr;
}

WindowRef newWindowRef(CarbonWindow* w) {
  // The drawing side's end-of-pass hook is in place before the window's first pass (made with the
  // first window, not at load, so that a library that never shows one starts and unloads clean).
  carbon::DrawPassNumber();
  carbon::registerPainters();
  // The references are held through pointers, so the address handed out stays the same while the
  // list grows.
  g_windowRefs.push_back(std::make_unique<OpaqueWindowPtr>());
  WindowRef ref = g_windowRefs.back().get();
  ref->window = w;
  w->ref = ref;
  // The handler captures the reference, not the window object: the reference outlives the window,
  // and windowStandard looks the window up anew each time.
  ref->target.standard = [ref](EventRef e) { return windowStandard(ref, e); };
  ref->target.parent = [] { return GetApplicationEventTarget(); };
  ref->port.window = ref;
  return ref;
}

// A text that is not exactly four characters long gives 0, so a control without a Command entry
// gets command 0. The fifth element is there to match FOUR's parameter type.
UInt32 fourOf(const std::string& s) {
  if (s.size() != 4) return 0;
  char sig[5] = {s[0], s[1], s[2], s[3], 0};
  return FOUR(sig);
}

// A missing key and an empty text look the same to the callers, which then fall back to their
// defaults.
std::string text(const core::Dict& d, const char* key) {
  const core::Value* v = d.find(key);
  return v ? v->stringValue() : std::string();
}

// An empty text succeeds and leaves the rectangle as it was. Otherwise four numbers are required:
// "10 20 300" yields three and fails, having already written x, y and width.
bool parseFrame(const std::string& s, ui::Rect* r) {
  return s.empty() || std::sscanf(s.c_str(), "%lf %lf %lf %lf", &r->x, &r->y, &r->width, &r->height) == 4;
}

// Builds one control and, by recursion, the views inside it. The first failure returns false
// through all levels; CreateWindowFromNib then disposes of the whole window instead of keeping
// part of it.
bool buildControl(const core::Value& v, ui::View& parent, WindowRef owner) {
  const core::Dict* d = v.dict();
  if (!d) return false;
  auto c = std::make_unique<CarbonControl>(text(*d, "Kind").empty() ? "view" : text(*d, "Kind"));
  adopt(c.get(), owner);
  c->setIdentifier(text(*d, "ControlID"));
  ui::Rect r;
  if (!parseFrame(text(*d, "Frame"), &r)) return false;
  c->setFrame(r);
  ui::Look look;
  if (!ui::readLook(*d, &look, nullptr)) return false;
  c->setLook(std::move(look));
  if (const core::Value* x = d->find("Title")) c->setTitle(x->stringValue());
  if (const core::Value* x = d->find("Min")) c->setMinValue(x->doubleValue());
  if (const core::Value* x = d->find("Max")) c->setMaxValue(x->doubleValue());
  if (const core::Value* x = d->find("Enabled")) c->setEnabled(x->boolValue());
  if (const core::Value* x = d->find("Hidden")) c->setHidden(x->boolValue());
  if (const core::Value* x = d->find("FocusOrder")) c->setFocusOrder(static_cast<int>(x->intValue()));
  // Set after Min and Max, so that the value meets the control's final range. A string entry is
  // stored as text, other kinds as a number.
  if (const core::Value* x = d->find("Value")) {
    if (x->isString())
      c->setStringValue(*x->string());
    else
      c->setDoubleValue(x->doubleValue());
  }
  c->setRole(text(*d, "Role"));
  c->command = fourOf(text(*d, "Command"));
  // Ownership moves to the parent on the next line and leaves c empty; the plain pointer is what
  // the children and the final configuration use.
  CarbonControl* raw = c.get();
  parent.addSubview(std::move(c));
  if (const core::Value* children = d->find("Views"); children && children->array())
    for (const core::Value& child : *children->array())
      if (!buildControl(child, *raw, owner)) return false;
  // Runs after the children are in place, so it can find the complete subtree.
  configureFromFile(raw, *d);
  return true;
}

// An absent or unknown class name makes a document window.
WindowClass classOf(const std::string& s) {
  if (s == "movableModal") return kMovableModalWindowClass;
  if (s == "floating") return kFloatingWindowClass;
  if (s == "alert") return kMovableAlertWindowClass;
  return kDocumentWindowClass;
}

// Must run before g_active is given its new value, as it finds the old window there. The call back
// into ActivateWindow passes false and so does not come here again.
void deactivateOthers(WindowRef keep) {
  if (g_active && g_active != keep && live(g_active)) ActivateWindow(g_active, false);
}

}  // namespace

namespace carbon::detail {
// A disposed window's reference stays allocated with a null window, so this answers null for a
// stale reference as well as for a null one. It is the check to repeat after sending an event.
CarbonWindow* live(WindowRef w) { return w ? w->window : nullptr; }
}  // namespace carbon::detail

namespace carbon {

CarbonWindow* WindowOf(WindowRef w) { return live(w); }
WindowRef WindowRefOf(ui::Window* w) {
  auto* c = dynamic_cast<CarbonWindow*>(w);
  return c ? c->ref : nullptr;
}
// Content views are not CarbonControls, so a view with no superview is answered with its window's
// root reference; other foreign views give null.
ControlRef ControlRefOf(const ui::View* v) {
  if (auto* c = dynamic_cast<const CarbonControl*>(v)) return c->ref;
  if (v && !v->superview())
    if (auto* w = dynamic_cast<CarbonWindow*>(v->window())) return RootViewOf(w->ref);
  return nullptr;
}
// The reverse of ControlRefOf: a reference without a control stands for the window's content view.
ui::View* ViewOf(ControlRef c) {
  if (!c || !c->owner || !c->owner->window) return nullptr;
  return c->control ? static_cast<ui::View*>(c->control) : &c->owner->window->contentView();
}
// The root reference is made on first request and kept with the window's reference, so later calls
// return the same one. Its events pass on to the window while that lives.
ControlRef RootViewOf(WindowRef w) {
  if (!live(w)) return nullptr;
  if (!w->root) {
    w->root = newControlRef();
    w->root->owner = w;
    w->root->target.parent = [w] { return w->window ? &w->target : nullptr; };
  }
  return w->root;
}

// Takes content coordinates. The position is noted before the press, so that a handler calling
// GetMouse or TrackMouseLocation sees it. A press may dispose of the window, in which case no
// release is sent; the result is that of the press.
OSStatus ClickAt(WindowRef w, double x, double y, EventModifiers modifiers) {
  if (!live(w)) return errInvalidWindowRef;
  HIPoint p{x, y};
  noteMouse(w, p);
  OSStatus r = sendMouse(kEventMouseDown, w, p, modifiers, 1);
  if (live(w)) sendMouse(kEventMouseUp, w, p, modifiers, 1);
  return r;
}

}  // namespace carbon

// ---- windows ----

OSStatus CreateNibReferenceWithCFBundle(const core::Bundle& bundle, const std::string& name, IBNibRef* out) {
  if (!out) return paramErr;
  // The image folder is added before the path is tested, so the bundle's images become available
  // even when the interface file is missing.
  std::optional<std::string> path = bundle.pathForResource(name, "ui");
  // The images the file names are the bundle's resources.
  render::addImageFolder(bundle.resourcePath());
  if (!path) return errNibNotFound;
  std::optional<core::Value> file = core::readPropertyList(*path);
  // A file that cannot be read and one whose top level is not a dictionary are answered alike.
  if (!file || !file->dict()) return errNibNotFound;
  *out = new OpaqueIBNibRef{std::move(*file), name};
  return noErr;
}

OSStatus CreateNibReference(const std::string& name, IBNibRef* out) {
  std::shared_ptr<core::Bundle> main = core::Bundle::main();
  if (!main) return errNibNotFound;
  return CreateNibReferenceWithCFBundle(*main, name, out);
}

void DisposeNibReference(IBNibRef nib) { delete nib; }

// Makes the first window entry with the given name. out is written on success alone, and the
// window is not shown.
OSStatus CreateWindowFromNib(IBNibRef nib, const std::string& windowName, WindowRef* out) {
  if (!nib || !out) return paramErr;
  const core::Value* windows = nib->file.dict()->find("Windows");
  if (!windows || !windows->array()) return errWindowNotFound;
  for (const core::Value& v : *windows->array()) {
    const core::Dict* d = v.dict();
    if (!d || text(*d, "Name") != windowName) continue;
    auto* w = new CarbonWindow;
    // The reference comes before the contents because each control is tied to its owner as it is
    // built.
    WindowRef ref = newWindowRef(w);
    w->setName(windowName);
    w->setTitle(text(*d, "Title"));
    w->setStyle(text(*d, "Style"));
    w->cls = classOf(text(*d, "Class"));
    std::string modality = text(*d, "Modality");
    w->modality = modality == "application" ? kWindowModalityAppModal
                  : modality == "window"    ? kWindowModalityWindowModal
                                            : kWindowModalityNone;
    // Other texts, or none, leave the scope the window was constructed with.
    if (text(*d, "ActivationScope") == "independent") w->scope = kWindowActivationScopeIndependent;
    if (text(*d, "ActivationScope") == "none") w->scope = kWindowActivationScopeNone;
    ui::Rect r;
    // ok gathers failures instead of returning at once, so that a bad frame, look or control ends
    // in the same cleanup below.
    bool ok = parseFrame(text(*d, "Frame"), &r);
    w->setFrame(r);
    ui::WindowLook sizes;
    ok = ok && ui::readWindowLook(*d, &sizes, nullptr);
    w->setWindowLook(sizes);
    if (const core::Value* views = d->find("Views"); ok && views && views->array())
      for (const core::Value& c : *views->array())
        if (!(ok = buildControl(c, w->contentView(), ref))) break;
    if (!ok) {
      // The reference has been handed to the controls by now, so the unfinished window goes
      // through the normal disposal, dispose event included. Later entries of the same name are
      // not tried.
      DisposeWindow(ref);
      return errWindowNotFound;
    }
    *out = ref;
    return noErr;
  }
  return errWindowNotFound;
}

// The window starts at the origin, empty and not shown; the caller places and shows it.
OSStatus CreateNewWindow(WindowClass cls, double width, double height, WindowRef* out) {
  if (!out) return paramErr;
  auto* w = new CarbonWindow;
  w->cls = cls;
  w->setFrame({0, 0, width, height});
  *out = newWindowRef(w);
  return noErr;
}

bool IsValidWindowPtr(WindowRef w) { return live(w) != nullptr; }

// The order matters: handlers of the dispose event still see a live window, then activation and a
// modal loop on it are ended, and just then is the reference cut off.
OSStatus DisposeWindow(WindowRef w) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
  // A handler of the dispose event that disposes again (an owner deleting its window object) finds
  // the disposal under way: the event goes out once.
  if (win->disposing) return noErr;
  win->disposing = true;
  sendSimple(kEventClassWindow, kEventWindowDispose, &w->target);
  if (g_active == w) g_active = nullptr;
  if (ui::ModalSession* s = ui::engine().currentSession(); s && s->window == win) ui::engine().stopModal();
  win->orderOut();
  // From here live() answers null for this reference, while the reference itself stays readable.
  w->window = nullptr;
  w->target.dead = true;
  // Not deleted on the spot, because disposal can start inside one of the window's own events:
  // windowStandard calls it for a close, with the window's pointer still on the stack.
  deleteAfterDispatch(win);
  return noErr;
}

// An unchanged state returns without an event. If A is active and B is activated, B's flag is set,
// A gets its deactivated event, g_active becomes B, and B gets its activated event last.
OSStatus ActivateWindow(WindowRef w, bool activate) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
  if (win->active == activate) return noErr;
  win->active = activate;
  if (activate && win->cls != kFloatingWindowClass) {
    deactivateOthers(w);
    g_active = w;
  } else if (!activate && g_active == w) {
    g_active = nullptr;
  }
  sendSimple(kEventClassWindow, activate ? kEventWindowActivated : kEventWindowDeactivated, &w->target);
  return noErr;
}

bool IsWindowActive(WindowRef w) {
  CarbonWindow* win = live(w);
  return win && win->active;
}

OSStatus ShowWindow(WindowRef w) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
  // Read before the window is ordered front, since doing so may itself choose a first responder;
  // that choice is undone, while a focus set earlier stays.
  bool hadFocus = win->firstResponder() != nullptr;
  win->makeKeyAndOrderFront();
  if (!hadFocus) win->makeFirstResponder(nullptr);  // focus moves only when asked, as Carbon has it
  if (win->cls != kFloatingWindowClass) ActivateWindow(w, true);
  return noErr;
}

// No other window is activated in its place; that is left to the caller.
OSStatus HideWindow(WindowRef w) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
  win->orderOut();
  if (win->active) ActivateWindow(w, false);
  return noErr;
}

bool IsWindowVisible(WindowRef w) {
  CarbonWindow* win = live(w);
  return win && win->isVisible();
}

// A hidden window is made active but not key. Floating windows are activated here too, unlike in
// ShowWindow.
OSStatus SelectWindow(WindowRef w) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
  if (win->isVisible()) ui::engine().setKeyWindow(win);
  return ActivateWindow(w, true);
}

OSStatus BringToFront(WindowRef w) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
  ui::engine().bringToFront(win);
  return noErr;
}

// Walks the engine's list from its end, where the front window is. Windows that are not Carbon
// ones are passed over, as are hidden and floating ones.
WindowRef FrontNonFloatingWindow() {
  const auto& all = ui::engine().windows();
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (auto* c = dynamic_cast<CarbonWindow*>(*it); c && c->isVisible() && c->cls != kFloatingWindowClass)
      return c->ref;
  return nullptr;
}

WindowClass GetWindowClass(WindowRef w) {
  CarbonWindow* win = live(w);
  return win ? win->cls : 0;
}

OSStatus GetWindowActivationScope(WindowRef w, WindowActivationScope* out) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
  if (!out) return paramErr;
  *out = win->scope;
  return noErr;
}

OSStatus SetWindowActivationScope(WindowRef w, WindowActivationScope scope) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
  win->scope = scope;
  return noErr;
}

// Just records the modality; the modal loop itself is started by RunAppModalLoopForWindow. The
// last parameter is ignored.
OSStatus SetWindowModality(WindowRef w, WindowModality modality, WindowRef) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
  win->modality = modality;
  return noErr;
}

OSStatus GetWindowModality(WindowRef w, WindowModality* out) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
  if (!out) return paramErr;
  *out = win->modality;
  return noErr;
}

OSStatus SetWindowTitleWithCFString(WindowRef w, const std::string& title) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
  win->setTitle(title);
  return noErr;
}

// A request, not a disposal: if the event reaches windowStandard the window is disposed of, so the
// caller must expect w to be dead on return.
OSStatus SendWindowCloseEvent(WindowRef w) {
  if (!live(w)) return errInvalidWindowRef;
  return sendSimple(kEventClassWindow, kEventWindowClose, &w->target);
}

OSStatus SendWindowBoundsChanged(WindowRef w, UInt32 attributes) {
  if (!live(w)) return errInvalidWindowRef;
  return sendSimple(kEventClassWindow, kEventWindowBoundsChanged, &w->target, [&](EventRef e) {
    SetEventParameter(e, kEventParamAttributes, typeUInt32, sizeof attributes, &attributes);
  });
}

// win is not used after the loop, since a handler may have disposed of the window meanwhile;
// DisposeWindow stops the loop in that case.
OSStatus RunAppModalLoopForWindow(WindowRef w) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
  ui::engine().runModalForWindow(win);
  return noErr;
}

OSStatus QuitAppModalLoopForWindow(WindowRef w) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
  // Acts on the innermost session alone. For a window whose session is not the current one nothing
  // stops, yet the result is still noErr.
  if (ui::ModalSession* s = ui::engine().currentSession(); s && s->window == win) ui::engine().stopModal();
  return noErr;
}

OSStatus AdvanceKeyboardFocus(WindowRef w) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
  win->selectNextKeyView(false);
  return noErr;
}

OSStatus ReverseKeyboardFocus(WindowRef w) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
  win->selectNextKeyView(true);
  return noErr;
}

// The part serves just to tell clearing from setting: kControlNoPart or a null control removes the
// focus. A control must be live and belong to this window; one that refuses the focus gives
// errDataNotSupported.
OSStatus SetKeyboardFocus(WindowRef w, ControlRef c, ControlPartCode part) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
  if (part == kControlNoPart || !c) return win->makeFirstResponder(nullptr) ? noErr : paramErr;
  CarbonControl* control = live(c);
  if (!control || c->owner != w) return errUnknownControl;
  return win->makeFirstResponder(control) ? noErr : errDataNotSupported;
}

OSStatus GetKeyboardFocus(WindowRef w, ControlRef* out) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
  if (!out) return paramErr;
  // With no focus, or with it on a view that is not a control, out becomes null and the result is
  // still noErr.
  auto* c = dynamic_cast<CarbonControl*>(win->firstResponder());
  *out = c ? c->ref : nullptr;
  return noErr;
}
