// The open menu of a pop-up button on a live display: a list under the button that a person picks from.
#pragma once

#include <string>
#include <vector>

#include "Geometry.h"

namespace ui {

class Window;

// One item of an open menu; an empty text is a separator.
struct MenuEntry {
  std::string text;
  bool enabled = true;
};

// Shows the items in a window of their own under `anchor` (in `owner`'s content coordinates) and
// runs a modal session until a person clicks an enabled item (its index from 0, also Return on the
// highlighted one) or presses Escape (-1). Up and Down move the highlight; `checked` is marked.
int runMenu(Window& owner, Rect anchor, const std::vector<MenuEntry>& items, int checked);

// The measures of the open menu as the renderer paints it: the top margin, an item's and a separator's
// height, and the narrowest menu.
inline constexpr double kMenuTop = 6, kMenuItemHeight = 25, kMenuSeparatorHeight = 7, kMenuMinWidth = 120;

}  // namespace ui
