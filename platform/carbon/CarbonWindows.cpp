// The Carbon façade: events and handler stacks, windows and controls, timers, alerts, interface files.
#include "carbon/Carbon.h"
#include "carbon/CarbonDrawing.h"
#include "carbon/CarbonInternal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "core/bundle.h"
#include "core/plist.h"
#include "core/runloop.h"
#include "ui/Engine.h"

using carbon::CarbonControl;
using carbon::CarbonWindow;
using namespace carbon::detail;

struct OpaqueEventHandlerCallRef {
  struct Entry {
    std::shared_ptr<OpaqueEventHandlerRef> handler;  // null: the target's standard handler
    OpaqueEventTargetRef* target;
  };
  std::vector<Entry> chain;
  size_t next = 0;
};

struct OpaqueEventLoopTimerRef {
  EventLoopTimerUPP proc = nullptr;
  void* user = nullptr;
  double interval = 0;
  core::RunLoop::TimerId id = 0;
};

struct OpaqueIBNibRef {
  core::Value file;
  std::string name;
};

namespace {

// References live for the process, so that a stale one is safe to pass.
std::deque<std::unique_ptr<OpaqueWindowPtr>> g_windowRefs;
std::deque<std::unique_ptr<OpaqueControlRef>> g_controlRefs;
OpaqueEventTargetRef g_application;
int g_dispatchDepth = 0;
std::vector<CarbonWindow*> g_pendingDeletes;
std::set<MenuCommand> g_enabledCommands;
WindowRef g_active = nullptr;

void finishPendingDeletes() {
  if (g_dispatchDepth > 0) return;
  std::vector<CarbonWindow*> doomed;
  doomed.swap(g_pendingDeletes);
  for (CarbonWindow* w : doomed) delete w;
}

// A click the control takes: its own value change, then the hit, then its command.
OSStatus pushControl(CarbonControl* c, ControlPartCode part) {
  if (!c->isReachable()) return eventNotHandledErr;
  const std::string& k = c->kind();
  if (k == "checkbox") c->setDoubleValue(c->doubleValue() != 0 ? 0 : 1);
  if (k == "radio") {
    for (auto& sibling : c->superview()->subviews())
      if (sibling.get() != c && sibling->kind() == "radio") sibling->setDoubleValue(0);
    c->setDoubleValue(1);
  }
  if (k == "bevel" && c->behavior == "toggle") c->setDoubleValue(c->doubleValue() != 0 ? 0 : 1);
  if (k == "bevel" && c->behavior == "sticky") c->setDoubleValue(1);
  return sendHitAndCommand(c, part);
}

}  // namespace

namespace carbon::detail {

CarbonWindow* live(WindowRef w) { return w ? w->window : nullptr; }
CarbonControl* live(ControlRef c) { return c && c->owner && c->owner->window ? c->control : nullptr; }

OSStatus sendSimple(UInt32 cls, UInt32 kind, EventTargetRef target, const std::function<void(EventRef)>& fill,
                    const std::function<void(EventRef)>& read) {
  EventRef e = nullptr;
  CreateEvent(nullptr, cls, kind, 0, 0, &e);
  if (fill) fill(e);
  OSStatus r = SendEventToEventTarget(e, target);
  if (read) read(e);
  ReleaseEvent(e);
  return r;
}

OSStatus sendHitAndCommand(CarbonControl* c, ControlPartCode part, UInt32 command,
                           const HICommandExtended* fromMenu) {
  if (!c->isReachable()) return eventNotHandledErr;
  ControlRef ref = c->ref;
  WindowRef owner = ref->owner;
  sendSimple(kEventClassControl, kEventControlHit, &ref->target, [&](EventRef e) {
    SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof ref, &ref);
    SetEventParameter(e, kEventParamControlPart, typeControlPartCode, sizeof part, &part);
  });
  // The hit's handlers may have disposed the window or the control.
  if (!live(ref) || !owner->window) return noErr;
  HICommandExtended cmd;
  if (fromMenu) {
    cmd = *fromMenu;
  } else {
    cmd.attributes = kHICommandFromControl;
    cmd.commandID = command ? command : c->command;
    cmd.source.control = ref;
  }
  if (cmd.commandID)
    sendSimple(kEventClassCommand, kEventCommandProcess, &ref->target, [&](EventRef e) {
      SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof cmd, &cmd);
    });
  return noErr;
}

CarbonControl* controlAt(ui::View& v, double x, double y) {
  if (v.isHidden()) return nullptr;
  for (auto it = v.subviews().rbegin(); it != v.subviews().rend(); ++it)
    if (CarbonControl* c = controlAt(**it, x, y)) return c;
  auto* c = dynamic_cast<CarbonControl*>(&v);
  ui::Rect f = v.frame();
  if (c && x >= f.x && x < f.x + f.width && y >= f.y && y < f.y + f.height) return c;
  return nullptr;
}

}  // namespace carbon::detail

namespace {

// The edit field's own handling of one key: insertion at the selection, deletion, caret moves.
void editKey(CarbonControl* c, const std::string& ch, unsigned char code) {
  std::string text = c->stringValue();
  size_t a = std::min<size_t>(static_cast<size_t>(std::max<int>(c->selection.selStart, 0)), text.size());
  size_t b = std::min<size_t>(static_cast<size_t>(std::max<int>(c->selection.selEnd, 0)), text.size());
  if (b < a) std::swap(a, b);
  switch (code) {
    case 8:
      if (a == b && a > 0) --a;
      text.erase(a, b - a);
      b = a;
      break;
    case 127:
      if (a == b && b < text.size()) ++b;
      text.erase(a, b - a);
      b = a;
      break;
    case 28:
      a = b = a > 0 ? a - 1 : 0;
      break;
    case 29:
      a = b = std::min(b + 1, text.size());
      break;
    case 1:
      a = b = 0;
      break;
    case 4:
      a = b = text.size();
      break;
    case 30:
    case 31:
      break;
    default:
      text.replace(a, b - a, ch);
      a = b = a + ch.size();
  }
  c->setStringValue(text);
  // Offsets are 16-bit: a caret further on stays at the last one they name.
  auto offset = [](size_t v) { return static_cast<SInt16>(std::min<size_t>(v, 0x7FFF)); };
  c->selection = {offset(a), offset(b)};
  editChanged(c);
}

// The key chain of a window: Tab moves focus, Return and Enter press the default button, Escape the
// cancel button; any other key goes to the focused field through its key filter.
OSStatus windowKey(WindowRef ref, EventRef e) {
  CarbonWindow* w = live(ref);
  std::string ch(8, '\0');
  UInt32 size = 0;
  if (GetEventParameter(e, kEventParamKeyUnicodes, typeUTF8Text, nullptr, 8, &size, ch.data()) != noErr) {
    char c = 0;
    if (GetEventParameter(e, kEventParamKeyMacCharCodes, typeChar, nullptr, 1, nullptr, &c) != noErr)
      return eventNotHandledErr;
    ch.assign(1, c);
  } else {
    ch.resize(size);
  }
  UInt32 modifiers = 0;
  GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, 4, nullptr, &modifiers);
  unsigned char code = ch.size() == 1 ? static_cast<unsigned char>(ch[0]) : 0;
  if (code == 9) return (modifiers & shiftKey) ? ReverseKeyboardFocus(ref) : AdvanceKeyboardFocus(ref);
  if (code == 13 || code == 3 || code == 27) {
    ui::View* b = w->buttonWithRole(code == 27 ? "cancel" : "default");
    auto* c = dynamic_cast<CarbonControl*>(b);
    return c ? pushControl(c, kControlButtonPart) : eventNotHandledErr;
  }
  auto* field = dynamic_cast<CarbonControl*>(w->firstResponder());
  if (field && field->browser) return browserKey(field, code, static_cast<EventModifiers>(modifiers));
  if (!field || !field->isEdit()) return eventNotHandledErr;
  // Command keys are shortcuts, never text.
  if (modifiers & cmdKey) return eventNotHandledErr;
  if (field->filter) {
    UInt32 virtualKey = 0;
    GetEventParameter(e, kEventParamKeyCode, typeUInt32, nullptr, sizeof virtualKey, nullptr, &virtualKey);
    SInt16 keyCode = static_cast<SInt16>(virtualKey), charCode = static_cast<SInt16>(code);
    EventModifiers mods = static_cast<EventModifiers>(modifiers);
    if (field->filter(field->ref, &keyCode, &charCode, &mods) == kControlKeyFilterBlockKey) return noErr;
    // A filter may hand on another character in place of the typed one.
    if (code && charCode != code && charCode > 0 && charCode < 0x80) {
      code = static_cast<unsigned char>(charCode);
      ch.assign(1, static_cast<char>(charCode));
    }
  }
  editKey(field, ch, code);
  return noErr;
}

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
    if (!w->active) {
      ClickActivationResult r = kActivateAndIgnoreClick;
      sendSimple(kEventClassWindow, kEventWindowGetClickActivation, &ref->target, {}, [&](EventRef q) {
        GetEventParameter(q, kEventParamClickActivation, typeClickActivationResult, nullptr, sizeof r,
                          nullptr, &r);
      });
      if (!live(ref)) return noErr;
      if (r == kActivateAndIgnoreClick || r == kActivateAndHandleClick) SelectWindow(ref);
      if (r == kActivateAndIgnoreClick || r == kDoNotActivateAndIgnoreClick) return noErr;
    }
    CarbonControl* c = controlAt(w->contentView(), p.x, p.y);
    if (!c) return eventNotHandledErr;
    if (c->acceptsFirstResponder()) w->makeFirstResponder(c);
    UInt32 modifiers = 0;
    GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    if (trackPress(c, p, static_cast<EventModifiers>(modifiers))) return noErr;
    return pushControl(c, c->kind() == "checkbox" ? kControlCheckBoxPart
                          : c->kind() == "radio"  ? kControlRadioButtonPart
                          : c->isEdit()           ? kControlEditTextPart
                                                  : kControlButtonPart);
  }
  return eventNotHandledErr;
}

void appendChain(OpaqueEventHandlerCallRef& call, OpaqueEventTargetRef* t, UInt32 cls, UInt32 kind) {
  for (; t; t = t->parent ? t->parent() : nullptr) {
    for (auto it = t->handlers.rbegin(); it != t->handlers.rend(); ++it)
      if ((*it)->wants(cls, kind)) call.chain.push_back({*it, t});
    if (t->standard) call.chain.push_back({nullptr, t});
  }
}

OSStatus runFrom(OpaqueEventHandlerCallRef* call, EventRef e) {
  while (call->next < call->chain.size()) {
    OpaqueEventHandlerCallRef::Entry entry = call->chain[call->next++];
    size_t mark = call->next;
    OSStatus r;
    if (entry.handler) {
      if (entry.handler->removed) continue;
      r = entry.handler->proc(call, e, entry.handler->user);
    } else {
      if (entry.target->dead) continue;
      r = entry.target->standard(e);
    }
    if (r != eventNotHandledErr || call->next != mark) return r;
  }
  return eventNotHandledErr;
}

WindowRef newWindowRef(CarbonWindow* w) {
  // The drawing side's end-of-pass hook is in place before the window's first pass (made with the
  // first window, not at load, so that a library that never shows one starts and unloads clean).
  carbon::DrawPassNumber();
  g_windowRefs.push_back(std::make_unique<OpaqueWindowPtr>());
  WindowRef ref = g_windowRefs.back().get();
  ref->window = w;
  w->ref = ref;
  ref->target.standard = [ref](EventRef e) { return windowStandard(ref, e); };
  ref->target.parent = [] { return &g_application; };
  ref->port.window = ref;
  return ref;
}

}  // namespace

namespace carbon::detail {
void adopt(CarbonControl* c, WindowRef owner) {
  g_controlRefs.push_back(std::make_unique<OpaqueControlRef>());
  ControlRef ref = g_controlRefs.back().get();
  ref->control = c;
  ref->owner = owner;
  c->ref = ref;
  ref->target.parent = [owner] { return owner->window ? &owner->target : nullptr; };
}
}  // namespace carbon::detail

namespace {

UInt32 fourOf(const std::string& s) {
  if (s.size() != 4) return 0;
  char sig[5] = {s[0], s[1], s[2], s[3], 0};
  return FOUR(sig);
}

std::string text(const core::Dict& d, const char* key) {
  const core::Value* v = d.find(key);
  return v ? v->stringValue() : std::string();
}

bool parseFrame(const std::string& s, ui::Rect* r) {
  return s.empty() || std::sscanf(s.c_str(), "%lf %lf %lf %lf", &r->x, &r->y, &r->width, &r->height) == 4;
}

bool buildControl(const core::Value& v, ui::View& parent, WindowRef owner) {
  const core::Dict* d = v.dict();
  if (!d) return false;
  auto c = std::make_unique<CarbonControl>(text(*d, "Kind").empty() ? "view" : text(*d, "Kind"));
  adopt(c.get(), owner);
  c->setIdentifier(text(*d, "ControlID"));
  ui::Rect r;
  if (!parseFrame(text(*d, "Frame"), &r)) return false;
  c->setFrame(r);
  if (const core::Value* x = d->find("Title")) c->setTitle(x->stringValue());
  if (const core::Value* x = d->find("Min")) c->setMinValue(x->doubleValue());
  if (const core::Value* x = d->find("Max")) c->setMaxValue(x->doubleValue());
  if (const core::Value* x = d->find("Enabled")) c->setEnabled(x->boolValue());
  if (const core::Value* x = d->find("Hidden")) c->setHidden(x->boolValue());
  if (const core::Value* x = d->find("FocusOrder")) c->setFocusOrder(static_cast<int>(x->intValue()));
  if (const core::Value* x = d->find("Value")) {
    if (x->isString())
      c->setStringValue(*x->string());
    else
      c->setDoubleValue(x->doubleValue());
  }
  c->setRole(text(*d, "Role"));
  c->command = fourOf(text(*d, "Command"));
  CarbonControl* raw = c.get();
  parent.addSubview(std::move(c));
  if (const core::Value* children = d->find("Views"); children && children->array())
    for (const core::Value& child : *children->array())
      if (!buildControl(child, *raw, owner)) return false;
  configureFromFile(raw, *d);
  return true;
}

WindowClass classOf(const std::string& s) {
  if (s == "movableModal") return kMovableModalWindowClass;
  if (s == "floating") return kFloatingWindowClass;
  if (s == "alert") return kMovableAlertWindowClass;
  return kDocumentWindowClass;
}

void deactivateOthers(WindowRef keep) {
  if (g_active && g_active != keep && live(g_active)) ActivateWindow(g_active, false);
}

CarbonControl* findByID(ui::View& v, const std::string& id) {
  if (auto* c = dynamic_cast<CarbonControl*>(&v); c && c->identifier() == id) return c;
  for (auto& child : v.subviews())
    if (CarbonControl* f = findByID(*child, id)) return f;
  return nullptr;
}

}  // namespace

namespace carbon {

CarbonControl::~CarbonControl() {
  if (ref) {
    carbon::ControlGone(ref);
    ref->control = nullptr;
    ref->target.dead = true;
  }
  if (menu) ReleaseMenu(menu);
}

// The drawing side sends the control its draw event once the engine's redraw is over.
void CarbonControl::draw(ui::Recorder& r) const {
  ui::View::draw(r);
  carbon::NoteControlRedrawn(ref);
}

bool CarbonControl::performClick() {
  ui::Rect f = frame();
  return ClickAt(ref->owner, f.x + f.width / 2, f.y + f.height / 2) == noErr;
}

bool CarbonControl::insertText(const std::string& s) {
  // One character is a key press through the key chain; more is a paste.
  auto starts = std::count_if(s.begin(), s.end(),
                              [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; });
  if (starts == 1) return PressKey(ref->owner, s, 0) == noErr;
  return PasteText(ref, s) == noErr;
}

bool CarbonControl::chooseItem(const std::string& title) {
  if (isPopup()) return ChoosePopupItem(ref, title) == noErr;
  if (kind() == "tab") {
    for (size_t i = 0; i < tabs.size(); ++i)
      if (tabs[i].name == title) return ChooseTab(ref, static_cast<SInt32>(i + 1)) == noErr;
    return false;
  }
  auto it = std::find(items.begin(), items.end(), title);
  if (it == items.end()) return false;
  return ChooseComboItem(ref, it - items.begin()) == noErr;
}

bool CarbonControl::mouseDown(int clickCount, int row) {
  if (!browser) return false;
  // A click below the last row selects nothing.
  if (row < 0 || static_cast<size_t>(row) >= browser->items.size())
    return ClickDataBrowserItem(ref, kDataBrowserNoItem, 0, clickCount) == noErr;
  return ClickDataBrowserItem(ref, browser->items[static_cast<size_t>(row)], 0, clickCount) == noErr;
}

SInt32 CarbonControl::maximum() const {
  if (isPopup()) return CountMenuItems(menu);
  if (kind() == "tab") return static_cast<SInt32>(tabs.size());
  return static_cast<SInt32>(maxValue());
}

bool CarbonWindow::keyDown(ui::Key k) {
  static const char* chars[] = {"\r", "\x03", "\x1b", "\t", "\t", "\x1e", "\x1f", "\x08"};
  return PressKey(ref, chars[static_cast<int>(k)], k == ui::Key::BackTab ? shiftKey : 0) == noErr;
}

CarbonWindow* WindowOf(WindowRef w) { return live(w); }
WindowRef WindowRefOf(ui::Window* w) {
  auto* c = dynamic_cast<CarbonWindow*>(w);
  return c ? c->ref : nullptr;
}
ControlRef ControlRefOf(const ui::View* v) {
  if (auto* c = dynamic_cast<const CarbonControl*>(v)) return c->ref;
  if (v && !v->superview())
    if (auto* w = dynamic_cast<CarbonWindow*>(v->window())) return RootViewOf(w->ref);
  return nullptr;
}
ui::View* ViewOf(ControlRef c) {
  if (!c || !c->owner || !c->owner->window) return nullptr;
  return c->control ? static_cast<ui::View*>(c->control) : &c->owner->window->contentView();
}
ControlRef RootViewOf(WindowRef w) {
  if (!live(w)) return nullptr;
  if (!w->root) {
    g_controlRefs.push_back(std::make_unique<OpaqueControlRef>());
    w->root = g_controlRefs.back().get();
    w->root->owner = w;
    w->root->target.parent = [w] { return w->window ? &w->target : nullptr; };
  }
  return w->root;
}
void ResetRecordedState() {
  forgetAlerts();
  g_enabledCommands.clear();
}

OSStatus ClickAt(WindowRef w, double x, double y, EventModifiers modifiers) {
  if (!live(w)) return errInvalidWindowRef;
  HIPoint p{x, y};
  noteMouse(w, p);
  OSStatus r = sendMouse(kEventMouseDown, w, p, modifiers, 1);
  if (live(w)) sendMouse(kEventMouseUp, w, p, modifiers, 1);
  return r;
}

namespace {
// The keyboard's virtual key codes of the keys that type control characters; 0 for the others.
UInt32 virtualKeyOf(char c) {
  switch (static_cast<unsigned char>(c)) {
    case '\r':
      return 36;
    case '\t':
      return 48;
    case 8:
      return 51;
    case 27:
      return 53;
    case 3:
      return 76;
    case 1:
      return 115;
    case 4:
      return 119;
    case 127:
      return 117;
    case 28:
      return 123;
    case 29:
      return 124;
    case 31:
      return 125;
    case 30:
      return 126;
    default:
      return 0;
  }
}
}  // namespace

OSStatus PressKey(WindowRef w, const std::string& ch, EventModifiers modifiers) {
  if (!live(w)) return errInvalidWindowRef;
  return sendSimple(kEventClassKeyboard, kEventRawKeyDown, &w->target, [&](EventRef e) {
    char c = ch.size() == 1 ? ch[0] : 0;
    UInt32 mods = modifiers;
    SetEventParameter(e, kEventParamKeyMacCharCodes, typeChar, 1, &c);
    SetEventParameter(e, kEventParamKeyUnicodes, typeUTF8Text,
                      static_cast<UInt32>(std::min<size_t>(ch.size(), 8)), ch.data());
    SetEventParameter(e, kEventParamKeyModifiers, typeUInt32, sizeof mods, &mods);
    if (UInt32 key = virtualKeyOf(c)) SetEventParameter(e, kEventParamKeyCode, typeUInt32, sizeof key, &key);
  });
}

OSStatus PasteText(ControlRef c, const std::string& s) {
  CarbonControl* field = live(c);
  if (!field || !field->isEdit()) return errUnknownControl;
  if (!field->isReachable()) return eventNotHandledErr;
  std::string text = field->stringValue();
  size_t a = std::min<size_t>(static_cast<size_t>(std::max<int>(field->selection.selStart, 0)), text.size());
  size_t b = std::min<size_t>(static_cast<size_t>(std::max<int>(field->selection.selEnd, 0)), text.size());
  if (b < a) std::swap(a, b);
  text.replace(a, b - a, s);
  field->setStringValue(text);
  SInt16 end = static_cast<SInt16>(std::min<size_t>(a + s.size(), 0x7FFF));
  field->selection = {end, end};
  editChanged(field);
  return noErr;
}

}  // namespace carbon

// ---- events ----

EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr proc) { return proc; }

OSStatus CreateEvent(void*, UInt32 cls, UInt32 kind, EventTime, UInt32, EventRef* out) {
  if (!out) return paramErr;
  *out = new OpaqueEventRef{cls, kind, {}, 1};
  return noErr;
}

EventRef RetainEvent(EventRef e) {
  if (e) ++e->refs;
  return e;
}

void ReleaseEvent(EventRef e) {
  if (e && --e->refs == 0) delete e;
}

UInt32 GetEventClass(EventRef e) { return e ? e->cls : 0; }
UInt32 GetEventKind(EventRef e) { return e ? e->kind : 0; }

OSStatus SetEventParameter(EventRef e, EventParamName name, EventParamType type, UInt32 size,
                           const void* data) {
  if (!e || (size && !data)) return paramErr;
  const auto* bytes = static_cast<const unsigned char*>(data);
  e->params[name] = {type, std::vector<unsigned char>(bytes, bytes + size)};
  return noErr;
}

OSStatus GetEventParameter(EventRef e, EventParamName name, EventParamType desired,
                           EventParamType* actualType, UInt32 bufferSize, UInt32* actualSize, void* data) {
  if (!e) return paramErr;
  auto it = e->params.find(name);
  if (it == e->params.end()) return eventParameterNotFoundErr;
  if (it->second.first != desired) return errAECoercionFail;
  const auto& bytes = it->second.second;
  if (actualType) *actualType = it->second.first;
  if (actualSize) *actualSize = static_cast<UInt32>(bytes.size());
  if (data) {
    if (bufferSize < bytes.size() && desired != typeUTF8Text) return paramErr;
    std::memcpy(data, bytes.data(), std::min<size_t>(bufferSize, bytes.size()));
  }
  return noErr;
}

EventTargetRef GetApplicationEventTarget() { return &g_application; }
EventTargetRef GetWindowEventTarget(WindowRef w) { return w ? &w->target : nullptr; }
EventTargetRef GetControlEventTarget(ControlRef c) { return c ? &c->target : nullptr; }

OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP proc, UInt32 count,
                             const EventTypeSpec* types, void* userData, EventHandlerRef* out) {
  if (!target || !proc || (count && !types) || target->dead) return paramErr;
  auto h = std::make_shared<OpaqueEventHandlerRef>();
  h->proc = proc;
  h->user = userData;
  h->types.assign(types, types + count);
  h->target = target;
  target->handlers.push_back(h);
  if (out) *out = h.get();
  return noErr;
}

OSStatus RemoveEventHandler(EventHandlerRef h) {
  if (!h || h->removed) return paramErr;
  h->removed = true;
  auto& list = h->target->handlers;
  list.erase(std::remove_if(list.begin(), list.end(), [h](const auto& p) { return p.get() == h; }),
             list.end());
  return noErr;
}

OSStatus AddEventTypesToHandler(EventHandlerRef h, UInt32 count, const EventTypeSpec* types) {
  if (!h || h->removed || (count && !types)) return paramErr;
  h->types.insert(h->types.end(), types, types + count);
  return noErr;
}

std::vector<EventTypeSpec> GetEventHandlerTypes(EventHandlerRef h) {
  return h ? h->types : std::vector<EventTypeSpec>{};
}
std::size_t CountEventHandlers(EventTargetRef target) { return target ? target->handlers.size() : 0; }

OSStatus CallNextEventHandler(EventHandlerCallRef call, EventRef e) {
  if (!call || !e) return paramErr;
  return runFrom(call, e);
}

OSStatus SendEventToEventTarget(EventRef e, EventTargetRef target) {
  if (!e || !target) return paramErr;
  if (target->dead) return eventNotHandledErr;
  OpaqueEventHandlerCallRef call;
  appendChain(call, target, e->cls, e->kind);
  RetainEvent(e);
  ++g_dispatchDepth;
  OSStatus r = runFrom(&call, e);
  --g_dispatchDepth;
  ReleaseEvent(e);
  finishPendingDeletes();
  return r;
}

// ---- timers ----

EventLoopTimerUPP NewEventLoopTimerUPP(EventLoopTimerProcPtr proc) { return proc; }
EventLoopRef GetMainEventLoop() { return &core::RunLoop::main(); }

namespace {
void fireTimer(OpaqueEventLoopTimerRef* t, bool first) {
  if (first && t->interval > 0)
    t->id = core::RunLoop::main().addTimer(t->interval, true, [t] { fireTimer(t, false); });
  t->proc(t, t->user);  // may remove the timer: nothing of it is touched afterwards
}
}  // namespace

OSStatus InstallEventLoopTimer(EventLoopRef, EventTimerInterval delay, EventTimerInterval interval,
                               EventLoopTimerUPP proc, void* userData, EventLoopTimerRef* out) {
  if (!proc || !out) return paramErr;
  auto* t = new OpaqueEventLoopTimerRef{proc, userData, interval, 0};
  t->id = core::RunLoop::main().addTimer(std::max(delay, 0.0), false, [t] { fireTimer(t, true); });
  *out = t;
  return noErr;
}

OSStatus RemoveEventLoopTimer(EventLoopTimerRef t) {
  if (!t) return paramErr;
  core::RunLoop::main().cancelTimer(t->id);
  delete t;
  return noErr;
}

void DrainEventQueue() {
  while (core::RunLoop::main().runOnce(0)) {
  }
  core::RunLoop::main().endOfPass();
}

// ---- windows ----

OSStatus CreateNibReferenceWithCFBundle(const core::Bundle& bundle, const std::string& name, IBNibRef* out) {
  if (!out) return paramErr;
  std::optional<std::string> path = bundle.pathForResource(name, "ui");
  if (!path) return errNibNotFound;
  std::optional<core::Value> file = core::readPropertyList(*path);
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

OSStatus CreateWindowFromNib(IBNibRef nib, const std::string& windowName, WindowRef* out) {
  if (!nib || !out) return paramErr;
  const core::Value* windows = nib->file.dict()->find("Windows");
  if (!windows || !windows->array()) return errWindowNotFound;
  for (const core::Value& v : *windows->array()) {
    const core::Dict* d = v.dict();
    if (!d || text(*d, "Name") != windowName) continue;
    auto* w = new CarbonWindow;
    WindowRef ref = newWindowRef(w);
    w->setName(windowName);
    w->setTitle(text(*d, "Title"));
    w->setStyle(text(*d, "Style"));
    w->cls = classOf(text(*d, "Class"));
    std::string modality = text(*d, "Modality");
    w->modality = modality == "application" ? kWindowModalityAppModal
                  : modality == "window"    ? kWindowModalityWindowModal
                                            : kWindowModalityNone;
    if (text(*d, "ActivationScope") == "independent") w->scope = kWindowActivationScopeIndependent;
    if (text(*d, "ActivationScope") == "none") w->scope = kWindowActivationScopeNone;
    ui::Rect r;
    bool ok = parseFrame(text(*d, "Frame"), &r);
    w->setFrame(r);
    if (const core::Value* views = d->find("Views"); ok && views && views->array())
      for (const core::Value& c : *views->array())
        if (!(ok = buildControl(c, w->contentView(), ref))) break;
    if (!ok) {
      DisposeWindow(ref);
      return errWindowNotFound;
    }
    *out = ref;
    return noErr;
  }
  return errWindowNotFound;
}

OSStatus CreateNewWindow(WindowClass cls, double width, double height, WindowRef* out) {
  if (!out) return paramErr;
  auto* w = new CarbonWindow;
  w->cls = cls;
  w->setFrame({0, 0, width, height});
  *out = newWindowRef(w);
  return noErr;
}

bool IsValidWindowPtr(WindowRef w) { return live(w) != nullptr; }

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
  w->window = nullptr;
  w->target.dead = true;
  if (g_dispatchDepth > 0)
    g_pendingDeletes.push_back(win);
  else
    delete win;
  return noErr;
}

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
  bool hadFocus = win->firstResponder() != nullptr;
  win->makeKeyAndOrderFront();
  if (!hadFocus) win->makeFirstResponder(nullptr);  // focus moves only when asked, as Carbon has it
  if (win->cls != kFloatingWindowClass) ActivateWindow(w, true);
  return noErr;
}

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

OSStatus RunAppModalLoopForWindow(WindowRef w) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
  ui::engine().runModalForWindow(win);
  return noErr;
}

OSStatus QuitAppModalLoopForWindow(WindowRef w) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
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
  auto* c = dynamic_cast<CarbonControl*>(win->firstResponder());
  *out = c ? c->ref : nullptr;
  return noErr;
}

// ---- controls ----

std::string ControlIDText(const ControlID& id) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((id.signature >> shift) & 0xFF);
  return s + ":" + std::to_string(id.id);
}

OSStatus GetControlByID(WindowRef w, const ControlID* id, ControlRef* out) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
  if (!id || !out) return paramErr;
  CarbonControl* c = findByID(win->contentView(), ControlIDText(*id));
  *out = c ? c->ref : nullptr;
  return c ? noErr : errUnknownControl;
}

WindowRef GetControlOwner(ControlRef c) { return live(c) ? c->owner : nullptr; }
SInt32 GetControl32BitValue(ControlRef c) { return live(c) ? c->control->intValue() : 0; }
void SetControl32BitValue(ControlRef c, SInt32 v) {
  CarbonControl* x = live(c);
  if (!x) return;
  double low = x->minValue(), high = std::max<double>(low, x->maximum());
  double before = x->doubleValue();
  x->setDoubleValue(std::clamp<double>(v, low, high));
  if (x->kind() == "tab" && x->doubleValue() != before) showTabPane(x);
}
SInt32 GetControl32BitMinimum(ControlRef c) {
  return live(c) ? static_cast<SInt32>(c->control->minValue()) : 0;
}
SInt32 GetControl32BitMaximum(ControlRef c) { return live(c) ? c->control->maximum() : 0; }

#define CONTROL_OR_FAIL(c)    \
  CarbonControl* x = live(c); \
  if (!x) return errUnknownControl

OSStatus EnableControl(ControlRef c) {
  CONTROL_OR_FAIL(c);
  x->setEnabled(true);
  return noErr;
}
OSStatus DisableControl(ControlRef c) {
  CONTROL_OR_FAIL(c);
  x->setEnabled(false);
  return noErr;
}
bool IsControlEnabled(ControlRef c) { return live(c) && c->control->isEnabled(); }
OSStatus ShowControl(ControlRef c) {
  CONTROL_OR_FAIL(c);
  x->setHidden(false);
  return noErr;
}
OSStatus HideControl(ControlRef c) {
  CONTROL_OR_FAIL(c);
  x->setHidden(true);
  return noErr;
}
bool IsControlVisible(ControlRef c) { return live(c) && !c->control->isHidden(); }
OSStatus SetControlTitleWithCFString(ControlRef c, const std::string& title) {
  CONTROL_OR_FAIL(c);
  x->setTitle(title);
  return noErr;
}
std::string CopyControlTitleAsCFString(ControlRef c) { return live(c) ? c->control->title() : std::string(); }
OSStatus GetControlCommandID(ControlRef c, UInt32* out) {
  CONTROL_OR_FAIL(c);
  if (!out) return paramErr;
  *out = x->command;
  return noErr;
}
OSStatus HIViewGetFrame(ControlRef c, ui::Rect* out) {
  CONTROL_OR_FAIL(c);
  if (!out) return paramErr;
  *out = x->frame();
  return noErr;
}

OSStatus SetControlData(ControlRef c, ControlPartCode part, OSType tag, std::size_t size, const void* data) {
  CONTROL_OR_FAIL(c);
  if (size && !data) return paramErr;
  // Selection offsets are 16-bit: past that a text's end is the furthest one can name.
  auto lastOffset = [x] { return static_cast<SInt16>(std::min<size_t>(x->stringValue().size(), 0x7FFF)); };
  if (tag == kControlEditTextTextTag) {
    x->setStringValue(std::string(static_cast<const char*>(data), size));
    SInt16 end = lastOffset();
    x->selection = {end, end};
    return noErr;
  }
  if (tag == kControlEditTextSelectionTag && size == sizeof(ControlEditTextSelectionRec)) {
    std::memcpy(&x->selection, data, size);
    SInt16 n = lastOffset();
    x->selection.selStart = std::clamp<SInt16>(x->selection.selStart, 0, n);
    x->selection.selEnd = std::clamp<SInt16>(x->selection.selEnd, 0, n);
    return noErr;
  }
  if (tag == kControlEditTextKeyFilterTag && size == sizeof(ControlKeyFilterUPP)) {
    std::memcpy(&x->filter, data, size);
    return noErr;
  }
  if (tag == kControlEditTextValidationProcTag && size == sizeof(ControlEditTextValidationUPP)) {
    std::memcpy(&x->validation, data, size);
    return noErr;
  }
  return setMoreControlData(x, part, tag, size, data);
}

OSStatus GetControlData(ControlRef c, ControlPartCode part, OSType tag, std::size_t bufferSize, void* data,
                        std::size_t* actualSize) {
  CONTROL_OR_FAIL(c);
  if (tag == kControlEditTextTextTag) {
    // The whole text's size, so that a caller can ask for it first; a smaller buffer gets its start.
    const std::string& s = x->stringValue();
    if (actualSize) *actualSize = s.size();
    if (data) std::memcpy(data, s.data(), std::min(bufferSize, s.size()));
    return noErr;
  }
  if (tag == kControlEditTextSelectionTag) {
    if (bufferSize < sizeof x->selection || !data) return paramErr;
    std::memcpy(data, &x->selection, sizeof x->selection);
    if (actualSize) *actualSize = sizeof x->selection;
    return noErr;
  }
  return getMoreControlData(x, part, tag, bufferSize, data, actualSize);
}

namespace {
// With a menu, the items of that command; without, the application's menus.
void setMenuCommandEnabled(MenuRef m, MenuCommand command, bool enabled) {
  if (!m) {
    if (enabled)
      g_enabledCommands.insert(command);
    else
      g_enabledCommands.erase(command);
    return;
  }
  for (auto& item : m->items)
    if (item.command == command) item.enabled = enabled;
}
}  // namespace

void EnableMenuCommand(MenuRef m, MenuCommand command) { setMenuCommandEnabled(m, command, true); }
void DisableMenuCommand(MenuRef m, MenuCommand command) { setMenuCommandEnabled(m, command, false); }
bool IsMenuCommandEnabled(MenuRef m, MenuCommand command) {
  if (!m) return g_enabledCommands.count(command) != 0;
  for (const auto& item : m->items)
    if (item.command == command) return item.enabled && m->enabled;
  return false;
}
