// The Carbon layer's windows: alert time-outs, click activation, bounds, event pumping and robot verbs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlsFixture.h"

using namespace carbontest;

namespace {

// Shared by the timer tests and outlives each of them, so a test sets it to 0 before it counts.
int g_ticks = 0;
void CountTick(EventLoopTimerRef, void*) { ++g_ticks; }

TEST_F(ControlsTest, AlertTimeOutIsWaitedOutOnTheClock) {
  EventLoopTimerRef timer = nullptr;
  // The timer repeats every quarter second across all the cases, so a 2.0 second time-out gives
  // 2.0 / 0.25 = 8 ticks. The eighth falls due at the very moment the time-out does and still
  // counts.
  InstallEventLoopTimer(GetMainEventLoop(), 0.25, 0.25, CountTick, nullptr, &timer);
  struct Case {
    const char* what;
    double timeout;  // 0: none
    // In the cases, 0 ends in the Cancel button and 1 in OK.
    int answer;      // 2: no scripted answer
    DialogItemIndex hit;
    bool timedOut;
    int ticks;
  } cases[] = {
      {"nobody answers: the time-out presses OK", 2.0, 2, kAlertStdAlertOKButton, true, 8},
      {"the user answers first", 2.0, 0, kAlertStdAlertCancelButton, false, 0},
      {"no time-out, answered", 0, 1, kAlertStdAlertOKButton, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the alerts recorded by the case before. Without it the check for exactly one shown
    // alert would fail from the second case on.
    carbon::ResetRecordedState();
    g_ticks = 0;
    AlertStdCFStringAlertParamRec params;
    GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
    // Gives the alert its second button. OK comes from the default parameters, and the recorded
    // list has it first.
    params.cancelText = "Cancel";
    DialogRef d = nullptr;
    ASSERT_EQ(CreateStandardAlert(kAlertNoteAlert, "MESSAGE_TITLE", "Do you want to delete?", &params, &d),
              noErr);
    if (c.timeout > 0) SetDialogTimeout(d, kAlertStdAlertOKButton, c.timeout);
    // The answer has to be queued before the alert runs, because RunStandardAlert returns only
    // once a button has been hit or the time-out has passed.
    if (c.answer != 2) robot.answer(c.answer);
    DialogItemIndex hit = 0;
    ASSERT_EQ(RunStandardAlert(d, nullptr, &hit), noErr);
    EXPECT_EQ(hit, c.hit);
    ASSERT_EQ(carbon::ShownStandardAlerts().size(), 1u);
    const carbon::ShownStandardAlert& a = carbon::ShownStandardAlerts()[0];
    EXPECT_EQ(a.timedOut, c.timedOut);
    // An answered alert waits for no time at all, even with a time-out set: the second case allows
    // 2.0 seconds but records 0 and sees no ticks.
    EXPECT_EQ(a.waitedSeconds, c.timedOut ? c.timeout : 0);
    EXPECT_EQ(a.buttons, (std::vector<std::string>{"OK", "Cancel"}));
    EXPECT_EQ(g_ticks, c.ticks) << "timers run inside the alert's loop while it waits";
  }
  // The timer sits on the main event loop, not on anything this test owns, so left installed it
  // could go on counting in later tests.
  RemoveEventLoopTimer(timer);
}

// The decision travels back in the event's parameter, while the return value says only that the
// event was handled. The user pointer leads to the test's own variable, which is read afresh at
// each event, so one installed handler serves all four cases.
OSStatus AnswerClickActivation(EventHandlerCallRef, EventRef e, void* user) {
  auto r = *static_cast<ClickActivationResult*>(user);
  SetEventParameter(e, kEventParamClickActivation, typeClickActivationResult, sizeof r, &r);
  return noErr;
}

// Activation and passing the click on are independent of each other, so the four answers cover the
// four combinations.
TEST_F(ControlsTest, ClickActivationDecidesActivationAndWhetherTheClickGoesOn) {
  struct Case {
    ClickActivationResult answer;
    bool activates, reachesControl;
  } cases[] = {{kDoNotActivateAndIgnoreClick, false, false},
               {kDoNotActivateAndHandleClick, false, true},
               {kActivateAndIgnoreClick, true, false},
               {kActivateAndHandleClick, true, true}};
  ClickActivationResult answer = 0;
  EventTypeSpec clac{kEventClassWindow, kEventWindowGetClickActivation};
  InstallEventHandler(GetWindowEventTarget(window), AnswerClickActivation, 1, &clac, &answer, nullptr);
  WindowRef other = nullptr;
  CreateNewWindow(kDocumentWindowClass, 100, 100, &other);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    answer = c.answer;
    // Puts the other window in front again, as a case that activates the tested window leaves it
    // active. The assertion after it makes sure each case starts from an inactive window.
    ShowWindow(other);
    ASSERT_FALSE(IsWindowActive(window));
    // Emptied right before the click, so that any entry found afterwards means the click reached
    // the control.
    g_log.clear();
    carbon::ClickControl(window, {FOUR("MAIN"), 10});
    EXPECT_EQ(IsWindowActive(window), c.activates);
    EXPECT_EQ(!g_log.empty(), c.reachesControl);
  }
  DisposeWindow(other);
}

TEST_F(ControlsTest, WindowBoundsAndPlacements) {
  // One entry for each bounds event, holding its attribute flags, so the final comparison checks
  // the number and order of events as well as their kind.
  std::vector<UInt32> changes;
  EventTypeSpec bounds{kEventClassWindow, kEventWindowBoundsChanged};
  InstallEventHandler(
      GetWindowEventTarget(window),
      [](EventHandlerCallRef, EventRef e, void* user) -> OSStatus {
        UInt32 attributes = 0;
        GetEventParameter(e, kEventParamAttributes, typeUInt32, nullptr, sizeof attributes, nullptr,
                          &attributes);
        static_cast<std::vector<UInt32>*>(user)->push_back(attributes);
        return noErr;
      },
      1, &bounds, &changes, nullptr);
  // The file's frame (0 0 600 400) is the content; the title bar lies above it.
  struct Region {
    WindowRegionCode code;
    // Rect lists top, left, bottom, right. With the content's top at 0, the 22-high title bar
    // gives the structure a top of -22.
    Rect rect;
  } regions[] = {{kWindowContentRgn, {0, 0, 400, 600}},
                 {kWindowStructureRgn, {-22, 0, 400, 600}},
                 {kWindowTitleBarRgn, {-22, 0, 0, 600}}};
  for (const Region& r : regions) {
    Rect got;
    EXPECT_EQ(GetWindowBounds(window, r.code, &got), noErr);
    EXPECT_EQ(got, r.rect) << r.code;
  }
  Rect got;
  EXPECT_EQ(GetWindowBounds(window, 99, &got), paramErr);
  // Still 400 high and 600 wide, so only the origin flag is expected.
  const Rect moved{100, 50, 500, 650};
  EXPECT_EQ(SetWindowBounds(window, kWindowContentRgn, &moved), noErr);
  // Given as a structure rectangle: the content's top is 78 + 22 = 100 and its left 50, just where
  // they were. Only the size changes, to 500 high and 650 wide, so only the size flag is expected.
  const Rect grown{78, 50, 600, 700};
  EXPECT_EQ(SetWindowBounds(window, kWindowStructureRgn, &grown), noErr);
  EXPECT_EQ(SetWindowBounds(window, kWindowStructureRgn, &grown), noErr);  // no change: no event
  // The bottom, 5, lies above the top, 10. The call must fail without moving the window or sending
  // an event, which the two checks after it confirm.
  const Rect inverted{10, 10, 5, 20};
  EXPECT_EQ(SetWindowBounds(window, kWindowContentRgn, &inverted), paramErr);
  EXPECT_EQ(changes, (std::vector<UInt32>{kWindowBoundsChangeOriginChanged, kWindowBoundsChangeSizeChanged}));
  GetWindowBounds(window, kWindowContentRgn, &got);
  EXPECT_EQ(got, (Rect{100, 50, 600, 700}));
  // Mouse events carry the point in the window and on the screen, the modifiers and the clicks.
  struct Seen {
    HIPoint local, global;
    UInt32 modifiers = 0, clicks = 0;
  } seen;
  EventTypeSpec down{kEventClassMouse, kEventMouseDown};
  InstallEventHandler(
      GetWindowEventTarget(window),
      [](EventHandlerCallRef, EventRef e, void* user) -> OSStatus {
        auto* s = static_cast<Seen*>(user);
        GetEventParameter(e, kEventParamWindowMouseLocation, typeHIPoint, nullptr, sizeof s->local, nullptr,
                          &s->local);
        GetEventParameter(e, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof s->global, nullptr,
                          &s->global);
        GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof s->modifiers, nullptr,
                          &s->modifiers);
        GetEventParameter(e, kEventParamClickCount, typeUInt32, nullptr, sizeof s->clicks, nullptr,
                          &s->clicks);
        return noErr;
      },
      1, &down, &seen, nullptr);
  // The content's origin is now left 50, top 100, so the window point (10, 20) is (60, 120) on the
  // screen.
  carbon::ClickAt(window, 10, 20, optionKey);
  EXPECT_EQ(seen.local.x, 10);
  EXPECT_EQ(seen.local.y, 20);
  EXPECT_EQ(seen.global.x, 60);
  EXPECT_EQ(seen.global.y, 120);
  EXPECT_EQ(seen.modifiers, optionKey);
  EXPECT_EQ(seen.clicks, 1u);

  // A 200 x 100 dialog (122 high with its title bar) on the screen and on the window.
  WindowRef dialog = nullptr;
  CreateNewWindow(kMovableModalWindowClass, 200, 100, &dialog);
  struct Place {
    WindowPositionMethod method;
    // The expected frames fit a screen 1440 wide with 878 usable rows below row 22. The dialog
    // leaves 878 - 122 = 756 rows free: centring puts half of them, 378, above it, and the alert
    // position a third, 252. On the parent, whose structure is 522 high and 650 wide, the offsets
    // are (522 - 122) / 2 = 200 and (650 - 200) / 2 = 225 from left 50.
    Rect structure;
  } places[] = {{kWindowCenterOnMainScreen, {22 + 378, 620, 22 + 378 + 122, 820}},
                {kWindowAlertPositionOnMainScreen, {22 + 252, 620, 22 + 252 + 122, 820}},
                {kWindowCenterOnParentWindow, {78 + 200, 275, 78 + 200 + 122, 475}}};
  for (const Place& p : places) {
    EXPECT_EQ(RepositionWindow(dialog, window, p.method), noErr);
    GetWindowBounds(dialog, kWindowStructureRgn, &got);
    EXPECT_EQ(got, p.structure) << p.method;
  }
  // Centring on a parent cannot work without one, unlike the screen placements. An unknown method
  // is a parameter error instead.
  EXPECT_EQ(RepositionWindow(dialog, nullptr, kWindowCenterOnParentWindow), errInvalidWindowRef);
  EXPECT_EQ(RepositionWindow(dialog, window, 42), paramErr);
  DisposeWindow(dialog);
  // The disposed reference is used on purpose: it must be answered with an error.
  EXPECT_EQ(GetWindowBounds(dialog, kWindowContentRgn, &got), errInvalidWindowRef);
}

TEST_F(ControlsTest, EventPumpTakesPendingInputButLeavesAlertAnswers) {
  EventLoopTimerRef timer = nullptr;
  g_ticks = 0;
  // An interval of 0 makes this a one-shot timer, due once after half a second.
  InstallEventLoopTimer(GetMainEventLoop(), 0.5, 0, CountTick, nullptr, &timer);
  robot.click("MAIN:9").answer(1);
  // With no wait, the loop serves input that is already queued but lets no clock time pass, so the
  // click lands and the timer stays silent. The queued answer is not input for a window and has to
  // stay.
  EXPECT_EQ(RunCurrentEventLoop(kEventDurationNoWait), noErr);
  EXPECT_EQ(GetControl32BitValue(Control("MAIN", 9)), 1) << "the pending click was taken";
  EXPECT_EQ(ui::engine().pendingSteps(), 1u) << "the answer waits for its alert";
  EXPECT_EQ(g_ticks, 0);
  EXPECT_EQ(RunCurrentEventLoop(0.5), noErr);
  EXPECT_EQ(g_ticks, 1) << "the loop ran for half a second of the clock";
  DialogRef d = nullptr;
  CreateStandardAlert(kAlertCautionAlert, "Scan", "Cancelled", nullptr, &d);
  DialogItemIndex hit = 0;
  // Takes the answer left in the queue since the start of the test, so the alert returns OK
  // without waiting.
  RunStandardAlert(d, nullptr, &hit);
  EXPECT_EQ(hit, kAlertStdAlertOKButton);
  EXPECT_EQ(RunCurrentEventLoop(-1), paramErr);
  RemoveEventLoopTimer(timer);
}

// The verbs are only queued at first and are carried out once the modal loop runs. The last step
// ends that loop, and the checks then read the state the whole sequence left behind.
TEST_F(ControlsTest, RobotVerbsReachTheWindowInsideItsModalLoop) {
  ControlRef bar = Control("PREV", 2);
  SetControlViewSize(bar, 10);
  SetControlAction(bar, ScrollAction);
  g_actions.clear();
  g_sliderValues.clear();
  SetControlAction(Control("QUAL", 402), SliderFeedback);
  carbon::Robot r;
  r.chooseItem("BASI:1", 2)
      .holdPart("PREV:2", kControlDownButtonPart, 2)
      .slide("QUAL:402", {10, 20})
      .clickAt("Controls", 10 + 250, 45)
      .type("PORT:4", "a1", shiftKey)
      .drag({}, {350, 20}, {700, 20}, 2, 0.5)
      .advance(1)
      .then("quit", [&] { QuitAppModalLoopForWindow(window); });
  ASSERT_EQ(RunAppModalLoopForWindow(window), noErr);
  EXPECT_EQ(r.state("BASI:1").value, 2);
  EXPECT_EQ(r.state("BASI:1").items, (std::vector<std::string>{"Document Glass", "Document Feeder"}));
  EXPECT_EQ(r.state("PREV:2").value, 2);
  EXPECT_EQ(r.state("TABC:128").value, 3);
  EXPECT_FALSE(r.state("PANE:129").visible);
  EXPECT_TRUE(r.state("PANE:131").visible);
  EXPECT_EQ(r.state("PORT:4").text, "a1");
  EXPECT_TRUE(r.state("PORT:4").focused);
  EXPECT_EQ(r.state("QUAL:402").value, 255);
  // The action procedure runs once for each step of the held part, logging part 21 with values 1
  // and 2.
  EXPECT_EQ(g_actions, (std::vector<std::string>{"21:1", "21:2"}));
  EXPECT_EQ(g_sliderValues.front(), 10);
  // The entries follow the order of the verbs. Each slider gesture adds a single hit and command
  // however many values it passed through; the values in between go to the action procedure.
  EXPECT_EQ(g_log,
            (std::vector<std::string>{"hit popup 2", "command SOUR control", "hit scrollbar 21",
                                      "hit slider 129", "command THRE control", "hit tab 3",
                                      "command TABC control", "hit slider 129", "command THRE control"}))
      << "focusing and typing send no hit";
}

// Every verb whose handlers dispose the window under it returns cleanly (the run is under ASan).
OSStatus DisposeOnHit(EventHandlerCallRef, EventRef, void* user) {
  DisposeWindow(static_cast<WindowRef>(user));
  return noErr;
}

TEST_F(ControlsTest, HandlersDisposingTheWindowMidVerbRunClean) {
  struct Verb {
    const char* what;
    // The lookup is passed as a plain function pointer, which only a lambda without captures can
    // convert to. That is why the window under test is kept in a static variable and the lookup's
    // own window argument goes unused.
    std::function<OSStatus(WindowRef, ControlRef (*)(WindowRef, const char*, SInt32))> run;
  } verbs[] = {
      {"pop-up", [](WindowRef, auto find) { return carbon::ChoosePopupItem(find(nullptr, "BASI", 1), 2); }},
      {"tab", [](WindowRef, auto find) { return carbon::ChooseTab(find(nullptr, "TABC", 128), 2); }},
      {"combo",
       [](WindowRef, auto find) {
         ControlRef c = find(nullptr, "PORT", 4);
         // Adds an item first, so that index 0 names one.
         HIComboBoxAppendTextItem(c, "x", nullptr);
         return carbon::ChooseComboItem(c, 0);
       }},
      {"scroll part",
       [](WindowRef, auto find) { return carbon::HoldScrollBarPart(find(nullptr, "PREV", 2), 21, 3); }},
      {"thumb",
       [](WindowRef, auto find) {
         return carbon::DragThumb(find(nullptr, "QUAL", 402), {5, 6});
       }},
      {"list click",
       [](WindowRef, auto find) {
         ControlRef c = find(nullptr, "FAVO", 1);
         const DataBrowserItemID id = 7;
         // The row is clicked by its item ID, so an item 7 has to exist before the click.
         AddDataBrowserItems(c, kDataBrowserNoItem, 1, &id, 0);
         return carbon::ClickDataBrowserItem(c, 7, 0, 2);
       }},
      {"slider drag",
       [](WindowRef w, auto) {
         return carbon::Drag(w, {360, 20}, {500, 20}, 3);
       }},
      {"bevel click",
       [](WindowRef w, auto) {
         return carbon::ClickControl(w, {FOUR("MAIN"), 8});
       }},
  };
  static WindowRef current = nullptr;
  auto find = [](WindowRef, const char* sig, SInt32 n) {
    // Builds the signature from the first four characters, so a shorter string must not be passed.
    ControlID id{FOUR({sig[0], sig[1], sig[2], sig[3], 0}), n};
    ControlRef c = nullptr;
    GetControlByID(current, &id, &c);
    return c;
  };
  for (const Verb& v : verbs) {
    SCOPED_TRACE(v.what);
    WindowRef w = nullptr;
    // Every verb destroys its window, so each round loads a fresh one from the nib.
    ASSERT_EQ(CreateWindowFromNib(nib, "Controls", &w), noErr);
    current = w;
    ShowWindow(w);
    EventTypeSpec hit{kEventClassControl, kEventControlHit};
    InstallEventHandler(GetWindowEventTarget(w), DisposeOnHit, 1, &hit, w, nullptr);
    EXPECT_EQ(v.run(w, find), noErr);
    // Proves that the handler really ran. A verb that never produced a hit would also return
    // noErr, but would leave the window alive.
    EXPECT_FALSE(IsValidWindowPtr(w));
  }
}

TEST_F(ControlsTest, ARobotDoubleClickWhoseFirstClickClosesTheWindowEndsThere) {
  WindowRef w = nullptr;
  ASSERT_EQ(CreateWindowFromNib(nib, "Controls", &w), noErr);
  ShowWindow(w);
  ControlID id{FOUR("FAVO"), 1};
  ControlRef list = nullptr;
  ASSERT_EQ(GetControlByID(w, &id, &list), noErr);
  const DataBrowserItemID item = 7;
  AddDataBrowserItems(list, kDataBrowserNoItem, 1, &item, 0);
  EventTypeSpec hit{kEventClassControl, kEventControlHit};
  InstallEventHandler(GetWindowEventTarget(w), DisposeOnHit, 1, &hit, w, nullptr);
  // The first click's hit disposes of the window, so the second has nothing left to land on. The
  // queue must still drain without touching the old list.
  robot.doubleClick("FAVO:1", 0).drain();
  EXPECT_FALSE(IsValidWindowPtr(w));
}

TEST_F(ControlsTest, BringingAWindowToFrontKeepsItsModalSessionKeyStateAndPlace) {
  WindowRef w = nullptr, other = nullptr;
  ASSERT_EQ(CreateWindowFromNib(nib, "Controls", &w), noErr);
  ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 100, 100, &other), noErr);
  ShowWindow(other);
  ShowWindow(w);
  // This setting belongs to the shared engine and not to the test, so the last line puts it back
  // to 10000 milliseconds.
  ui::engine().setIdleGrace(std::chrono::milliseconds(0));
  bool checked = false;
  // Queued so that it runs inside the modal loop started below, the only time there is a session
  // to inspect. Raising the other window and then this one again must leave the key window and the
  // session's window as they were.
  ui::engine().queueStep(ui::Step{"bring to front", [&] {
                                    ASSERT_EQ(BringToFront(other), noErr);
                                    EXPECT_EQ(FrontNonFloatingWindow(), other);
                                    ASSERT_EQ(BringToFront(w), noErr);
                                    EXPECT_EQ(FrontNonFloatingWindow(), w);
                                    EXPECT_EQ(carbon::WindowRefOf(ui::engine().keyWindow()), w);
                                    ASSERT_TRUE(ui::engine().currentSession());
                                    EXPECT_EQ(carbon::WindowRefOf(ui::engine().currentSession()->window), w);
                                    // A failed ASSERT leaves only this lambda, not the test. The
                                    // flag shows that the step ran through to its end.
                                    checked = true;
                                  }});
  ui::engine().queueStep(ui::Step{"dispose", [w] { DisposeWindow(w); }});  // ends the modal loop
  // Disposing of the window from a step counts as a normal end of the loop, so noErr is expected
  // even though the window no longer exists.
  EXPECT_EQ(RunAppModalLoopForWindow(w), noErr);
  EXPECT_TRUE(checked);
  EXPECT_FALSE(IsValidWindowPtr(w));
  DisposeWindow(other);
  ui::engine().setIdleGrace(std::chrono::milliseconds(10000));
}

}  // namespace
