// Controls by control ID: references, clicks, values, states, control data and menu commands.
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <set>

#include "carbon/Carbon.h"
#include "carbon/CarbonDrawing.h"
#include "carbon/CarbonInternal.h"

using carbon::CarbonControl;
using carbon::CarbonWindow;
using namespace carbon::detail;

namespace {

// References live for the process, so that a stale one is safe to pass.
std::deque<std::unique_ptr<OpaqueControlRef>> g_controlRefs;
// Holds only the commands enabled through a null menu, so a command absent here reads as disabled.
// ResetRecordedState empties it.
std::set<MenuCommand> g_enabledCommands;

// Searches depth first, a view before its subviews, so when two controls share an identifier the
// first in that order wins. Hidden controls are found too.
CarbonControl* findByID(ui::View& v, const std::string& id) {
  if (auto* c = dynamic_cast<CarbonControl*>(&v); c && c->identifier() == id) return c;
  for (auto& child : v.subviews())
    if (CarbonControl* f = findByID(*child, id)) return f;
  return nullptr;
}

}  // namespace

namespace carbon::detail {

// Null for a null reference, for one whose window is gone and for one whose control was destroyed,
// since the destructor clears the control field. Code that gets a reference from a caller goes
// through this before touching the control.
CarbonControl* live(ControlRef c) { return c && c->owner && c->owner->window ? c->control : nullptr; }

// Each reference is its own heap object, so the returned pointer stays valid while the deque
// grows.
ControlRef newControlRef() {
  g_controlRefs.push_back(std::make_unique<OpaqueControlRef>());
  return g_controlRefs.back().get();
}

// A click the control takes: its own value change, then the hit, then its command.
OSStatus pushControl(CarbonControl* c, ControlPartCode part) {
  // Checked before any value changes, so a control that can't be reached keeps its value and sends
  // nothing.
  if (!c->isReachable()) return eventNotHandledErr;
  const std::string& k = c->kind();
  if (k == "checkbox") c->setDoubleValue(c->doubleValue() != 0 ? 0 : 1);
  if (k == "radio") {
    // The group is the direct subviews of one superview: radio buttons in another container keep
    // their values. The others are cleared before this one is set, and both happen before the hit,
    // so its handlers see the final state.
    for (auto& sibling : c->superview()->subviews())
      if (sibling.get() != c && sibling->kind() == "radio") sibling->setDoubleValue(0);
    c->setDoubleValue(1);
  }
  // A toggling bevel button flips on each click, while a sticky one goes to 1 and stays there on
  // further clicks. With any other behavior the click leaves the value alone.
  if (k == "bevel" && c->behavior == "toggle") c->setDoubleValue(c->doubleValue() != 0 ? 0 : 1);
  if (k == "bevel" && c->behavior == "sticky") c->setDoubleValue(1);
  return sendHitAndCommand(c, part);
}

// Sends the hit, then at most one command. A menu's command record takes precedence, then a
// nonzero command argument, then the control's own command.
OSStatus sendHitAndCommand(CarbonControl* c, ControlPartCode part, UInt32 command,
                           const HICommandExtended* fromMenu) {
  if (!c->isReachable()) return eventNotHandledErr;
  // Copied out first because the control may be destroyed while the hit is handled. The reference
  // outlives it, so it can still be tested afterwards, and the control is read again only once
  // that test passes.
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
  // A command ID of 0 means no command: the hit has been sent and nothing follows.
  if (cmd.commandID)
    sendSimple(kEventClassCommand, kEventCommandProcess, &ref->target, [&](EventRef e) {
      SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof cmd, &cmd);
    });
  return noErr;
}

// Later subviews win where siblings overlap, and a subview wins over the view holding it. A hidden
// view rules out everything inside it. Bounds are tested only after the subviews, so one that
// reaches outside its parent can still be found.
CarbonControl* controlAt(ui::View& v, double x, double y) {
  if (v.isHidden()) return nullptr;
  for (auto it = v.subviews().rbegin(); it != v.subviews().rend(); ++it)
    if (CarbonControl* c = controlAt(**it, x, y)) return c;
  auto* c = dynamic_cast<CarbonControl*>(&v);
  ui::Rect f = v.frameInWindow();
  // The right and bottom edges are outside: with x 10 and width 20, the control takes 10 up to but
  // not including 30.
  if (c && x >= f.x && x < f.x + f.width && y >= f.y && y < f.y + f.height) return c;
  return nullptr;
}

// Ties a control and a new reference to each other. The parent is a function, so the window is
// checked each time it is asked for, and a window that has gone yields no parent.
void adopt(CarbonControl* c, WindowRef owner) {
  ControlRef ref = newControlRef();
  ref->control = c;
  ref->owner = owner;
  c->ref = ref;
  ref->target.parent = [owner] { return owner->window ? &owner->target : nullptr; };
}

}  // namespace carbon::detail

namespace carbon {

// ControlGone runs while the reference still leads to this control. Clearing the field afterwards
// makes live() answer null for every copy of the reference still held. A control that was never
// adopted has no reference to clear.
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

// Clicks the middle of the frame in window coordinates: x 20 and width 100 give 70. The control
// must have been adopted, since its reference supplies the window.
bool CarbonControl::performClick() {
  ui::Rect f = frameInWindow();
  return ClickAt(ref->owner, f.x + f.width / 2, f.y + f.height / 2) == noErr;
}

// Tabs count from 1 and combo box items from 0, so the third tab is chosen as 3 but the third item
// as 2. With duplicate titles in either list, the first is taken.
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

bool CarbonControl::pointForRow(int row, double* x, double* y) { return rowPoint(this, row, x, y); }

SInt32 CarbonControl::maximum() const {
  // For pop-ups and tabs the maximum comes from their contents, and the stored maxValue is
  // ignored.
  if (isPopup()) return CountMenuItems(menu);
  if (kind() == "tab") return static_cast<SInt32>(tabs.size());
  // A check box or radio button holds at least on and off, whatever its interface file says.
  if ((kind() == "checkbox" || kind() == "radio") && maxValue() < 1) return 1;
  return static_cast<SInt32>(maxValue());
}

void ResetRecordedState() {
  forgetAlerts();
  g_enabledCommands.clear();
}

}  // namespace carbon

// ---- controls ----

std::string ControlIDText(const ControlID& id) {
  std::string s;
  // Writes the signature's four bytes from the highest down: 0x4D41494E with id 5 gives "MAIN:5".
  // The result must match a control's identifier exactly for findByID to succeed.
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((id.signature >> shift) & 0xFF);
  return s + ":" + std::to_string(id.id);
}

// An unknown ID sets the output to null as well as returning an error; the two earlier errors
// leave it untouched.
OSStatus GetControlByID(WindowRef w, const ControlID* id, ControlRef* out) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
  if (!id || !out) return paramErr;
  CarbonControl* c = findByID(win->contentView(), ControlIDText(*id));
  *out = c ? c->ref : nullptr;
  return c ? noErr : errUnknownControl;
}

// The getters that return a plain value have no error to report: a dead reference gives null, 0,
// false or an empty string.
WindowRef GetControlOwner(ControlRef c) { return live(c) ? c->owner : nullptr; }
SInt32 GetControl32BitValue(ControlRef c) { return live(c) ? c->control->intValue() : 0; }
void SetControl32BitValue(ControlRef c, SInt32 v) {
  CarbonControl* x = live(c);
  if (!x) return;
  // std::clamp needs low <= high, so the upper bound is raised when necessary: a pop-up with
  // minimum 1 and no items gets the range 1 to 1.
  double low = x->minValue(), high = std::max<double>(low, x->maximum());
  double before = x->doubleValue();
  x->setDoubleValue(std::clamp<double>(v, low, high));
  // Compared after clamping, so a request that ends on the current tab does not switch panes.
  if (x->kind() == "tab" && x->doubleValue() != before) showTabPane(x);
}
SInt32 GetControl32BitMinimum(ControlRef c) {
  return live(c) ? static_cast<SInt32>(c->control->minValue()) : 0;
}
SInt32 GetControl32BitMaximum(ControlRef c) { return live(c) ? c->control->maximum() : 0; }

// Declares x and may return from the enclosing function, so it fits only functions returning
// OSStatus, once in each scope.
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
  // Null data is accepted with size 0, which for the text tag empties the text.
  if (size && !data) return paramErr;
  // Selection offsets are 16-bit: past that a text's end is the furthest one can name.
  auto lastOffset = [x] { return static_cast<SInt16>(std::min<size_t>(x->stringValue().size(), 0x7FFF)); };
  if (tag == kControlEditTextTextTag) {
    x->setStringValue(std::string(static_cast<const char*>(data), size));
    // Puts the insertion point after the new text. A text of 40000 bytes gives 32767 for both
    // ends.
    SInt16 end = lastOffset();
    x->selection = {end, end};
    return noErr;
  }
  // The tag and the size must both match here and in the two cases below; otherwise the request
  // falls through to setMoreControlData.
  if (tag == kControlEditTextSelectionTag && size == sizeof(ControlEditTextSelectionRec)) {
    std::memcpy(&x->selection, data, size);
    SInt16 n = lastOffset();
    // Each end is limited on its own: in a text of 5 bytes, -1 to 9 becomes 0 to 5.
    x->selection.selStart = std::clamp<SInt16>(x->selection.selStart, 0, n);
    x->selection.selEnd = std::clamp<SInt16>(x->selection.selEnd, 0, n);
    return noErr;
  }
  if (tag == kControlEditTextKeyFilterTag && size == sizeof(ControlKeyFilterUPP)) {
    // The data points to a variable holding the function pointer, so the pointer itself is copied,
    // not what it points to.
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
    // Copies raw bytes without a terminating zero, so the caller must rely on the size.
    if (data) std::memcpy(data, s.data(), std::min(bufferSize, s.size()));
    return noErr;
  }
  if (tag == kControlEditTextSelectionTag) {
    // Unlike the text, a selection is never copied in part: a buffer too small is an error.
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
  // Changes every item with this command, and does nothing if there is none.
  for (auto& item : m->items)
    if (item.command == command) item.enabled = enabled;
}
}  // namespace

void EnableMenuCommand(MenuRef m, MenuCommand command) { setMenuCommandEnabled(m, command, true); }
void DisableMenuCommand(MenuRef m, MenuCommand command) { setMenuCommandEnabled(m, command, false); }
// With a menu, the first item carrying the command decides, and a disabled menu makes it read as
// disabled whatever the item's own state.
bool IsMenuCommandEnabled(MenuRef m, MenuCommand command) {
  if (!m) return g_enabledCommands.count(command) != 0;
  for (const auto& item : m->items)
    if (item.command == command) return item.enabled && m->enabled;
  return false;
}
