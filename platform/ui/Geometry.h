// Plain geometry of windows and controls: frames are pinned by the interface files.
#pragma once

namespace ui {

// A rectangle in points: origin at the top left, y growing downward. A view's frame is relative to its
// superview (top-level views to the window's content area); a window's frame is on the screen.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// A point in the same coordinates.
struct Point {
  double x = 0, y = 0;
};

}  // namespace ui
