// Plain geometry of windows and controls: frames are pinned by the interface files.
#pragma once

namespace ui {

// A rectangle in points, origin at the bottom left as the interface files give it.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

}  // namespace ui
