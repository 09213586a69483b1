// Window bounds on the main screen: regions, moves and sizes, and the standard placements.
#include <cmath>

#include "carbon/Carbon.h"
#include "carbon/CarbonInternal.h"

using carbon::CarbonWindow;
using namespace carbon::detail;

namespace {

// Limits before it rounds, so the result fits 16 bits: 70000 becomes 32767. Halves round away from
// zero, 10.5 to 11 and -10.5 to -11.
SInt16 clamp16(double v) {
  return static_cast<SInt16>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
}

// The window's frame is its content in screen coordinates.
Rect regionOf(const CarbonWindow* w, WindowRegionCode region) {
  ui::Rect f = w->frame();
  // The far edges are rounded from the sums, not from a rounded size: x 10.4 with width 20.4 gives
  // left 10 and right 31, a width of 21.
  Rect content{clamp16(f.y), clamp16(f.x), clamp16(f.y + f.height), clamp16(f.x + f.width)};
  Rect r = content;
  if (region == kWindowStructureRgn) r.top = static_cast<SInt16>(content.top - kWindowTitleBarHeight);
  if (region == kWindowTitleBarRgn) {
    r.top = static_cast<SInt16>(content.top - kWindowTitleBarHeight);
    r.bottom = content.top;
  }
  return r;
}

// Moves the structure's top left to (left, top).
OSStatus moveStructureTo(WindowRef w, double left, double top) {
  // Needs a live window, since the result of GetWindowBounds is not looked at; RepositionWindow
  // has checked this before it calls.
  Rect s;
  GetWindowBounds(w, kWindowStructureRgn, &s);
  Rect to{clamp16(top), clamp16(left), clamp16(top + (s.bottom - s.top)), clamp16(left + (s.right - s.left))};
  return SetWindowBounds(w, kWindowStructureRgn, &to);
}

}  // namespace

OSStatus GetWindowBounds(WindowRef w, WindowRegionCode region, Rect* out) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
  if (!out) return paramErr;
  if (region != kWindowStructureRgn && region != kWindowContentRgn && region != kWindowTitleBarRgn)
    return paramErr;
  *out = regionOf(win, region);
  return noErr;
}

// Accepts the structure or the content region; the title bar can be read but not set.
OSStatus SetWindowBounds(WindowRef w, WindowRegionCode region, const Rect* bounds) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
  if (!bounds || bounds->right < bounds->left || bounds->bottom < bounds->top) return paramErr;
  if (region != kWindowStructureRgn && region != kWindowContentRgn) return paramErr;
  // The frame holds the content alone, so a structure's top is moved down by the title bar. With a
  // bar of height T, a structure from 100 to 300 becomes content at 100 + T with height 200 - T.
  // One shorter than its title bar is refused below, before the frame is touched.
  double top = region == kWindowStructureRgn ? bounds->top + kWindowTitleBarHeight : bounds->top;
  double height = bounds->bottom - top;
  if (height < 0) return paramErr;
  ui::Rect before = win->frame();
  ui::Rect after{static_cast<double>(bounds->left), top, static_cast<double>(bounds->right - bounds->left),
                 height};
  win->setFrame(after);
  UInt32 changed = 0;
  // Compared exactly against the unrounded old frame: an x of 10.4 reads back as 10, and setting
  // that 10 counts as a move. Bounds that change nothing send no event.
  if (after.x != before.x || after.y != before.y) changed |= kWindowBoundsChangeOriginChanged;
  if (after.width != before.width || after.height != before.height) changed |= kWindowBoundsChangeSizeChanged;
  if (changed) SendWindowBoundsChanged(w, changed);
  return noErr;
}

OSStatus RepositionWindow(WindowRef w, WindowRef parent, WindowPositionMethod method) {
  CarbonWindow* win = live(w);
  if (!win) return errInvalidWindowRef;
  bool onParent = method == kWindowCenterOnParentWindow || method == kWindowAlertPositionOnParentWindow;
  bool onParentScreen =
      method == kWindowCenterOnParentWindowScreen || method == kWindowAlertPositionOnParentWindowScreen;
  bool alert = method == kWindowAlertPositionOnMainScreen || method == kWindowAlertPositionOnParentWindow ||
               method == kWindowAlertPositionOnParentWindowScreen;
  if (!alert && !onParent && !onParentScreen && method != kWindowCenterOnMainScreen) return paramErr;
  // The parent matters just for the two methods that place on its window; the parent-screen
  // methods use the main screen and do not look at it.
  if (onParent && !live(parent)) return errInvalidWindowRef;
  // The area placed in: the parent's structure, or the screen below its menu bar.
  Rect area{kMenuBarHeight, 0, kMainScreenHeight, kMainScreenWidth};
  if (onParent) GetWindowBounds(parent, kWindowStructureRgn, &area);
  Rect s;
  GetWindowBounds(w, kWindowStructureRgn, &s);
  double width = s.right - s.left, height = s.bottom - s.top;
  // Rounds down to whole points: a window 401 wide in an area 1000 wide starts 299 from its left,
  // not 299.5.
  double left = area.left + std::floor((area.right - area.left - width) / 2);
  double free = area.bottom - area.top - height;
  // An alert sits higher than a centred window: with 300 free it gets 100 above it instead of 150.
  double top = area.top + std::floor(alert ? free / 3 : free / 2);
  if (method == kWindowCenterOnMainScreen) win->center();
  // A window taller than its area makes free negative and would start above it: -90 puts an alert
  // 30 too high. The maximum brings the top back to the area's edge, so the title bar stays below
  // the menu bar or the parent's top. The left edge has no such limit.
  return moveStructureTo(w, left, std::max<double>(top, onParent ? area.top : kMenuBarHeight));
}
