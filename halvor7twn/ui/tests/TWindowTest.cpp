// The window framework's dispatch, registration and disposal, and the Carbon layer's timers, keys and alerts.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/bundle.h"
#include "core/date.h"
#include "core/runloop.h"
#include "halvor7twn/ui/CarbonCautionAlert.h"
#include "halvor7twn/ui/TWindow.h"
#include "scanner/LLDOperator.h"
#include "ui/Engine.h"
#include "ui/Robot.h"

using namespace twainui;
using namespace scanner;

namespace {

// The shared log of the run. Hooks and plain handler functions append to it in call order, so
// comparing it with an expected list checks both which calls ran and whether a hook came before or
// after the rest of the chain.
std::vector<std::string> g_calls;

// A window whose hooks log their calls and answer what the test says.
class LogWindow : public TWindow {
 public:
  // The result of HandleCommand, and the fallback result of UpdateCommandStatus when the base
  // class does not claim the command.
  bool answer = true;
  bool disposeOnClose = false;  // as an owned window does: its object lives on
  // The base version deletes the object along with closing the window. With disposeOnClose set
  // only the window goes, so the test still holds a live object and must delete it itself.
  void Close() override {
    if (!disposeOnClose) return TWindow::Close();
    DisposeWindow(GetWindowRef());
  }
  // One value serves the three size hooks. A zero in either coordinate stands for a size that is
  // not whole, which leaves the event unhandled.
  Point size{};
  // Points to a flag of the test that must outlive this object, because the destructor writes to
  // it; null means that nobody wants to know.
  bool* deleted = nullptr;
  ~LogWindow() override {
    if (deleted) *deleted = true;
  }
  void Draw() override { g_calls.push_back("Draw"); }
  void Activated() override { g_calls.push_back("Activated"); }
  void Deactivated() override { g_calls.push_back("Deactivated"); }
  void Moved() override { g_calls.push_back("Moved"); }
  void Resized() override { g_calls.push_back("Resized"); }
  Point GetIdealSize() override {
    g_calls.push_back("GetIdealSize");
    return size;
  }
  Point GetMinimumSize() override {
    g_calls.push_back("GetMinimumSize");
    return size;
  }
  Point GetMaximumSize() override {
    g_calls.push_back("GetMaximumSize");
    return size;
  }
  bool HandleCommand(const HICommandExtended& c) override {
    g_calls.push_back("HandleCommand " + std::to_string(c.commandID));
    return answer;
  }
  // The base is asked first and `answer` only adds to it, so a command the base claims is reported
  // as handled even when `answer` is false. The kHICommandClose row of the dispatch table relies
  // on this.
  bool UpdateCommandStatus(const HICommandExtended& c) override {
    g_calls.push_back("UpdateCommandStatus");
    return TWindow::UpdateCommandStatus(c) || answer;
  }
};

// Sits under the window's handler and logs that the rest of the chain ran.
OSStatus NextLogger(EventHandlerCallRef, EventRef, void*) {
  g_calls.push_back("next");
  // Declining the event keeps this logger neutral: a noErr seen by the sender must then come from
  // the window's own handler.
  return eventNotHandledErr;
}

// The creation status is dropped; a failed creation shows up as the null that Init refuses with
// paramErr.
WindowRef NewWindow() {
  WindowRef w = nullptr;
  CreateNewWindow(kDocumentWindowClass, 300, 200, &w);
  return w;
}

class FrameworkTest : public ::testing::Test {
 protected:
  // Clears what an earlier test left in the engine, the Carbon records and the log. It does not
  // itself set the clock, so a test that turns on virtual time goes back to real time before it
  // ends.
  void SetUp() override {
    ui::engine().reset();
    carbon::ResetRecordedState();
    g_calls.clear();
  }
  ui::Robot robot;
};

// One row of the dispatch table: the event to send, the answer of the hook, and the status and log
// that must result. With withParam false the event carries no parameter at all, which is a
// different case from a parameter of zero.
struct DispatchCase {
  UInt32 cls, kind;
  bool withParam;
  UInt32 param;  // attributes, or command ID
  bool hook;     // what the hook answers; for size events, whether the size is whole
  OSStatus status;
  std::vector<std::string> calls;
};

TEST_F(FrameworkTest, DispatchTable) {
  // The place of "next" in a row tells how the window treats the chain. Before the hook, the chain
  // ran first, as for activation, drawing and commands. After the hook, the hook gave no usable
  // answer and the event was passed on, as for the minimum size of {0, 600}. Without "next", the
  // window kept the event to itself, as for a mouse move, which logs nothing and still returns
  // noErr. A bounds change with both the size and the origin flag calls Resized alone.
  const DispatchCase cases[] = {
      {kEventClassWindow, kEventWindowActivated, false, 0, true, noErr, {"next", "Activated"}},
      {kEventClassWindow, kEventWindowDeactivated, false, 0, true, noErr, {"next", "Deactivated"}},
      {kEventClassWindow, kEventWindowDrawContent, false, 0, true, noErr, {"next", "Draw"}},
      {kEventClassWindow,
       kEventWindowBoundsChanged,
       true,
       kWindowBoundsChangeSizeChanged | kWindowBoundsChangeOriginChanged,
       true,
       noErr,
       {"Resized"}},
      {kEventClassWindow,
       kEventWindowBoundsChanged,
       true,
       kWindowBoundsChangeOriginChanged,
       true,
       noErr,
       {"Moved"}},
      {kEventClassWindow, kEventWindowBoundsChanged, true, 1, true, eventNotHandledErr, {"next"}},
      {kEventClassWindow, kEventWindowBoundsChanged, false, 0, true, eventNotHandledErr, {"next"}},
      {kEventClassWindow, kEventWindowGetIdealSize, false, 0, true, noErr, {"GetIdealSize"}},
      {kEventClassWindow,
       kEventWindowGetMinimumSize,
       false,
       0,
       false,
       eventNotHandledErr,
       {"GetMinimumSize", "next"}},
      {kEventClassWindow, kEventWindowGetMaximumSize, false, 0, true, noErr, {"GetMaximumSize"}},
      {kEventClassWindow, 99, false, 0, true, eventNotHandledErr, {"next"}},
      {kEventClassCommand,
       kEventCommandProcess,
       true,
       FOUR("scan"),
       true,
       noErr,
       {"next", "HandleCommand 1935892846"}},
      {kEventClassCommand,
       kEventCommandProcess,
       true,
       FOUR("scan"),
       false,
       eventNotHandledErr,
       {"next", "HandleCommand 1935892846"}},
      {kEventClassCommand,
       kEventCommandProcess,
       false,
       0,
       false,
       eventNotHandledErr,
       {"next", "HandleCommand 0"}},
      {kEventClassCommand,
       kEventCommandUpdateStatus,
       true,
       FOUR("scan"),
       false,
       eventNotHandledErr,
       {"next", "UpdateCommandStatus"}},
      {kEventClassCommand,
       kEventCommandUpdateStatus,
       true,
       kHICommandClose,
       false,
       noErr,
       {"next", "UpdateCommandStatus"}},
      {kEventClassCommand, 7, true, 0, true, eventNotHandledErr, {"next"}},
      {kEventClassMouse, kEventMouseMoved, false, 0, true, noErr, {}},
      {kEventClassMouse, kEventMouseDown, false, 0, true, eventNotHandledErr, {"next"}},
      {kEventClassKeyboard, kEventRawKeyUp, false, 0, true, eventNotHandledErr, {"next"}},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.cls) + "/" + std::to_string(c.kind));
    WindowRef w = NewWindow();
    // The logger is installed first, so it runs after the window's handler: it is "the next handler".
    EventTypeSpec all{c.cls, c.kind};
    InstallEventHandler(GetWindowEventTarget(w), NextLogger, 1, &all, nullptr, nullptr);
    // Lives on the heap because the base Close deletes the object.
    auto* window = new LogWindow;
    window->answer = c.hook;
    // {400, 600} is a whole size that the window hands back; {0, 600} has a zero coordinate and
    // makes the window decline.
    window->size = c.hook ? Point{400, 600} : Point{0, 600};
    ASSERT_EQ(window->Init(w), noErr);
    // Extra kinds reach the same handler.
    EventTypeSpec extra{c.cls, c.kind};
    // Rows such as window kind 99 or the raw key event are not among the kinds Init registers.
    // Without this call the window's handler would not be asked, and the row would not test its
    // default path. For kinds Init did register, the expected logs require that the hook still
    // runs just once.
    window->RegisterForEvents(1, &extra);
    // Drops whatever creating and attaching the window may have logged, so that the comparison
    // covers the sent event alone.
    g_calls.clear();
    EventRef e = nullptr;
    CreateEvent(nullptr, c.cls, c.kind, 0, 0, &e);
    if (c.withParam && c.cls == kEventClassWindow)
      SetEventParameter(e, kEventParamAttributes, typeUInt32, 4, &c.param);
    // A command travels as a whole HICommandExtended in the direct object, unlike the bare
    // attribute word of a window event. The row without it expects the hook to be called with
    // command ID 0 instead of being skipped.
    if (c.withParam && c.cls == kEventClassCommand) {
      HICommandExtended cmd;
      cmd.commandID = c.param;
      SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof cmd, &cmd);
    }
    EXPECT_EQ(SendEventToEventTarget(e, GetWindowEventTarget(w)), c.status);
    // The size returned by the hook goes back to the sender inside the event, as its dimensions
    // parameter, so it has to be read before the event is released.
    if (c.kind == kEventWindowGetIdealSize && c.status == noErr) {
      Point p;
      EXPECT_EQ(GetEventParameter(e, kEventParamDimensions, typeQDPoint, nullptr, sizeof p, nullptr, &p),
                noErr);
      EXPECT_EQ(p, (Point{400, 600}));
    }
    ReleaseEvent(e);
    EXPECT_EQ(g_calls, c.calls);
    delete window;
  }
}

TEST_F(FrameworkTest, InitRegistersTheKindsInOrderAndRefusesNoWindow) {
  // May live on the stack because Init refuses the null window: no event can reach this object and
  // lead to a Close that deletes it.
  LogWindow none;
  EXPECT_EQ(none.Init(nullptr), paramErr);
  EXPECT_EQ(none.GetWindowRef(), nullptr);
  WindowRef w = NewWindow();
  // A new window starts without handlers, so the single one counted after Init is the object's
  // own, and it carries the whole list of kinds.
  EXPECT_EQ(CountEventHandlers(GetWindowEventTarget(w)), 0u);
  auto* window = new LogWindow;
  ASSERT_EQ(window->Init(w), noErr);
  ASSERT_EQ(CountEventHandlers(GetWindowEventTarget(w)), 1u);
  std::vector<EventTypeSpec> types = GetEventHandlerTypes(window->GetEventHandler());
  const UInt32 W = FOUR("wind"), C = FOUR("cmds"), M = FOUR("mous");
  // Written as plain numbers and not with the named constants, so a changed constant fails here
  // just as a reordered list does.
  const std::vector<std::pair<UInt32, UInt32>> expected = {
      {W, 72}, {W, 5}, {W, 6}, {W, 1005}, {W, 2}, {W, 27}, {W, 80}, {W, 81}, {W, 82}, {C, 1}, {C, 2}, {M, 5}};
  ASSERT_EQ(types.size(), expected.size());
  for (size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(types[i].eventClass, expected[i].first) << i;
    EXPECT_EQ(types[i].eventKind, expected[i].second) << i;
  }
  // Deleting the object takes its window and its handler along; the two checks below look at both
  // through the old reference.
  delete window;
  EXPECT_FALSE(IsValidWindowPtr(w));
  EXPECT_EQ(CountEventHandlers(GetWindowEventTarget(w)), 0u);
}

// A dialog that disposes its own window when closed, as some subclasses do.
class SelfDisposing : public LogWindow {
 public:
  // The order matters: the window reference is read from the object, so disposal comes first, and
  // nothing may touch a member after the delete. Disposal has cleared the reference by then, which
  // leaves the destructor no window to dispose a second time.
  void Close() override {
    DisposeWindow(GetWindowRef());
    delete this;
  }
};

// The object an owner deletes when its window's dispose event comes.
LogWindow* g_owned = nullptr;
OSStatus DeleteOwnedOnDispose(EventHandlerCallRef, EventRef, void*) {
  // The exchange empties the global before the destructor runs, so a dispose event that arrives
  // during or after the deletion finds null, and deleting null does nothing.
  delete std::exchange(g_owned, nullptr);
  return eventNotHandledErr;
}

TEST_F(FrameworkTest, EveryDisposePathDisposesOnce) {
  int disposals = 0;
  // Captures nothing so that it converts to a plain handler function; the counter comes in as user
  // data. It declines the event so that the other handlers still see it.
  auto countDisposal = [](EventHandlerCallRef, EventRef, void* user) -> OSStatus {
    ++*static_cast<int*>(user);
    return eventNotHandledErr;
  };
  EventTypeSpec dispose{kEventClassWindow, kEventWindowDispose};
  struct Path {
    const char* name;
    std::function<void(LogWindow*, WindowRef)> run;
    bool selfDisposing;
  };
  // Each path ends the life of both the window and the object, from a different side. The common
  // checks after the run then require one dispose event, a deleted object and an invalid window
  // reference.
  const Path paths[] = {
      {"close event, base Close", [](LogWindow*, WindowRef w) { EXPECT_EQ(SendWindowCloseEvent(w), noErr); },
       false},
      {"close event, own disposal",
       [](LogWindow*, WindowRef w) { EXPECT_EQ(SendWindowCloseEvent(w), noErr); }, true},
      {"close event disposes, the owner deletes later",
       [](LogWindow* o, WindowRef w) {
         // Must be set before the close event. Otherwise the base Close would delete the object,
         // and the next checks would read freed memory.
         o->disposeOnClose = true;
         EXPECT_EQ(SendWindowCloseEvent(w), noErr);
         EXPECT_EQ(o->GetWindowRef(), nullptr);
         EXPECT_FALSE(*o->deleted) << "the owned object outlives its window";
         delete o;
       },
       false},
      {"owner deletes", [](LogWindow* o, WindowRef) { delete o; }, false},
      {"the owner deletes the object on the window's dispose event",
       [](LogWindow* o, WindowRef w) {
         g_owned = o;
         EventTypeSpec d{kEventClassWindow, kEventWindowDispose};
         // Installed after Init and after the counting handler, so it runs before them. The object
         // is thus deleted in the middle of the dispose event's dispatch, and the rest of the
         // chain has to survive that, the counter included.
         InstallEventHandler(GetWindowEventTarget(w), DeleteOwnedOnDispose, 1, &d, nullptr, nullptr);
         EXPECT_EQ(DisposeWindow(w), noErr);
       },
       false},
      {"window disposed, then owner deletes",
       [](LogWindow* o, WindowRef w) {
         EXPECT_EQ(DisposeWindow(w), noErr);
         // Disposing the window from outside must clear the object's reference, or the delete that
         // follows would dispose the window again.
         EXPECT_EQ(o->GetWindowRef(), nullptr);
         delete o;
       },
       false},
  };
  for (const Path& p : paths) {
    SCOPED_TRACE(p.name);
    disposals = 0;
    bool deleted = false;
    WindowRef w = NewWindow();
    // The counter belongs to the window and not to the object, so it still works on the paths
    // where the object is gone before the dispose event has finished.
    InstallEventHandler(GetWindowEventTarget(w), countDisposal, 1, &dispose, &disposals, nullptr);
    LogWindow* o = p.selfDisposing ? new SelfDisposing : new LogWindow;
    o->deleted = &deleted;
    ASSERT_EQ(o->Init(w), noErr);
    o->Show();
    // From here on `o` may be dangling, since each path deletes it. The checks below use only the
    // local flag, the counter and the window reference.
    p.run(o, w);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(disposals, 1);
    EXPECT_FALSE(IsValidWindowPtr(w));
    // A stale reference is refused and changes nothing.
    EXPECT_EQ(DisposeWindow(w), errInvalidWindowRef);
    EXPECT_EQ(ShowWindow(w), errInvalidWindowRef);
    EXPECT_EQ(disposals, 1);
  }
}

TEST_F(FrameworkTest, HandlerDisposingItsWindowMidDispatchRunsClean) {
  // The close arrives through a click on the window's own button: the handler deletes the object and
  // the window while the click's dispatch is still on the stack.
  WindowRef w = NewWindow();
  // Freed by the base Close when the close event arrives, so the test must not delete it.
  auto* o = new LogWindow;
  ASSERT_EQ(o->Init(w), noErr);
  o->Show();
  EventTypeSpec hit{kEventClassMouse, kEventMouseDown};
  InstallEventHandler(
      GetWindowEventTarget(w),
      [](EventHandlerCallRef, EventRef, void* user) -> OSStatus {
        // The window travels as user data because the function captures nothing. When this call
        // returns, both the window and its object are gone, yet the click's dispatch goes on with
        // the next handler.
        SendWindowCloseEvent(static_cast<WindowRef>(user));
        return eventNotHandledErr;
      },
      1, &hit, w, nullptr);
  carbon::ClickAt(w, 10, 10);
  EXPECT_FALSE(IsValidWindowPtr(w));
}

int g_fires = 0;
void CountFire(EventLoopTimerRef, void*) { ++g_fires; }

TEST_F(FrameworkTest, TimersOnTheVirtualClock) {
  // Comes before the timer is installed, so that its due times are counted on the virtual clock
  // and the number of firings is exact.
  core::Clock::useVirtualTime(core::Date());
  g_fires = 0;
  EventLoopTimerRef t = nullptr;
  ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 0, 1.0 / 32, CountFire, nullptr, &t), noErr);
  EXPECT_EQ(g_fires, 0) << "never inside the install call";
  core::RunLoop::main().advanceTime(1.0);
  // The first firing is due at 0 and the others at 1/32, 2/32 and so on up to 32/32, which makes 1
  // + 32 = 33. The interval 1/32 is exact in binary, so the last firing falls on 1.0 without
  // rounding error.
  EXPECT_EQ(g_fires, 33);
  RemoveEventLoopTimer(t);
  core::RunLoop::main().advanceTime(1.0);
  EXPECT_EQ(g_fires, 33);
  // Due during a drain: it fires inside it.
  ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 0, 0, CountFire, nullptr, &t), noErr);
  DrainEventQueue();
  // With an interval of zero the timer does not repeat, so the drain adds a single firing: 33 + 1
  // = 34.
  EXPECT_EQ(g_fires, 34);
  RemoveEventLoopTimer(t);
  core::Clock::useRealTime();
}

int g_filtered = 0;
ControlKeyFilterResult DigitsOnly(ControlRef, SInt16*, SInt16* charCode, EventModifiers*) {
  // Counted before the decision, so blocked keys count too: typing "4x2" makes three calls
  // although only two characters reach the field.
  ++g_filtered;
  return (*charCode >= '0' && *charCode <= '9') || *charCode == 8 ? kControlKeyFilterPassKey
                                                                  : kControlKeyFilterBlockKey;
}

// A dialog from an interface file: two numeric fields, OK (default) and Cancel.
class KeyDialog : public TWindow {
 public:
  bool HandleCommand(const HICommandExtended& c) override {
    // Unpacks the command ID from its high byte down into its four characters, so codes shorter
    // than four show their trailing blanks, as in "ok  ".
    g_calls.push_back("command " + std::string{char(c.commandID >> 24), char(c.commandID >> 16),
                                               char(c.commandID >> 8), char(c.commandID)});
    return true;
  }
};

IBNibRef OpenNib() {
  std::shared_ptr<core::Bundle> bundle =
      core::Bundle::open(std::string(SUITE_SOURCE_DIR_FOR_TESTS) + "/halvor7twn/ui/tests");
  IBNibRef nib = nullptr;
  // An EXPECT and not an ASSERT, because a gtest ASSERT returns without a value and cannot be used
  // in a function that returns one. On failure the caller gets null and has to stop there.
  EXPECT_TRUE(bundle);
  if (bundle) {
    EXPECT_EQ(CreateNibReferenceWithCFBundle(*bundle, "main", &nib), noErr);
  }
  return nib;
}

TEST_F(FrameworkTest, KeyChainAndClickActivation) {
  IBNibRef nib = OpenNib();
  ASSERT_TRUE(nib);
  WindowRef w = nullptr;
  ASSERT_EQ(CreateWindowFromNib(nib, "KeyTest", &w), noErr);
  WindowRef missing = nullptr;
  EXPECT_EQ(CreateWindowFromNib(nib, "NoSuchWindow", &missing), errWindowNotFound);
  auto* dialog = new KeyDialog;
  ASSERT_EQ(dialog->Init(w), noErr);
  ControlRef first = nullptr, second = nullptr;
  ControlID a{FOUR("edit"), 1}, b{FOUR("edit"), 2};
  ASSERT_EQ(GetControlByID(w, &a, &first), noErr);
  ASSERT_EQ(GetControlByID(w, &b, &second), noErr);
  // The control data is passed by address and size, so the function pointer needs a variable of
  // its own whose address can be taken.
  ControlKeyFilterUPP f = DigitsOnly;
  SetControlData(first, 0, kControlEditTextKeyFilterTag, sizeof f, &f);
  dialog->Show();  // active, scope all: focus advances to the first field
  ControlRef focus = nullptr;
  GetKeyboardFocus(w, &focus);
  EXPECT_EQ(focus, first);
  g_filtered = 0;
  // The filter blocks the x, which leaves "42". Tab moves the focus to the second field instead of
  // being offered to the filter, so the count stays at three.
  robot.type(ControlIDText(a), "4x2").press(ui::Key::Tab).drain();
  EXPECT_EQ(ui::engine().keyWindow()->find("edit:1")->stringValue(), "42");
  EXPECT_EQ(g_filtered, 3) << "Tab never reaches the key filter";
  GetKeyboardFocus(w, &focus);
  EXPECT_EQ(focus, second);
  // Return triggers the default button and Escape the Cancel button, so the dialog sees both as
  // ordinary commands.
  robot.press(ui::Key::Return).press(ui::Key::Escape).drain();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"command ok  ", "command not!"}));

  // A click on the window while another is active asks for click activation first; the default
  // activates and swallows the click.
  WindowRef other = NewWindow();
  // Showing the second window makes it the active one, which puts the dialog in the background for
  // the click below.
  ShowWindow(other);
  EXPECT_FALSE(IsWindowActive(w));
  std::vector<std::string> order;
  EventTypeSpec clac{kEventClassWindow, kEventWindowGetClickActivation};
  InstallEventHandler(
      GetWindowEventTarget(w),
      [](EventHandlerCallRef call, EventRef e, void* user) -> OSStatus {
        static_cast<std::vector<std::string>*>(user)->push_back("click activation");
        // Passing the event on leaves the answer to the default handling; the handler only records
        // that the question was asked.
        return CallNextEventHandler(call, e);
      },
      1, &clac, &order, nullptr);
  g_calls.clear();
  robot.click("KeyTest", "bttn:1").drain();
  EXPECT_EQ(order, std::vector<std::string>{"click activation"});
  EXPECT_TRUE(IsWindowActive(w));
  EXPECT_TRUE(g_calls.empty()) << "the activating click is not a command";
  // The window is active now, so the same click goes through to the button and becomes a command.
  robot.click("KeyTest", "bttn:1").drain();
  EXPECT_EQ(g_calls, std::vector<std::string>{"command ok  "});
  // No TWindow object is attached to this window, so it is disposed directly, while deleting the
  // dialog takes its own window along.
  DisposeWindow(other);
  delete dialog;
  DisposeNibReference(nib);
}

TEST_F(FrameworkTest, DriverBridgeCautionAlertThroughTheLayer) {
  core::Clock::useVirtualTime(core::Date());
  CCarbonCautionAlert carbonAlert;
  // Declared after the alert object, so it is destroyed first, while the alert it refers to still
  // exists.
  CCautionAlertScope scope(carbonAlert);
  // Given before the alert is raised, because StandardCautionAlert comes back only once the alert
  // has ended.
  robot.answer(1);
  StandardCautionAlert("Scanner", "The scanner is in use.");
  ASSERT_EQ(carbon::ShownStandardAlerts().size(), 1u);
  const carbon::ShownStandardAlert& a = carbon::ShownStandardAlerts()[0];
  EXPECT_EQ(a.type, kAlertCautionAlert);
  EXPECT_EQ(a.error, "Scanner");
  EXPECT_EQ(a.explanation, "The scanner is in use.");
  EXPECT_EQ(a.buttons, std::vector<std::string>{"OK"});
  EXPECT_TRUE(a.movable);
  EXPECT_EQ(a.itemHit, kAlertStdAlertOKButton);
  EXPECT_EQ(a.timeoutButton, kAlertStdAlertOKButton);
  EXPECT_EQ(a.timeoutSeconds, 1.0);
  EXPECT_TRUE(a.timedOut);
  ASSERT_EQ(ui::engine().shownAlerts().size(), 1u);
  core::Clock::useRealTime();
}

int g_alertTicks = 0;
void AlertTick(EventLoopTimerRef, void*) { ++g_alertTicks; }

TEST_F(FrameworkTest, ScannerErrorFromTheBridgeIsACarbonAlertThatTimesOutAfterTheRelease) {
  // What the data source installs when it loads.
  core::Clock::useVirtualTime(core::Date());
  InstallCarbonCautionAlert();
  EventLoopTimerRef timer = nullptr;
  InstallEventLoopTimer(GetMainEventLoop(), 0.25, 0.25, AlertTick, nullptr, &timer);
  g_alertTicks = 0;
  CLLDOperator op;
  robot.answer("OK");
  op.ShowMessage(SCAN_PAPER_JAM);
  ASSERT_EQ(carbon::ShownStandardAlerts().size(), 1u);
  const carbon::ShownStandardAlert& a = carbon::ShownStandardAlerts()[0];
  EXPECT_EQ(a.type, kAlertCautionAlert);
  EXPECT_EQ(a.error, "MESSAGE_TITLE");  // no string table here: the keys themselves
  EXPECT_EQ(a.explanation, "PAPER_JAM");
  EXPECT_EQ(a.buttons, std::vector<std::string>{"OK"});
  EXPECT_TRUE(a.movable);
  // The release inside OK armed the one-second time-out, which then pressed OK on the clock.
  EXPECT_EQ(a.timeoutButton, kAlertStdAlertOKButton);
  EXPECT_EQ(a.timeoutSeconds, 1.0);
  EXPECT_TRUE(a.timedOut);
  EXPECT_EQ(a.waitedSeconds, 1.0);
  EXPECT_EQ(a.itemHit, kAlertStdAlertOKButton);
  // The timer is due at 0.25, 0.5, 0.75 and 1.0 seconds, so four ticks fit into the one second the
  // alert waits.
  EXPECT_EQ(g_alertTicks, 4) << "the alert's loop serves timers while it waits";
  // Codes that show nothing leave the layer alone.
  op.ShowMessage(SCAN_MFP_STOP);
  EXPECT_EQ(carbon::ShownStandardAlerts().size(), 1u);
  RemoveEventLoopTimer(timer);
  RemoveCarbonCautionAlert();
  CRecordingCautionAlert recording;
  {
    CCautionAlertScope scope(recording);
    RemoveCarbonCautionAlert();  // leaves a seam that is not its own alone
    StandardCautionAlert("t", "m");
  }
  // Proves that the second removal left the recording in place: the message reached it and not the
  // Carbon alert.
  EXPECT_EQ(recording.m_shown.size(), 1u);
  core::Clock::useRealTime();
}

// Inside a real host there is no robot: the bridge's alerts must end on their own, never abort.
TEST(UnattendedHost, CautionAlertsAndDirectAlertsEndWithTheirDefaultButton) {
  // This test does not use the fixture, so it clears the engine and the records itself, here and
  // again at its end.
  ui::engine().reset();
  carbon::ResetRecordedState();
  core::Clock::useVirtualTime(core::Date());
  InstallCarbonCautionAlert();
  // Starts before the first alert, because the checks below look for the text of all three alerts
  // in what was written to stderr.
  testing::internal::CaptureStderr();
  CLLDOperator op;
  op.ShowMessage(SCAN_PAPER_JAM);
  StandardCautionAlert("Scanner", "The scanner is in use.");
  // A standard alert run directly, with two buttons and no time-out.
  AlertStdCFStringAlertParamRec params;
  GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
  // The text adds a second button, so the run also has to pick the right one: the default OK and
  // not Cancel.
  params.cancelText = "Cancel";
  DialogRef dialog = nullptr;
  ASSERT_EQ(CreateStandardAlert(kAlertNoteAlert, "Note", "Nobody answers.", &params, &dialog), noErr);
  DialogItemIndex hit = 0;
  // Has to return although there is neither a robot nor a time-out to end it; otherwise the host
  // would hang here.
  EXPECT_EQ(RunStandardAlert(dialog, nullptr, &hit), noErr);
  std::string written = testing::internal::GetCapturedStderr();
  RemoveCarbonCautionAlert();
  core::Clock::useRealTime();
  EXPECT_EQ(hit, kAlertStdAlertOKButton);
  // The paper jam, the direct caution alert and the note alert, recorded in that order.
  ASSERT_EQ(carbon::ShownStandardAlerts().size(), 3u);
  for (const carbon::ShownStandardAlert& a : carbon::ShownStandardAlerts())
    EXPECT_EQ(a.itemHit, kAlertStdAlertOKButton);
  EXPECT_EQ(carbon::ShownStandardAlerts()[0].explanation, "PAPER_JAM");
  EXPECT_NE(written.find("PAPER_JAM"), std::string::npos);
  EXPECT_NE(written.find("The scanner is in use."), std::string::npos);
  EXPECT_NE(written.find("Nobody answers."), std::string::npos);
  // No modal session may remain open after the alerts have ended on their own.
  EXPECT_EQ(ui::engine().sessionDepth(), 0u);
  ui::engine().reset();
  carbon::ResetRecordedState();
}

}  // namespace
