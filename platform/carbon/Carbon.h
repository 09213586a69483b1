// The Carbon HIToolbox calls the data source uses, as a façade over the headless UI engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/Window.h"

namespace core {
class Bundle;
}

using OSStatus = std::int32_t;
using UInt8 = std::uint8_t;
using SInt16 = std::int16_t;
using UInt16 = std::uint16_t;
using SInt32 = std::int32_t;
using UInt32 = std::uint32_t;
using FourCharCode = UInt32;
using OSType = FourCharCode;
using EventParamName = OSType;
using EventParamType = OSType;
using EventTime = double;
using EventTimerInterval = double;
using MenuCommand = UInt32;
using EventModifiers = UInt16;
using ControlPartCode = SInt16;
using DialogItemIndex = UInt16;
using WindowModality = UInt32;
using WindowActivationScope = UInt32;
using ClickActivationResult = UInt32;

// A four-character code from its text: FOUR("wind").
constexpr FourCharCode FOUR(const char (&s)[5]) {
  return (static_cast<UInt32>(static_cast<unsigned char>(s[0])) << 24) |
         (static_cast<UInt32>(static_cast<unsigned char>(s[1])) << 16) |
         (static_cast<UInt32>(static_cast<unsigned char>(s[2])) << 8) |
         static_cast<UInt32>(static_cast<unsigned char>(s[3]));
}

constexpr OSStatus noErr = 0;
constexpr OSStatus paramErr = -50;
constexpr OSStatus errAECoercionFail = -1700;
constexpr OSStatus errInvalidWindowRef = -5600;
constexpr OSStatus eventParameterNotFoundErr = -9870;
constexpr OSStatus eventNotHandledErr = -9874;
constexpr OSStatus errUnknownControl = -30584;
constexpr OSStatus errDataNotSupported = -30583;
constexpr OSStatus errNibNotFound = -10400;
constexpr OSStatus errControlPropertyNotFound = -5603;
constexpr OSStatus menuItemNotFoundErr = -5620;
constexpr OSStatus errDataBrowserNotConfigured = -4970, errDataBrowserItemNotFound = -4971,
                   errDataBrowserItemNotAdded = -4975, errDataBrowserPropertyNotSupported = -4979;
constexpr OSStatus errWindowNotFound = -10401;

// A QuickDraw point (vertical, horizontal) and a CG point, top-left origin in window content.
struct Point {
  SInt16 v = 0, h = 0;
  bool operator==(const Point&) const = default;
};
struct CGPoint {
  double x = 0, y = 0;
};
using HIPoint = CGPoint;

struct OpaqueEventRef;
struct OpaqueEventHandlerRef;
struct OpaqueEventHandlerCallRef;
struct OpaqueEventTargetRef;
struct OpaqueWindowPtr;
struct OpaqueControlRef;
struct OpaqueDialogPtr;
struct OpaqueEventLoopTimerRef;
struct OpaqueIBNibRef;
struct OpaqueMenuRef;
struct OpaqueGrafPtr;
struct CGImage;
using EventRef = OpaqueEventRef*;
using EventHandlerRef = OpaqueEventHandlerRef*;
using EventHandlerCallRef = OpaqueEventHandlerCallRef*;
using EventTargetRef = OpaqueEventTargetRef*;
using WindowRef = OpaqueWindowPtr*;
using ControlRef = OpaqueControlRef*;
using DialogRef = OpaqueDialogPtr*;
using EventLoopTimerRef = OpaqueEventLoopTimerRef*;
using EventLoopRef = void*;
using IBNibRef = OpaqueIBNibRef*;
using MenuRef = OpaqueMenuRef*;
using HIViewRef = ControlRef;
using GrafPtr = OpaqueGrafPtr*;
using CGrafPtr = GrafPtr;
using CGImageRef = CGImage*;
using SRefCon = void*;
using Boolean = bool;
using ItemCount = std::size_t;
using CFIndex = long;

// Event classes, kinds, parameters and types.
constexpr UInt32 kEventClassMouse = FOUR("mous"), kEventClassKeyboard = FOUR("keyb"),
                 kEventClassWindow = FOUR("wind"), kEventClassControl = FOUR("cntl"),
                 kEventClassCommand = FOUR("cmds");
constexpr UInt32 kEventClassHIComboBox = FOUR("hicb");
constexpr UInt32 kEventMouseDown = 1, kEventMouseUp = 2, kEventMouseMoved = 5, kEventMouseDragged = 6;
constexpr UInt32 kEventComboBoxListItemSelected = 1;
constexpr UInt32 kEventRawKeyDown = 1, kEventRawKeyRepeat = 2, kEventRawKeyUp = 3;
constexpr UInt32 kEventWindowDrawContent = 2, kEventWindowActivated = 5, kEventWindowDeactivated = 6,
                 kEventWindowGetClickActivation = 7, kEventWindowBoundsChanged = 27, kEventWindowClose = 72,
                 kEventWindowGetIdealSize = 80, kEventWindowGetMinimumSize = 81,
                 kEventWindowGetMaximumSize = 82, kEventWindowDispose = 1005;
constexpr UInt32 kEventControlHit = 1;
constexpr UInt32 kEventCommandProcess = 1, kEventCommandUpdateStatus = 2;

constexpr EventParamName kEventParamDirectObject = FOUR("----"), kEventParamAttributes = FOUR("attr"),
                         kEventParamDimensions = FOUR("dims"), kEventParamControlPart = FOUR("cprt"),
                         kEventParamWindowMouseLocation = FOUR("wmou"),
                         kEventParamMouseLocation = FOUR("mloc"), kEventParamClickCount = FOUR("ccnt"),
                         kEventParamKeyModifiers = FOUR("kmod"), kEventParamKeyMacCharCodes = FOUR("kchr"),
                         kEventParamKeyCode = FOUR("kcod"), kEventParamKeyUnicodes = FOUR("kuni"),
                         kEventParamClickActivation = FOUR("clac");
constexpr EventParamType typeUInt32 = FOUR("magn"), typeChar = FOUR("TEXT"), typeUTF8Text = FOUR("utf8"),
                         typeHICommand = FOUR("hcmd"), typeQDPoint = FOUR("QDpt"), typeHIPoint = FOUR("hipt"),
                         typeWindowRef = FOUR("wind"), typeControlRef = FOUR("ctrl"),
                         typeControlPartCode = FOUR("cprt"), typeClickActivationResult = FOUR("clac");

constexpr UInt32 kWindowBoundsChangeSizeChanged = 1u << 2, kWindowBoundsChangeOriginChanged = 1u << 3;
constexpr EventModifiers cmdKey = 1 << 8, shiftKey = 1 << 9, optionKey = 1 << 11, controlKey = 1 << 12;
constexpr ClickActivationResult kDoNotActivateAndIgnoreClick = 0, kDoNotActivateAndHandleClick = 1,
                                kActivateAndIgnoreClick = 2, kActivateAndHandleClick = 3;

struct EventTypeSpec {
  UInt32 eventClass;
  UInt32 eventKind;
};

// A command as controls and menus send it.
struct HICommandExtended {
  UInt32 attributes = 0;
  UInt32 commandID = 0;
  union {
    ControlRef control;
    WindowRef window;
    struct {
      MenuRef menuRef;
      UInt16 menuItemIndex;
    } menu;
  } source{};
};
constexpr UInt32 kHICommandFromMenu = 1, kHICommandFromControl = 2;
constexpr UInt32 kHICommandOK = FOUR("ok  "), kHICommandCancel = FOUR("not!"), kHICommandClose = FOUR("clos");

using EventHandlerProcPtr = OSStatus (*)(EventHandlerCallRef, EventRef, void*);
using EventHandlerUPP = EventHandlerProcPtr;
EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr proc);

// Events: a class and kind, counted references, typed parameters.
OSStatus CreateEvent(void* allocator, UInt32 eventClass, UInt32 kind, EventTime when, UInt32 flags,
                     EventRef* out);
EventRef RetainEvent(EventRef e);
void ReleaseEvent(EventRef e);
UInt32 GetEventClass(EventRef e);
UInt32 GetEventKind(EventRef e);
OSStatus SetEventParameter(EventRef e, EventParamName name, EventParamType type, UInt32 size,
                           const void* data);
// Missing: eventParameterNotFoundErr; another type: errAECoercionFail; a buffer too small: paramErr.
OSStatus GetEventParameter(EventRef e, EventParamName name, EventParamType desired,
                           EventParamType* actualType, UInt32 bufferSize, UInt32* actualSize, void* data);

// Handler stacks per target: newest handler first, then the target's standard handler, then the
// parent target's chain (control -> window -> application).
EventTargetRef GetApplicationEventTarget();
EventTargetRef GetWindowEventTarget(WindowRef w);
EventTargetRef GetControlEventTarget(ControlRef c);
OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP proc, UInt32 count,
                             const EventTypeSpec* types, void* userData, EventHandlerRef* out);
OSStatus RemoveEventHandler(EventHandlerRef h);
OSStatus AddEventTypesToHandler(EventHandlerRef h, UInt32 count, const EventTypeSpec* types);
// Passes the event to the rest of the chain after the calling handler.
OSStatus CallNextEventHandler(EventHandlerCallRef call, EventRef e);
OSStatus SendEventToEventTarget(EventRef e, EventTargetRef target);
// The types a handler is registered for, in registration order.
std::vector<EventTypeSpec> GetEventHandlerTypes(EventHandlerRef h);
std::size_t CountEventHandlers(EventTargetRef target);

// Event-loop timers on the core run loop's clock: the first fire comes in a later pass, never inside
// the install call; interval 0 fires once.
using EventLoopTimerProcPtr = void (*)(EventLoopTimerRef, void*);
using EventLoopTimerUPP = EventLoopTimerProcPtr;
EventLoopTimerUPP NewEventLoopTimerUPP(EventLoopTimerProcPtr proc);
EventLoopRef GetMainEventLoop();
OSStatus InstallEventLoopTimer(EventLoopRef loop, EventTimerInterval delay, EventTimerInterval interval,
                               EventLoopTimerUPP proc, void* userData, EventLoopTimerRef* out);
OSStatus RemoveEventLoopTimer(EventLoopTimerRef t);
// Takes the work waiting now (due timers, queued calls, redraws) without waiting for more.
void DrainEventQueue();
using EventTimeout = double;
constexpr EventTimeout kEventDurationNoWait = 0;
// Runs the event loop for the time given (on the clock): timers, queued calls and the user's
// pending input (the robot's next steps, up to an answer meant for an alert still to come).
OSStatus RunCurrentEventLoop(EventTimeout timeout);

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

// Controls by control ID.
struct ControlID {
  OSType signature = 0;
  SInt32 id = 0;
};
// "SIGN:n", as interface files write it.
std::string ControlIDText(const ControlID& id);
constexpr ControlPartCode kControlNoPart = 0, kControlButtonPart = 10, kControlUpButtonPart = 20,
                          kControlDownButtonPart = 21, kControlPageUpPart = 22, kControlPageDownPart = 23,
                          kControlIndicatorPart = 129, kControlFocusNextPart = -1, kControlMenuPart = 2,
                          kControlCheckBoxPart = 11, kControlRadioButtonPart = 12, kControlEditTextPart = 5,
                          kControlListBoxPart = 24;
OSStatus GetControlByID(WindowRef w, const ControlID* id, ControlRef* out);
OSStatus GetControlID(ControlRef c, ControlID* out);
WindowRef GetControlOwner(ControlRef c);
SInt32 GetControl32BitValue(ControlRef c);
void SetControl32BitValue(ControlRef c, SInt32 v);
SInt32 GetControl32BitMinimum(ControlRef c);
SInt32 GetControl32BitMaximum(ControlRef c);
OSStatus EnableControl(ControlRef c);
OSStatus DisableControl(ControlRef c);
bool IsControlEnabled(ControlRef c);
OSStatus ShowControl(ControlRef c);
OSStatus HideControl(ControlRef c);
bool IsControlVisible(ControlRef c);
OSStatus SetControlTitleWithCFString(ControlRef c, const std::string& title);
std::string CopyControlTitleAsCFString(ControlRef c);
OSStatus GetControlCommandID(ControlRef c, UInt32* out);
OSStatus HIViewGetFrame(ControlRef c, ui::Rect* out);

using ControlKeyFilterResult = SInt16;
constexpr ControlKeyFilterResult kControlKeyFilterBlockKey = 0, kControlKeyFilterPassKey = 1;
using ControlKeyFilterUPP = ControlKeyFilterResult (*)(ControlRef, SInt16* keyCode, SInt16* charCode,
                                                       EventModifiers* modifiers);
using ControlEditTextValidationUPP = void (*)(ControlRef);
struct ControlEditTextSelectionRec {
  SInt16 selStart = 0, selEnd = 0;
};
constexpr OSType kControlEditTextTextTag = FOUR("text"), kControlStaticTextTextTag = FOUR("text"),
                 kControlEditTextSelectionTag = FOUR("sele"), kControlEditTextKeyFilterTag = FOUR("fltr"),
                 kControlKeyFilterTag = FOUR("fltr"), kControlEditTextValidationProcTag = FOUR("vali");
OSStatus SetControlData(ControlRef c, ControlPartCode part, OSType tag, std::size_t size, const void* data);
OSStatus GetControlData(ControlRef c, ControlPartCode part, OSType tag, std::size_t bufferSize, void* data,
                        std::size_t* actualSize);

// Ranges, actions, references and properties.
void SetControl32BitMinimum(ControlRef c, SInt32 v);
void SetControl32BitMaximum(ControlRef c, SInt32 v);
// The visible share of a scroll bar's range (its thumb size).
void SetControlViewSize(ControlRef c, SInt32 size);
SInt32 GetControlViewSize(ControlRef c);
// The live-tracking action: called while the user holds a scroll bar part or drags a thumb.
using ControlActionProcPtr = void (*)(ControlRef, ControlPartCode);
using ControlActionUPP = ControlActionProcPtr;
ControlActionUPP NewControlActionUPP(ControlActionProcPtr proc);
void SetControlAction(ControlRef c, ControlActionUPP action);
ControlActionUPP GetControlAction(ControlRef c);
void SetControlReference(ControlRef c, SRefCon data);
SRefCon GetControlReference(ControlRef c);
OSStatus SetControlProperty(ControlRef c, OSType creator, OSType tag, UInt32 size, const void* data);
// Missing: errControlPropertyNotFound; a buffer too small: paramErr.
OSStatus GetControlProperty(ControlRef c, OSType creator, OSType tag, UInt32 bufferSize, UInt32* actualSize,
                            void* data);
OSStatus RemoveControlProperty(ControlRef c, OSType creator, OSType tag);
OSStatus SetControlVisibility(ControlRef c, bool visible, bool draw);
OSStatus SetControlDragTrackingEnabled(ControlRef c, bool enabled);
OSStatus ClearKeyboardFocus(WindowRef w);
// What a control is: the system's signature and a code per kind of control.
struct ControlKind {
  OSType signature = 0;
  OSType kind = 0;
};
constexpr OSType kControlKindSignatureApple = FOUR("appl");
constexpr OSType kControlKindPushButton = FOUR("push"), kControlKindCheckBox = FOUR("cbox"),
                 kControlKindRadioButton = FOUR("rdio"), kControlKindBevelButton = FOUR("bevl"),
                 kControlKindPopupButton = FOUR("popb"), kControlKindTabs = FOUR("tabs"),
                 kControlKindScrollBar = FOUR("sbar"), kControlKindSlider = FOUR("sldr"),
                 kControlKindEditText = FOUR("etxt"), kControlKindStaticText = FOUR("stxt"),
                 kControlKindProgressBar = FOUR("prgb"), kControlKindDataBrowser = FOUR("datb"),
                 kControlKindHIComboBox = FOUR("cbbx"), kControlKindImageView = FOUR("imag"),
                 kControlKindUserPane = FOUR("upan");
OSStatus GetControlKind(ControlRef c, ControlKind* out);

// The text of an edit or static text or combo box; the title of other controls.
OSStatus HIViewSetText(HIViewRef v, const std::string& text);
std::string HIViewCopyText(HIViewRef v);
OSStatus HIViewSetVisible(HIViewRef v, bool visible);
bool HIViewIsVisible(HIViewRef v);

// Tabs: the value is the chosen tab (from 1); it shows the pane of that tab (the tab control's own
// subviews, in order) and hides the others.
struct ControlTabInfoRecV1 {
  SInt16 version = 1;
  SInt16 iconSuiteID = 0;
  std::string name;
};
constexpr OSType kControlTabInfoTag = FOUR("tabi"), kControlTabEnabledFlagTag = FOUR("enab");
constexpr SInt16 kControlTabInfoVersionOne = 1;

// Control data tags of bevel buttons (content as in the drawing side's ControlButtonContentInfo),
// progress bars and CFString texts.
constexpr OSType kControlBevelButtonContentTag = FOUR("cont"),
                 kControlProgressBarIndeterminateTag = FOUR("inde"),
                 kControlProgressBarAnimatingTag = FOUR("anim"), kControlEditTextCFStringTag = FOUR("cfst"),
                 kControlStaticTextCFStringTag = FOUR("cfst");

// Menus: items from 1, each with its text, command, enabled state and mark.
using MenuID = SInt16;
using MenuItemIndex = UInt16;
using MenuAttributes = UInt32;
using MenuItemAttributes = UInt32;
using CharParameter = UInt16;
constexpr CharParameter noMark = 0, checkMark = 0x12;
OSStatus CreateNewMenu(MenuID id, MenuAttributes attributes, MenuRef* out);
MenuRef RetainMenu(MenuRef m);
OSStatus ReleaseMenu(MenuRef m);
void DisposeMenu(MenuRef m);
OSStatus AppendMenuItemTextWithCFString(MenuRef m, const std::string& text, MenuItemAttributes attributes,
                                        MenuCommand command, MenuItemIndex* outIndex);
// Inserts after the item given (0: at the top).
OSStatus InsertMenuItemTextWithCFString(MenuRef m, const std::string& text, MenuItemIndex afterItem,
                                        MenuItemAttributes attributes, MenuCommand command);
void DeleteMenuItem(MenuRef m, MenuItemIndex item);
OSStatus DeleteMenuItems(MenuRef m, MenuItemIndex first, ItemCount count);
UInt16 CountMenuItems(MenuRef m);
OSStatus SetMenuItemTextWithCFString(MenuRef m, MenuItemIndex item, const std::string& text);
OSStatus CopyMenuItemTextAsCFString(MenuRef m, MenuItemIndex item, std::string* out);
OSStatus SetMenuItemCommandID(MenuRef m, MenuItemIndex item, MenuCommand command);
OSStatus GetMenuItemCommandID(MenuRef m, MenuItemIndex item, MenuCommand* out);
OSStatus GetIndMenuItemWithCommandID(MenuRef m, MenuCommand command, UInt32 index, MenuRef* outMenu,
                                     MenuItemIndex* outIndex);
// Item 0 stands for the whole menu.
void EnableMenuItem(MenuRef m, MenuItemIndex item);
void DisableMenuItem(MenuRef m, MenuItemIndex item);
bool IsMenuItemEnabled(MenuRef m, MenuItemIndex item);
void CheckMenuItem(MenuRef m, MenuItemIndex item, bool checked);
void SetItemMark(MenuRef m, MenuItemIndex item, CharParameter mark);
void GetItemMark(MenuRef m, MenuItemIndex item, CharParameter* mark);
// A pop-up button's menu; its value is the chosen item and its maximum follows the item count.
MenuRef GetControlPopupMenuHandle(ControlRef c);
void SetControlPopupMenuHandle(ControlRef c, MenuRef m);

// Combo boxes: an edit text with a list of items (from 0).
OSStatus HIComboBoxAppendTextItem(HIViewRef c, const std::string& text, CFIndex* outIndex);
OSStatus HIComboBoxInsertTextItemAtIndex(HIViewRef c, CFIndex index, const std::string& text);
OSStatus HIComboBoxRemoveItemAtIndex(HIViewRef c, CFIndex index);
ItemCount HIComboBoxGetItemCount(HIViewRef c);
OSStatus HIComboBoxCopyTextItemAtIndex(HIViewRef c, CFIndex index, std::string* out);

// Mouse tracking: a nested loop that waits for the next mouse sample (drag or release) of the
// window's port; timers and queued calls are served between samples.
using MouseTrackingResult = UInt16;
constexpr MouseTrackingResult kMouseTrackingMouseDown = 1, kMouseTrackingMouseUp = 2,
                              kMouseTrackingMouseDragged = 5, kMouseTrackingMouseMoved = 9;
CGrafPtr GetWindowPort(WindowRef w);
OSStatus TrackMouseLocation(GrafPtr port, Point* outPoint, MouseTrackingResult* result);
// Follows the mouse from a press on the control until its release: scroll bar parts and slider
// thumbs call the action while held; answers the part released in (kControlNoPart: none).
ControlPartCode TrackControl(ControlRef c, Point start, ControlActionUPP action);
// The part of the control under a point of the window.
ControlPartCode TestControl(ControlRef c, Point where);

// Menu commands enabled (a null menu: the application's menus).
void EnableMenuCommand(MenuRef m, MenuCommand command);
void DisableMenuCommand(MenuRef m, MenuCommand command);
bool IsMenuCommandEnabled(MenuRef m, MenuCommand command);

// Standard alerts.
using AlertType = SInt16;
constexpr AlertType kAlertStopAlert = 0, kAlertNoteAlert = 1, kAlertCautionAlert = 2;
constexpr DialogItemIndex kAlertStdAlertOKButton = 1, kAlertStdAlertCancelButton = 2,
                          kAlertStdAlertOtherButton = 3;
struct AlertStdCFStringAlertParamRec {
  UInt32 version = 0;
  bool movable = false;
  bool helpButton = false;
  std::string defaultText;  // empty: no such button
  std::string cancelText;
  std::string otherText;
  SInt16 defaultButton = kAlertStdAlertOKButton;
  SInt16 cancelButton = 0;
  UInt16 position = 0;
  UInt32 flags = 0;
};
constexpr UInt32 kStdCFStringAlertVersionOne = 1;
// The system's defaults: one default button with the system's "OK" text.
OSStatus GetStandardAlertDefaultParams(AlertStdCFStringAlertParamRec* params, UInt32 version);
OSStatus CreateStandardAlert(AlertType type, const std::string& error, const std::string& explanation,
                             const AlertStdCFStringAlertParamRec* params, DialogRef* out);
WindowRef GetDialogWindow(DialogRef d);
// Disposes an alert that was made but not run.
void DisposeDialog(DialogRef d);
OSStatus GetDialogItemAsControl(DialogRef d, DialogItemIndex item, ControlRef* out);
// The button is pressed on its own once the seconds given have passed with the alert up.
OSStatus SetDialogTimeout(DialogRef d, DialogItemIndex button, double seconds);
// Runs the alert in a loop of its own until a button ends it, and disposes it. The robot's scripted
// answer is the user's click on that button; a time-out set before, when no answer comes, or by
// the alert's handlers during that click, is waited out on the clock (timers fire meanwhile) and
// then presses its button. With neither answer nor time-out, a script's run fails (nobody would end
// it); with no robot alive (a real host) the default button ends it.
OSStatus RunStandardAlert(DialogRef d, void* filter, DialogItemIndex* itemHit);
void SysBeep(SInt16 duration);

namespace carbon {
class CarbonWindow;
// The engine's window behind a reference; null once disposed.
CarbonWindow* WindowOf(WindowRef w);
// The reference of an engine window of this layer, or null.
WindowRef WindowRefOf(ui::Window* w);
// For the drawing side: the reference of a view of this layer's windows (a window's content view
// is its root view), and the engine's view behind a reference (null once its window is gone).
ControlRef ControlRefOf(const ui::View* v);
ui::View* ViewOf(ControlRef c);
// The window's root view; no control call applies to it, views are found and drawn below it.
ControlRef RootViewOf(WindowRef w);
// A standard alert as it ran: what it showed and how it ended.
struct ShownStandardAlert {
  AlertType type = 0;
  std::string error, explanation;
  std::vector<std::string> buttons;
  bool movable = false;
  DialogItemIndex itemHit = 0;
  DialogItemIndex timeoutButton = 0;  // 0: no time-out
  double timeoutSeconds = 0;
  bool timedOut = false;     // the time-out pressed the button
  double waitedSeconds = 0;  // clock seconds the alert stayed up
};
const std::vector<ShownStandardAlert>& ShownStandardAlerts();
int BeepCount();
// Forgets alerts, beeps and enabled commands (between tests).
void ResetRecordedState();
// Input the robot gives: a click at a point of the window, a key with its modifiers, a pasted text.
OSStatus ClickAt(WindowRef w, double x, double y, EventModifiers modifiers = 0);
OSStatus PressKey(WindowRef w, const std::string& character, EventModifiers modifiers);
// A paste inserts at the selection in one edit, past the key filter; validation runs after it.
OSStatus PasteText(ControlRef c, const std::string& text);
OSStatus ClickControl(WindowRef w, const ControlID& id);
// Types each character as a key press with the modifiers.
OSStatus TypeText(WindowRef w, const std::string& text, EventModifiers modifiers);
// Chooses a pop-up item as the user does from its open menu: the value, then the hit and command.
OSStatus ChoosePopupItem(ControlRef c, MenuItemIndex item);
OSStatus ChoosePopupItem(ControlRef c, const std::string& title);
OSStatus ChooseTab(ControlRef c, SInt32 tab);
OSStatus ChooseComboItem(ControlRef c, CFIndex index);
// Presses from one point to another with the moves between (each after the seconds given on the
// clock) and releases there; a handler of the press may follow it with TrackMouseLocation.
OSStatus Drag(WindowRef w, CGPoint from, CGPoint to, int moves, double secondsPerMove = 0);
// Holds a scroll bar part for that many action calls, then releases it.
OSStatus HoldScrollBarPart(ControlRef c, ControlPartCode part, int repeats);
// Drags a slider's or scroll bar's thumb through the values (each one a live action call).
OSStatus DragThumb(ControlRef c, const std::vector<SInt32>& values);
// A control's state as the user sees it.
struct ControlState {
  std::string kind, title, text;
  SInt32 value = 0, minimum = 0, maximum = 0, viewSize = 0;
  bool enabled = false, visible = false, focused = false, indeterminate = false;
  std::vector<std::string> items;  // pop-up menu items, tab names or combo list
};
bool ReadControlState(WindowRef w, const ControlID& id, ControlState* out);
bool ReadControlState(ControlRef c, ControlState* out);
}  // namespace carbon
