// The Carbon layer's own records behind its references, shared by the layer's source files only.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "carbon/Carbon.h"
#include "carbon/CarbonBrowser.h"
#include "core/plist.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace carbon {

// A window of this layer: the engine's window with its reference, class, activation and modality.
class CarbonWindow : public ui::Window {
 public:
  WindowRef ref = nullptr;
  WindowClass cls = kDocumentWindowClass;
  WindowModality modality = kWindowModalityNone;
  WindowActivationScope scope = kWindowActivationScopeAll;
  bool active = false;
  bool isAlert = false;
  bool disposing = false;  // its dispose event is out
  bool keyDown(ui::Key k, unsigned modifiers) override;
  bool deliver(const ui::InputEvent& e) override;
};

// A data browser's items, columns, selection and callbacks.
struct DataBrowserState {
  std::vector<DataBrowserListViewColumnDesc> columns;
  std::vector<DataBrowserItemID> items;  // display order
  std::vector<DataBrowserItemID> selected;
  DataBrowserCallbacks callbacks;
  DataBrowserPropertyID sortProperty = kDataBrowserItemNoProperty;
  DataBrowserSortOrder order = kDataBrowserOrderIncreasing;
  DataBrowserSelectionFlags flags = 0;
  DataBrowserItemID anchor = kDataBrowserNoItem;  // where a shift-click extends from
};

// A control of this layer: the engine's view with its reference, control ID, command and state.
class CarbonControl : public ui::View {
 public:
  explicit CarbonControl(std::string kind) : ui::View(std::move(kind)) {}
  ~CarbonControl() override;
  ControlRef ref = nullptr;
  UInt32 command = 0;
  ControlKeyFilterUPP filter = nullptr;
  ControlEditTextValidationUPP validation = nullptr;
  ControlEditTextSelectionRec selection;
  std::vector<std::string> items;  // combo box list
  MenuRef menu = nullptr;          // pop-up menu, retained
  std::vector<ControlTabInfoRecV1> tabs;
  std::vector<bool> tabEnabled;
  ControlActionUPP action = nullptr;
  SRefCon refCon = nullptr;
  SInt32 viewSize = 0;
  std::map<std::pair<OSType, OSType>, std::vector<unsigned char>> properties;
  std::string behavior;  // bevel buttons: "push", "toggle" or "sticky"
  bool indeterminate = false, animating = false, dragTracking = true;
  std::unique_ptr<DataBrowserState> browser;

  bool isEdit() const { return kind() == "edit" || kind() == "combo"; }
  bool isPopup() const { return kind() == "popup"; }
  bool acceptsFirstResponder() const override { return isEdit() || kind() == "databrowser"; }
  bool performClick() override;
  bool insertText(const std::string& s) override;
  bool chooseItem(const std::string& title) override;
  bool pointForRow(int row, double* x, double* y) override;
  void draw(ui::Recorder& r) const override;
  // The highest value: the item or tab count for pop-ups and tabs, else the range's maximum.
  SInt32 maximum() const;
};

}  // namespace carbon

struct OpaqueEventRef {
  UInt32 cls = 0, kind = 0;
  std::map<UInt32, std::pair<UInt32, std::vector<unsigned char>>> params;
  int refs = 1;
};

struct OpaqueEventTargetRef;

struct OpaqueEventHandlerRef {
  EventHandlerUPP proc = nullptr;
  void* user = nullptr;
  std::vector<EventTypeSpec> types;
  OpaqueEventTargetRef* target = nullptr;
  bool removed = false;
  bool wants(UInt32 c, UInt32 k) const {
    for (const EventTypeSpec& t : types)
      if (t.eventClass == c && t.eventKind == k) return true;
    return false;
  }
};

struct OpaqueEventTargetRef {
  std::vector<std::shared_ptr<OpaqueEventHandlerRef>> handlers;  // oldest first
  std::function<OSStatus(EventRef)> standard;
  std::function<OpaqueEventTargetRef*()> parent;
  bool dead = false;
};

struct OpaqueControlRef {
  carbon::CarbonControl* control = nullptr;
  WindowRef owner = nullptr;
  OpaqueEventTargetRef target;
};

struct OpaqueGrafPtr {
  WindowRef window = nullptr;
};

struct OpaqueWindowPtr {
  carbon::CarbonWindow* window = nullptr;
  OpaqueEventTargetRef target;
  OpaqueControlRef* root = nullptr;  // made when first asked for
  OpaqueGrafPtr port;
};

struct OpaqueMenuRef {
  struct Item {
    std::string text;
    MenuCommand command = 0;
    bool enabled = true;
    CharParameter mark = noMark;
  };
  MenuID id = 0;
  std::vector<Item> items;
  bool enabled = true;
  int refs = 1;
};

namespace carbon::detail {

// The live window or control behind a reference, null once disposed.
CarbonWindow* live(WindowRef w);
CarbonControl* live(ControlRef c);
// Sends a fresh event of the class and kind to the target, with parameters filled and read back.
OSStatus sendSimple(UInt32 cls, UInt32 kind, EventTargetRef target,
                    const std::function<void(EventRef)>& fill = {},
                    const std::function<void(EventRef)>& read = {});
// The control's hit with the part, then its command (or the one given); answers eventNotHandledErr
// when the control cannot take input.
OSStatus sendHitAndCommand(CarbonControl* c, ControlPartCode part, UInt32 command = 0,
                           const HICommandExtended* fromMenu = nullptr);
// Deletes the window now, or once the event dispatch under way unwinds.
void deleteAfterDispatch(CarbonWindow* w);
// A fresh control reference; references live for the process, so that a stale one is safe to pass.
ControlRef newControlRef();
// A click the control takes: its own value change, then the hit, then its command.
OSStatus pushControl(CarbonControl* c, ControlPartCode part);
// The window's standard handling of a raw key: its key chain, then the focused control.
OSStatus windowKey(WindowRef ref, EventRef e);
// Gives a control made by the layer its reference in the window.
void adopt(CarbonControl* c, WindowRef owner);
// The innermost control under a point of the view, in window content coordinates.
CarbonControl* controlAt(ui::View& v, double x, double y);
// The standard handling of a press on a control that tracks the mouse (scroll bars, sliders, tabs,
// pop-ups, lists); false when the control's kind has none.
bool trackPress(CarbonControl* c, HIPoint where, EventModifiers modifiers, int clicks);
// Where a press hits a list's row (past the last: the ground below it); false for other controls or
// when the list has no room there.
bool rowPoint(const CarbonControl* c, int row, double* x, double* y);
// Applies the interface file's entries for the control's kind (items, tabs, columns, behaviour,
// view size), once its subviews are built.
void configureFromFile(CarbonControl* c, const core::Dict& d);
// Shows the tab's pane and hides the other panes of the tab control.
void showTabPane(CarbonControl* tab);
// Edit text changed by the program or a paste: the validation procedure runs.
void editChanged(CarbonControl* c);
// After a person's typing or paste: the validation, then a combo box's text-changed event.
void personEdited(CarbonControl* c);
// The control data tags of pop-ups, tabs, bevel buttons, progress bars and CFString texts.
OSStatus setMoreControlData(CarbonControl* c, ControlPartCode part, OSType tag, std::size_t size,
                            const void* data);
OSStatus getMoreControlData(CarbonControl* c, ControlPartCode part, OSType tag, std::size_t bufferSize,
                            void* data, std::size_t* actualSize);
// A key in a focused list: the arrows move the selection (shift extends it), Home and End go to
// the ends; other keys are not handled.
OSStatus browserKey(CarbonControl* c, unsigned char code, EventModifiers modifiers);
// Data browser notifications for a selection change from the old set.
void notifySelection(CarbonControl* c, const std::vector<DataBrowserItemID>& before);
// Queued mouse samples of a robot drag that TrackMouseLocation takes in turn.
struct MouseSample {
  HIPoint where;
  MouseTrackingResult result;
  double secondsBefore;
};
std::deque<MouseSample>& pendingMouseSamples();
// Sends a mouse event at a point of the window's content, with its place on the screen too.
OSStatus sendMouse(UInt32 kind, WindowRef w, HIPoint p, EventModifiers modifiers, UInt32 clicks);
// Forgets the alerts shown and the beeps (between tests).
void forgetAlerts();
// Where the mouse was last pressed or moved, for a tracking loop with no samples left.
void noteMouse(WindowRef w, HIPoint p);
// Serves timers and queued calls inside a nested loop, moving the virtual clock by the seconds.
void serveNestedLoop(double seconds);

}  // namespace carbon::detail
