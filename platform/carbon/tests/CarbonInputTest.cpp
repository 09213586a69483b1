// The Carbon layer's input: mouse tracking loops, typed keys, key filters and edit text data.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ControlsFixture.h"
#include "carbon/CarbonStrings.h"
#include "core/runloop.h"
#include "ui/Engine.h"
#include "ui/Input.h"

using namespace carbontest;

namespace {

// A press that follows the mouse itself, as a scan-area tracker does.
struct TrackLog {
  std::vector<std::string> samples;
  int ticks = 0;
  std::function<void()> onSample;  // what comes after each tracked sample
};
OSStatus TrackingPress(EventHandlerCallRef, EventRef e, void* user) {
  auto* log = static_cast<TrackLog*>(user);
  if (GetEventKind(e) != kEventMouseDown) {
    log->samples.push_back(GetEventKind(e) == kEventMouseUp ? "event up" : "event dragged");
    return noErr;
  }
  HIPoint start;
  GetEventParameter(e, kEventParamWindowMouseLocation, typeHIPoint, nullptr, sizeof start, nullptr, &start);
  if (start.x >= 500) return eventNotHandledErr;  // this part of the window does not track
  Point p;
  MouseTrackingResult r = kMouseTrackingMouseDown;
  while (r != kMouseTrackingMouseUp) {
    EXPECT_EQ(TrackMouseLocation(nullptr, &p, &r), noErr);
    log->samples.push_back(std::to_string(p.h) + "," + std::to_string(p.v) +
                           (r == kMouseTrackingMouseUp ? " up" : "") + " after " +
                           std::to_string(log->ticks) + " ticks");
    if (std::function<void()> f = log->onSample) f();  // a copy: it may clear itself
  }
  return noErr;
}
void Tick(EventLoopTimerRef, void* user) { ++static_cast<TrackLog*>(user)->ticks; }

TEST_F(ControlsTest, MouseTrackingIsANestedLoopOverTheDragSamples) {
  TrackLog log;
  static const EventTypeSpec mouse[] = {{kEventClassMouse, kEventMouseDown},
                                        {kEventClassMouse, kEventMouseDragged},
                                        {kEventClassMouse, kEventMouseUp}};
  InstallEventHandler(GetWindowEventTarget(window), TrackingPress, 3, mouse, &log, nullptr);
  EventLoopTimerRef timer = nullptr;
  InstallEventLoopTimer(GetMainEventLoop(), 1.0 / 32, 1.0 / 32, Tick, &log, &timer);
  // Timer ticks reach the program only while the loop waits for the next sample.
  ASSERT_EQ(carbon::Drag(window, {100, 330}, {200, 350}, 4, 1.0 / 32), noErr);
  EXPECT_EQ(log.samples, (std::vector<std::string>{"125,335 after 1 ticks", "150,340 after 2 ticks",
                                                   "175,345 after 3 ticks", "200,350 after 4 ticks",
                                                   "200,350 up after 4 ticks"}));
  // A press nobody tracks: the moves and the release come as events.
  log = {};
  carbon::Drag(window, {510, 300}, {520, 310}, 2);
  EXPECT_EQ(log.samples, (std::vector<std::string>{"event dragged", "event dragged", "event up"}));
  // Tracking with no drag under way ends at once where the mouse was.
  log = {};
  carbon::ClickAt(window, 120, 340);
  EXPECT_EQ(log.samples, (std::vector<std::string>{"120,340 up after 0 ticks", "event up"}));
  EXPECT_EQ(carbon::Drag(window, {1, 1}, {2, 2}, -1), paramErr);
  RemoveEventLoopTimer(timer);
}

// The mouse as QuickDraw reads it: in the current port's content coordinates, or on the screen.
TEST_F(ControlsTest, GetMouseAndGlobalToLocalFollowTheCurrentPort) {
  WindowRef other = nullptr;
  CreateNewWindow(kDocumentWindowClass, 200, 100, &other);
  Rect place{200, 300, 300, 500};
  SetWindowBounds(other, kWindowContentRgn, &place);
  Rect bounds{};
  GetWindowBounds(window, kWindowContentRgn, &bounds);
  carbon::ClickAt(window, 120, 340);
  SetPort(GetWindowPort(window));
  GrafPtr port = nullptr;
  GetPort(&port);
  EXPECT_EQ(port, GetWindowPort(window));
  Point p;
  GetMouse(&p);
  EXPECT_EQ(p, (Point{340, 120}));
  SetPort(GetWindowPort(other));  // the same mouse, seen from the other window
  GetMouse(&p);
  EXPECT_EQ(
      p, (Point{static_cast<SInt16>(bounds.top + 340 - 200), static_cast<SInt16>(bounds.left + 120 - 300)}));
  Point global{250, 310};
  GlobalToLocal(&global);
  EXPECT_EQ(global, (Point{50, 10}));
  SetPort(nullptr);
  GetMouse(&p);
  EXPECT_EQ(p, (Point{static_cast<SInt16>(bounds.top + 340), static_cast<SInt16>(bounds.left + 120)}));
  DisposeWindow(other);
}

// Names sort as the favourites list sorts them and match as its duplicate check matches them.
TEST(CFStringCompareTest, PlainCaseInsensitiveAndNumericOrders) {
  struct Case {
    const char *a, *b;
    CFStringCompareFlags flags;
    CFComparisonResult expected;
  } cases[] = {
      {"Scan 2", "Scan 10", 0, kCFCompareGreaterThan},
      {"Scan 2", "Scan 10", kCFCompareNumerically, kCFCompareLessThan},
      {"B 9", "B 10", kCFCompareNumerically, kCFCompareLessThan},
      {"B 010", "B 10", kCFCompareNumerically, kCFCompareEqualTo},
      {"b 9", "B 10", kCFCompareNumerically, kCFCompareGreaterThan},  // case-sensitive: 'B' < 'b'
      {"current setting", "Current Setting", kCFCompareCaseInsensitive, kCFCompareEqualTo},
      {"current setting", "Current Setting", 0, kCFCompareGreaterThan},
      {"Office", "Office 1", kCFCompareCaseInsensitive, kCFCompareLessThan},
      {"", "", 0, kCFCompareEqualTo},
      {"99999999999999999999999", "100000000000000000000000", kCFCompareNumerically, kCFCompareLessThan},
      {"\xC3\xA9", "\xC3\x89", kCFCompareCaseInsensitive, kCFCompareGreaterThan},  // only ASCII folds
  };
  for (const Case& c : cases)
    EXPECT_EQ(CFStringCompare(c.a, c.b, c.flags), c.expected) << c.a << " / " << c.b << " flags " << c.flags;
}

TEST_F(ControlsTest, TypedKeysWithModifiersAndPastes) {
  WindowRef w = nullptr;
  CreateNewWindow(kDocumentWindowClass, 200, 100, &w);
  std::vector<std::string> keys;
  EventTypeSpec key{kEventClassKeyboard, kEventRawKeyDown};
  InstallEventHandler(
      GetWindowEventTarget(w),
      [](EventHandlerCallRef call, EventRef e, void* user) -> OSStatus {
        char ch[8] = {};
        UInt32 size = 0, mods = 0;
        GetEventParameter(e, kEventParamKeyUnicodes, typeUTF8Text, nullptr, sizeof ch, &size, ch);
        GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof mods, nullptr, &mods);
        static_cast<std::vector<std::string>*>(user)->push_back(std::string(ch, size) + "/" +
                                                                std::to_string(mods));
        return CallNextEventHandler(call, e);
      },
      1, &key, &keys, nullptr);
  ShowWindow(w);
  EXPECT_EQ(carbon::TypeText(w, "aé", shiftKey), noErr);
  EXPECT_EQ(keys, (std::vector<std::string>{"a/512", "é/512"}));
  DisposeWindow(w);
  EXPECT_EQ(carbon::TypeText(w, "a", 0), errInvalidWindowRef);
}

// The edit field's caret and deletions step over whole UTF-8 characters, never into one.
TEST_F(ControlsTest, EditTextCaretAndDeletionsNeverSplitACharacter) {
  struct Case {
    const char* start;
    std::vector<ui::Key> keys;
    const char* typed;
    const char* text;
    SInt16 caret;
  } cases[] = {
      {"a😀b", {ui::Key::End, ui::Key::Left, ui::Key::Delete}, "", "ab", 1},
      {"a😀b", {ui::Key::Home, ui::Key::Right, ui::Key::Right}, "|", "a😀|b", 6},
      {"😀x", {ui::Key::Home, ui::Key::ForwardDelete}, "", "x", 0},
  };
  ControlRef field = Control("PORT", 4);
  for (const Case& c : cases) {
    HIViewSetText(field, c.start);
    ASSERT_EQ(SetKeyboardFocus(window, field, kControlEditTextPart), noErr);
    for (ui::Key k : c.keys) robot.press(k);
    if (*c.typed) robot.type("PORT:4", c.typed);
    robot.drain();
    EXPECT_EQ(HIViewCopyText(field), c.text) << c.start;
    ControlEditTextSelectionRec sel;
    GetControlData(field, 0, kControlEditTextSelectionTag, sizeof sel, &sel, nullptr);
    EXPECT_EQ(sel.selStart, c.caret) << c.start;
    EXPECT_EQ(sel.selEnd, c.caret) << c.start;
  }
}

std::vector<std::string> g_filtered;
ControlKeyFilterResult UpperFilter(ControlRef, SInt16* keyCode, SInt16* charCode, EventModifiers*) {
  g_filtered.push_back(std::to_string(*keyCode) + "/" + std::to_string(*charCode));
  if (*charCode == 'x') return kControlKeyFilterBlockKey;
  if (*charCode >= 'a' && *charCode <= 'z') *charCode = static_cast<SInt16>(*charCode - 'a' + 'A');
  return kControlKeyFilterPassKey;
}

TEST_F(ControlsTest, KeyFilterSeesKeyCodesAndMayReplaceTheCharacter) {
  ControlRef field = Control("PORT", 4);
  ControlKeyFilterUPP f = UpperFilter;
  SetControlData(field, 0, kControlEditTextKeyFilterTag, sizeof f, &f);
  ControlEditTextValidationUPP v = CountValidation;
  SetControlData(field, 0, kControlEditTextValidationProcTag, sizeof v, &v);
  ASSERT_EQ(SetKeyboardFocus(window, field, kControlEditTextPart), noErr);
  g_validations = 0;
  carbon::TypeText(window, "axb", 0);
  carbon::PressKey(window, "\x1c", 0);  // left arrow: the caret moves before "B"
  carbon::PressKey(window, "\x08", 0);  // backspace deletes "A"
  EXPECT_EQ(carbon::PressKey(window, "c", cmdKey), eventNotHandledErr) << "command keys are shortcuts";
  std::string text;
  GetControlData(field, 0, kControlEditTextCFStringTag, sizeof text, &text, nullptr);
  EXPECT_EQ(text, "B");
  EXPECT_EQ(g_filtered, (std::vector<std::string>{"0/97", "0/120", "0/98", "123/28", "51/8"}));
  EXPECT_EQ(g_validations, 4) << "every change the field takes, and no blocked key";
  // A paste goes past the filter but not past the validation.
  ControlEditTextSelectionRec all{0, 1};
  SetControlData(field, 0, kControlEditTextSelectionTag, sizeof all, &all);
  EXPECT_EQ(carbon::PasteText(field, "xyz"), noErr);
  GetControlData(field, 0, kControlEditTextCFStringTag, sizeof text, &text, nullptr);
  EXPECT_EQ(text, "xyz");
  EXPECT_EQ(g_filtered.size(), 5u);
  EXPECT_EQ(g_validations, 5);
}

TEST_F(ControlsTest, EditTextDataSizesAndTextsPastSixteenBitOffsets) {
  ControlRef field = Control("PORT", 4);
  ASSERT_EQ(SetControlData(field, 0, kControlEditTextTextTag, 5, "hello"), noErr);
  std::size_t size = 0;
  ASSERT_EQ(GetControlData(field, 0, kControlEditTextTextTag, 0, nullptr, &size), noErr);
  EXPECT_EQ(size, 5u) << "the size asked for first";
  char head[3] = {};
  ASSERT_EQ(GetControlData(field, 0, kControlEditTextTextTag, sizeof head, head, &size), noErr);
  EXPECT_EQ(std::string(head, sizeof head), "hel");
  EXPECT_EQ(size, 5u);
  // A text longer than a 16-bit offset reaches: the selection stays within what offsets can name.
  std::string text(40000, 'a');
  ASSERT_EQ(SetControlData(field, 0, kControlEditTextTextTag, text.size(), text.data()), noErr);
  ControlEditTextSelectionRec sel;
  ASSERT_EQ(GetControlData(field, 0, kControlEditTextSelectionTag, sizeof sel, &sel, nullptr), noErr);
  EXPECT_EQ(sel.selStart, 0x7FFF);
  EXPECT_EQ(sel.selEnd, 0x7FFF);
  const ControlEditTextSelectionRec cases[][2] = {{{10, 20}, {10, 20}}, {{-5, 0x7FFF}, {0, 0x7FFF}}};
  for (const auto& c : cases) {
    ASSERT_EQ(SetControlData(field, 0, kControlEditTextSelectionTag, sizeof c[0], &c[0]), noErr);
    ASSERT_EQ(GetControlData(field, 0, kControlEditTextSelectionTag, sizeof sel, &sel, nullptr), noErr);
    EXPECT_EQ(sel.selStart, c[1].selStart);
    EXPECT_EQ(sel.selEnd, c[1].selEnd);
  }
  // Keys typed into it: the caret never wraps round to a negative offset.
  ASSERT_EQ(SetKeyboardFocus(window, field, kControlEditTextPart), noErr);
  for (const char* key : {"\x04", "b"}) {
    SCOPED_TRACE(static_cast<int>(key[0]));
    carbon::PressKey(window, key, 0);
    ASSERT_EQ(GetControlData(field, 0, kControlEditTextSelectionTag, sizeof sel, &sel, nullptr), noErr);
    EXPECT_EQ(sel.selStart, 0x7FFF);
    EXPECT_EQ(sel.selEnd, 0x7FFF);
  }
}

// A press a live display's host handed over: the loop waits on the host for its own pointer events,
// the motion that came meanwhile coalesced, until the release; held still, it answers where it is.
TEST_F(ControlsTest, MouseTrackingOfAHostsPressTakesTheHostsMotionAndRelease) {
  TrackLog log;
  static const EventTypeSpec mouse[] = {{kEventClassMouse, kEventMouseDown},
                                        {kEventClassMouse, kEventMouseDragged},
                                        {kEventClassMouse, kEventMouseUp}};
  InstallEventHandler(GetWindowEventTarget(window), TrackingPress, 3, mouse, &log, nullptr);
  ui::Window* w = nullptr;
  for (ui::Window* each : ui::engine().windows())
    if (carbon::WindowRefOf(each) == window) w = each;
  ASSERT_NE(w, nullptr);
  auto event = [w](ui::InputEvent::Type type, double x, double y) {
    ui::InputEvent e;
    e.type = type;
    e.window = w;
    e.x = x;
    e.y = y;
    return e;
  };
  auto post = [](ui::InputEvent e) {
    core::RunLoop::main().performOnMainThread([e] { ui::deliverFromHost(e); }, false, true);
  };
  using T = ui::InputEvent::Type;
  // Two moves already read when the press is served, then the release.
  post(event(T::PointerDragged, 110, 331));
  post(event(T::PointerDragged, 130, 333));
  log.onSample = [&] {
    log.onSample = nullptr;
    post(event(T::PointerUp, 140, 335));
  };
  EXPECT_TRUE(ui::deliverFromHost(event(T::PointerDown, 100, 330)));
  EXPECT_EQ(log.samples, (std::vector<std::string>{"130,333 after 0 ticks", "140,335 up after 0 ticks"}))
      << "no drag or release event besides the tracking";
  EXPECT_EQ(ui::hostPointerHeld(), nullptr);
  // A button held still: the bounded wait answers the same place, still down.
  log = {};
  log.onSample = [&] {
    log.onSample = nullptr;
    post(event(T::PointerUp, 100, 330));
  };
  EXPECT_TRUE(ui::deliverFromHost(event(T::PointerDown, 100, 330)));
  EXPECT_EQ(log.samples, (std::vector<std::string>{"100,330 after 0 ticks", "100,330 up after 0 ticks"}));
  // A press that does not track leaves the host's events to the window as before.
  log = {};
  ui::deliverFromHost(event(T::PointerDown, 510, 300));  // not handled: nothing tracks there
  post(event(T::PointerDragged, 515, 305));
  post(event(T::PointerUp, 520, 310));
  while (core::RunLoop::main().runOnce(0)) {
  }
  EXPECT_EQ(log.samples, (std::vector<std::string>{"event dragged", "event up"}));
}

}  // namespace
