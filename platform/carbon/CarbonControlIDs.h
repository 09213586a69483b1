// Carbon controls by control ID: values, states, control data, menus, pop-ups, combo boxes, tracking.
#pragma once

#include <cstddef>
#include <string>

#include "carbon/CarbonTypes.h"
#include "ui/Geometry.h"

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
// window's port; timers and queued calls are served between samples. The samples are a robot drag's,
// or, while a live display's button is held, the host's own motion (coalesced) and release; with
// neither the mouse is up where it was.
using MouseTrackingResult = UInt16;
constexpr MouseTrackingResult kMouseTrackingMouseDown = 1, kMouseTrackingMouseUp = 2,
                              kMouseTrackingMouseDragged = 5, kMouseTrackingMouseMoved = 9;
CGrafPtr GetWindowPort(WindowRef w);
OSStatus TrackMouseLocation(GrafPtr port, Point* outPoint, MouseTrackingResult* result);
// QuickDraw's current port: GetMouse answers the last mouse position in its window's content
// coordinates, GlobalToLocal turns a screen point into them (no port: screen coordinates).
void SetPort(GrafPtr port);
void GetPort(GrafPtr* port);
void GetMouse(Point* mouse);
void GlobalToLocal(Point* point);
// Follows the mouse from a press on the control until its release: scroll bar parts and slider
// thumbs call the action while held; answers the part released in (kControlNoPart: none).
ControlPartCode TrackControl(ControlRef c, Point start, ControlActionUPP action);
// The part of the control under a point of the window.
ControlPartCode TestControl(ControlRef c, Point where);

// Menu commands enabled (a null menu: the application's menus).
void EnableMenuCommand(MenuRef m, MenuCommand command);
void DisableMenuCommand(MenuRef m, MenuCommand command);
bool IsMenuCommandEnabled(MenuRef m, MenuCommand command);
