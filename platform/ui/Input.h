// Input events in window coordinates, as a person's mouse, wheel and keyboard (or the robot) give them.
#pragma once

#include <functional>
#include <string>

namespace ui {

class View;
class Window;

// Keys that are not text. Delete deletes backward (Backspace); ForwardDelete deletes forward.
enum class Key {
  Return,
  Enter,
  Escape,
  Tab,
  BackTab,
  Up,
  Down,
  Delete,
  Left,
  Right,
  Home,
  End,
  ForwardDelete,
  None
};

// Modifier keys held with an event.
enum Modifier : unsigned { kShift = 1, kControl = 2, kOption = 4, kCommand = 8 };

// One input event for a window: a pointer press, drag, release or move at a point of its content
// area (top-left origin), a scroll, or a key with the text an input method committed for it.
struct InputEvent {
  enum class Type { PointerDown, PointerDragged, PointerUp, PointerMoved, Scroll, Key };
  Type type = Type::PointerDown;
  Window* window = nullptr;
  double x = 0, y = 0;  // in the window's content coordinates
  int button = 0;       // 0 primary, 1 secondary
  int clickCount = 1;
  unsigned modifiers = 0;
  double scrollX = 0, scrollY = 0;
  Key key = Key::None;  // a key that is not text
  std::string text;     // the committed text (one typed character, or a whole paste or composition)

  bool isPointer() const { return type != Type::Key && type != Type::Scroll; }
};

// Why input cannot reach a view at its place now; empty when it can.
std::string whyUnreachable(const View& v, double x, double y);

// The topmost visible view of the window under the point (its root view when no other); null
// outside the content area.
View* hitTest(Window& w, double x, double y);

// Hands the event to its window, which routes it (pointer events to the view under the point or to
// the view tracking a drag, keys along the key chain). False when the window is hidden, behind a
// modal session or covered by a sheet, or nothing took the event.
bool deliver(const InputEvent& e);

// Hands an event that a live display host read to the engine: a pointer tap, while one is set,
// takes the pointer events first; the rest go on as deliver() sends them.
bool deliverFromHost(const InputEvent& e);

// The window in which a host's primary button went down and is still held, or null (robot input
// never counts: it presses and releases within its own call).
Window* hostPointerHeld();

// A nested mouse-tracking loop's hold on a host's pointer: answers true for the events it took.
using PointerTap = std::function<bool(const InputEvent&)>;
// Sets the tap (an empty one removes it) and answers the one it replaces.
PointerTap setPointerTap(PointerTap tap);

}  // namespace ui
