// Keys: the window's key chain, the edit field's own key handling, typing and pasting.
#include <algorithm>
#include <string>

#include "carbon/Carbon.h"
#include "carbon/CarbonInternal.h"

using carbon::CarbonControl;
using carbon::CarbonWindow;
using namespace carbon::detail;

namespace {

// The edit field's own handling of one key: insertion at the selection, deletion, caret moves.
void editKey(CarbonControl* c, const std::string& ch, unsigned char code) {
  std::string text = c->stringValue();
  size_t a = std::min<size_t>(static_cast<size_t>(std::max<int>(c->selection.selStart, 0)), text.size());
  size_t b = std::min<size_t>(static_cast<size_t>(std::max<int>(c->selection.selEnd, 0)), text.size());
  if (b < a) std::swap(a, b);
  // The caret and deletions move by whole UTF-8 characters, never into one.
  auto back = [&](size_t at) {
    if (at == 0) return at;
    --at;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
  };
  auto forward = [&](size_t at) {
    if (at >= text.size()) return text.size();
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    return at;
  };
  switch (code) {
    case 8:
      if (a == b) a = back(a);
      text.erase(a, b - a);
      b = a;
      break;
    case 127:
      if (a == b) b = forward(b);
      text.erase(a, b - a);
      b = a;
      break;
    case 28:
      a = b = back(a);
      break;
    case 29:
      a = b = forward(b);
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
  personEdited(c);
}

}  // namespace

namespace carbon::detail {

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

}  // namespace carbon::detail

namespace carbon {

bool CarbonControl::insertText(const std::string& s) {
  // One character is a key press through the key chain; more is a paste.
  auto starts = std::count_if(s.begin(), s.end(),
                              [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; });
  if (starts == 1) return PressKey(ref->owner, s, 0) == noErr;
  return PasteText(ref, s) == noErr;
}

namespace {
// The characters Carbon's keyboard gives for the engine's keys.
const char* charsOf(ui::Key k) {
  static const char* chars[] = {"\r",   "\x03", "\x1b", "\t",   "\t",   "\x1e", "\x1f",
                                "\x08", "\x1c", "\x1d", "\x01", "\x04", "\x7f", ""};
  return chars[static_cast<int>(k)];
}

EventModifiers carbonModifiers(unsigned m) {
  return static_cast<EventModifiers>(((m & ui::kShift) ? shiftKey : 0) | ((m & ui::kCommand) ? cmdKey : 0) |
                                     ((m & ui::kOption) ? optionKey : 0) |
                                     ((m & ui::kControl) ? controlKey : 0));
}
}  // namespace

bool CarbonWindow::keyDown(ui::Key k, unsigned modifiers) {
  if (k == ui::Key::None) return false;
  EventModifiers mods = carbonModifiers(modifiers) | (k == ui::Key::BackTab ? shiftKey : 0);
  return PressKey(ref, charsOf(k), mods) == noErr;
}

bool CarbonWindow::deliver(const ui::InputEvent& e) {
  using T = ui::InputEvent::Type;
  EventModifiers mods = carbonModifiers(e.modifiers);
  HIPoint p{e.x, e.y};
  switch (e.type) {
    case T::PointerDown:
      noteMouse(ref, p);
      return sendMouse(kEventMouseDown, ref, p, mods, static_cast<UInt32>(e.clickCount)) == noErr;
    case T::PointerUp:
      sendMouse(kEventMouseUp, ref, p, mods, static_cast<UInt32>(e.clickCount));
      return true;
    case T::PointerDragged:
    case T::PointerMoved:
      noteMouse(ref, p);
      return sendMouse(e.type == T::PointerMoved ? kEventMouseMoved : kEventMouseDragged, ref, p, mods, 0) ==
             noErr;
    case T::Scroll:
      return false;
    case T::Key: {
      if (e.text.empty()) return keyDown(e.key, e.modifiers);
      auto starts = std::count_if(e.text.begin(), e.text.end(),
                                  [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; });
      if (starts == 1) return PressKey(ref, e.text, mods) == noErr;
      // Text an input method committed in one go goes in as one edit, as a paste does.
      auto* field = dynamic_cast<CarbonControl*>(firstResponder());
      return field && PasteText(field->ref, e.text) == noErr;
    }
  }
  return false;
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
  personEdited(field);
  return noErr;
}

}  // namespace carbon
