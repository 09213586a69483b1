// Carbon windows: classes, bounds on the main screen, interface files, visibility, activation, focus.
#pragma once

#include <string>

#include "carbon/CarbonEvents.h"
#include "carbon/CarbonTypes.h"

namespace core {
class Bundle;
}

// Windows.
using WindowClass = UInt32;
constexpr WindowClass kMovableAlertWindowClass = 2, kMovableModalWindowClass = 4, kFloatingWindowClass = 5,
                      kDocumentWindowClass = 6;
constexpr WindowModality kWindowModalityNone = 0, kWindowModalityAppModal = 2, kWindowModalityWindowModal = 3;
constexpr WindowActivationScope kWindowActivationScopeNone = 0, kWindowActivationScopeIndependent = 1,
                                kWindowActivationScopeAll = 2;

// A QuickDraw rectangle: global (screen) coordinates for window bounds, top-left origin.
struct Rect {
  SInt16 top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const Rect&) const = default;
};
// The main screen the layer places windows on (its menu bar takes the top 22 pixels).
constexpr SInt16 kMainScreenWidth = 1440, kMainScreenHeight = 900, kMenuBarHeight = 22;
// The title bar every window class of the layer has, above the content.
constexpr SInt16 kWindowTitleBarHeight = 22;
using WindowRegionCode = UInt16;
constexpr WindowRegionCode kWindowTitleBarRgn = 0, kWindowStructureRgn = 32, kWindowContentRgn = 33;
using WindowPositionMethod = UInt32;
constexpr WindowPositionMethod kWindowCenterOnMainScreen = 1, kWindowCenterOnParentWindow = 2,
                               kWindowCenterOnParentWindowScreen = 3, kWindowAlertPositionOnMainScreen = 7,
                               kWindowAlertPositionOnParentWindow = 8,
                               kWindowAlertPositionOnParentWindowScreen = 9;
// The window's title bar, whole structure or content, in screen coordinates.
OSStatus GetWindowBounds(WindowRef w, WindowRegionCode region, Rect* out);
// Moves and sizes the window by its structure or content; the bounds-changed event follows.
OSStatus SetWindowBounds(WindowRef w, WindowRegionCode region, const Rect* bounds);
// Centres the window on the main screen or its parent, or puts it where alerts go (centred
// across, a third of the free height down).
OSStatus RepositionWindow(WindowRef w, WindowRef parent, WindowPositionMethod method);

// Interface files "<name>.ui" in a bundle's resources; windows are made from them by name.
OSStatus CreateNibReference(const std::string& name, IBNibRef* out);
OSStatus CreateNibReferenceWithCFBundle(const core::Bundle& bundle, const std::string& name, IBNibRef* out);
void DisposeNibReference(IBNibRef nib);
OSStatus CreateWindowFromNib(IBNibRef nib, const std::string& windowName, WindowRef* out);
OSStatus CreateNewWindow(WindowClass cls, double width, double height, WindowRef* out);

// A disposed window's reference stays safe: calls on it answer errInvalidWindowRef and do nothing.
// Disposal sends the dispose event at once; the window itself goes once the dispatch unwinds.
OSStatus DisposeWindow(WindowRef w);
bool IsValidWindowPtr(WindowRef w);
OSStatus ShowWindow(WindowRef w);
OSStatus HideWindow(WindowRef w);
bool IsWindowVisible(WindowRef w);
// Brings the window to the front and activates it.
OSStatus SelectWindow(WindowRef w);
OSStatus ActivateWindow(WindowRef w, bool activate);
bool IsWindowActive(WindowRef w);
OSStatus BringToFront(WindowRef w);
WindowRef FrontNonFloatingWindow();
WindowClass GetWindowClass(WindowRef w);
OSStatus GetWindowActivationScope(WindowRef w, WindowActivationScope* out);
OSStatus SetWindowActivationScope(WindowRef w, WindowActivationScope scope);
OSStatus SetWindowModality(WindowRef w, WindowModality modality, WindowRef parent);
OSStatus GetWindowModality(WindowRef w, WindowModality* out);
OSStatus SetWindowTitleWithCFString(WindowRef w, const std::string& title);
// Sends the window its close event, as its close box does.
OSStatus SendWindowCloseEvent(WindowRef w);
// Sends a bounds-changed event with the attributes (the window's frame is the program's to set).
OSStatus SendWindowBoundsChanged(WindowRef w, UInt32 attributes);
OSStatus RunAppModalLoopForWindow(WindowRef w);
OSStatus QuitAppModalLoopForWindow(WindowRef w);

// Keyboard focus along the window's focus order.
OSStatus AdvanceKeyboardFocus(WindowRef w);
OSStatus ReverseKeyboardFocus(WindowRef w);
OSStatus SetKeyboardFocus(WindowRef w, ControlRef c, ControlPartCode part);
OSStatus GetKeyboardFocus(WindowRef w, ControlRef* out);
