// The engine's modal sessions, alerts, sheets, focus and passes, driven by the robot.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>

#include "core/date.h"
#include "core/runloop.h"
#include "ui/AlertWindow.h"
#include "ui/Backend.h"
#include "ui/Engine.h"
#include "ui/Input.h"
#include "ui/Look.h"
#include "ui/MenuWindow.h"
#include "ui/Robot.h"

namespace {

using ui::engine;

// Each new test view takes the next slot of a column, so that no two views of a window overlap.
ui::Rect nextSlot() {
  static int n = 0;
  return {10, 10 + 30.0 * (n++ % 8), 100, 22};
}

// A button that runs a callback.
class Button : public ui::View {
 public:
  Button(std::string id, std::function<void()> f, std::string role = {}) : View("button"), m_f(std::move(f)) {
    setIdentifier(std::move(id));
    setRole(std::move(role));
    setFrame(nextSlot());
  }
  bool performClick() override {
    if (m_f) m_f();
    return true;
  }

 private:
  std::function<void()> m_f;
};

// A field that takes focus and appends typed text.
class Field : public ui::View {
 public:
  explicit Field(std::string id, int order) : View("text") {
    setIdentifier(std::move(id));
    setFocusOrder(order);
    setFrame(nextSlot());
  }
  bool acceptsFirstResponder() const override { return true; }
  bool insertText(const std::string& s) override {
    setStringValue(stringValue() + s);
    return true;
  }
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { engine().reset(); }
  void TearDown() override { EXPECT_EQ(engine().sessionDepth(), 0u); }
  ui::Robot robot;
};

ui::Window* makeWindow(const std::string& title) {
  auto* w = new ui::Window;
  w->setTitle(title);
  w->setFrame({0, 0, 300, 260});
  return w;
}

TEST_F(EngineTest, NestedSessionsUnwindInOrder) {
  std::unique_ptr<ui::Window> editor(makeWindow("Editor")), chooser(makeWindow("Chooser"));
  int alertAnswer = 99;
  editor->contentView().addSubview(
      std::make_unique<Button>("choose", [&] { engine().runModalForWindow(chooser.get()); }));
  editor->contentView().addSubview(std::make_unique<Button>("ok", [&] { engine().stopModalWithCode(7); }));
  chooser->contentView().addSubview(std::make_unique<Button>("pick", [&] {
    alertAnswer = engine().runAlert({"Really?", "", {"Yes", "No"}});
    engine().stopModal();
  }));
  robot.click("choose").click("pick").answer(0).click("ok");
  int code = 0;
  robot.run([&] { code = engine().runModalForWindow(editor.get()); });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(alertAnswer, 0);
  EXPECT_EQ(engine().sessionLog(), (std::vector<std::string>{"begin Editor", "begin Chooser", "begin Really?",
                                                             "end Really?", "end Chooser", "end Editor"}));
}

TEST_F(EngineTest, APolledSessionContinuesWithoutInputAndTakesAStepWhenOneWaits) {
  std::unique_ptr<ui::Window> progress(makeWindow("Scan Progress"));
  progress->contentView().addSubview(std::make_unique<Button>("cancel", [&] { engine().stopModal(); }));
  ui::ModalSession* s = engine().beginModalSession(progress.get());
  for (int row = 0; row < 100; ++row)
    ASSERT_EQ(engine().pollModalSession(s), ui::kRunContinues);  // no step: no failure
  robot.click("cancel");
  EXPECT_EQ(engine().pollModalSession(s), ui::kRunStopped);
  EXPECT_EQ(engine().pollModalSession(s), ui::kRunContinues);
  engine().endModalSession(s);
}

TEST_F(EngineTest, AlertAnswersByButton) {
  struct Case {
    std::vector<std::string> buttons;
    int answer;
    std::string title;
    int expected;
  } cases[] = {
      {{"OK"}, 1, "", 1},
      {{"Yes", "Cancel"}, 1, "", 1},
      {{"Yes", "Cancel"}, 0, "", 0},
      {{"Save", "Cancel", "Don't Save"}, -1, "", -1},
      {{"Save", "Cancel", "Don't Save"}, 0, "Don't Save", -1},
      {{"Save", "Cancel", "Don't Save"}, 0, "Cancel", 0},
      {{}, 1, "", 1},  // no titles: the toolkit's own OK button
  };
  for (const Case& c : cases) {
    if (c.title.empty())
      robot.answer(c.answer);
    else
      robot.answer(c.title);
    EXPECT_EQ(engine().runAlert({"Question", "More", c.buttons}), c.expected) << c.buttons.size();
  }
  ASSERT_EQ(engine().shownAlerts().size(), std::size(cases));
  EXPECT_EQ(engine().shownAlerts()[0].content.informative, "More");
}

TEST_F(EngineTest, SheetAnswerComesInALaterPass) {
  std::unique_ptr<ui::Window> main(makeWindow("Main"));
  main->makeKeyAndOrderFront();
  int got = 99;
  engine().beginSheet({"Saved.", "", {"OK"}}, main.get(), [&](int a) { got = a; });
  EXPECT_TRUE(engine().hasSheet(main.get()));
  EXPECT_EQ(got, 99);
  robot.answer(1);
  robot.drain();
  EXPECT_EQ(got, 1);
  EXPECT_FALSE(engine().hasSheet(main.get()));
  EXPECT_EQ(engine().shownAlerts().back().sheetOf, "Main");
}

// Sheets queue per window: one at a time, and one begun before its window shows waits for it.
TEST_F(EngineTest, SheetsQueuePerWindowAndWaitForItToShow) {
  std::unique_ptr<ui::Window> main(makeWindow("Main"));
  std::vector<std::string> answered;
  engine().beginSheet({"Retrieval successful", "", {"OK"}}, main.get(),
                      [&](int) { answered.push_back("first"); });
  engine().beginSheet({"Second", "", {"OK"}}, main.get(), [&](int) { answered.push_back("second"); });
  EXPECT_FALSE(engine().hasSheet(main.get()));
  EXPECT_EQ(engine().queuedSheets(main.get()), 2u);
  main->makeKeyAndOrderFront();
  EXPECT_TRUE(engine().hasSheet(main.get()));
  EXPECT_EQ(engine().queuedSheets(main.get()), 1u);
  robot.answer(1);
  robot.drain();
  EXPECT_EQ(answered, std::vector<std::string>{"first"});
  EXPECT_TRUE(engine().hasSheet(main.get()));  // the second one came up
  EXPECT_EQ(engine().shownAlerts().back().content.message, "Retrieval successful");
  robot.answer(1);
  robot.drain();
  EXPECT_EQ(answered, (std::vector<std::string>{"first", "second"}));
  EXPECT_FALSE(engine().hasSheet(main.get()));
  // A panel of a façade counts as a sheet while it is up.
  engine().addPanelSheet(main.get());
  EXPECT_TRUE(engine().hasSheet(main.get()));
  engine().removePanelSheet(main.get());
  EXPECT_FALSE(engine().hasSheet(main.get()));
}

TEST_F(EngineTest, FocusReturnAndEscape) {
  std::unique_ptr<ui::Window> w(makeWindow("Form"));
  int ok = 0, cancel = 0;
  auto* a = static_cast<Field*>(w->contentView().addSubview(std::make_unique<Field>("a", 2)));
  auto* b = static_cast<Field*>(w->contentView().addSubview(std::make_unique<Field>("b", 1)));
  w->contentView().addSubview(std::make_unique<Button>(
      "ok", [&] { ++ok; }, "default"));
  auto* c = w->contentView().addSubview(std::make_unique<Button>(
      "cancel", [&] { ++cancel; }, "cancel"));
  w->makeKeyAndOrderFront();
  robot.type("a", "xé").press(ui::Key::Tab).press(ui::Key::Return).press(ui::Key::Escape).drain();
  EXPECT_EQ(a->stringValue(), "xé");
  EXPECT_EQ(w->firstResponder(), b);  // Tab wraps to the lowest focus order
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(cancel, 1);
  c->setEnabled(false);
  robot.press(ui::Key::Escape).drain();
  EXPECT_EQ(cancel, 1);  // a disabled cancel button does not answer Escape
}

TEST_F(EngineTest, ARemovedSubviewTakesTheFocusWithItAndCanComeBack) {
  std::unique_ptr<ui::Window> w(makeWindow("Form"));
  auto* box = w->contentView().addSubview(std::make_unique<ui::View>("box"));
  auto* pane = box->addSubview(std::make_unique<ui::View>("view"));
  auto* field = static_cast<Field*>(pane->addSubview(std::make_unique<Field>("a", 1)));
  w->makeKeyAndOrderFront();
  robot.type("a", "x").drain();
  ASSERT_EQ(w->firstResponder(), field);
  EXPECT_EQ(box->removeSubview(field), nullptr);  // not a direct subview
  std::unique_ptr<ui::View> out = box->removeSubview(pane);
  ASSERT_EQ(out.get(), pane);
  EXPECT_EQ(out->superview(), nullptr);
  EXPECT_EQ(w->firstResponder(), nullptr);
  EXPECT_EQ(w->find("a"), nullptr);
  box->addSubview(std::move(out));
  robot.type("a", "y").drain();
  EXPECT_EQ(field->stringValue(), "xy");
}

TEST_F(EngineTest, EndOfPassWorkAndRedraw) {
  std::unique_ptr<ui::Window> w(makeWindow("Form"));
  auto* f = w->contentView().addSubview(std::make_unique<Field>("name", 1));
  w->makeKeyAndOrderFront();
  int passes = 0;
  int id = core::RunLoop::main().addEndOfPassHook([&] { ++passes; });
  robot.type("name", "ab").drain();
  EXPECT_EQ(passes, 3);  // focus, then one pass per character
  ASSERT_EQ(w->recorder().ops().size(), 1u);
  EXPECT_EQ(w->recorder().ops()[0].text, "ab");
  core::RunLoop::main().removeEndOfPassHook(id);
  f->setStringValue("c");
  robot.then("nothing", [] {}).drain();
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(w->recorder().ops()[0].text, "c");
}

TEST_F(EngineTest, WorkerCallsRunOnTheMainThreadMarkedOnesInsideTheSession) {
  constexpr int kWorkers = 8, kCalls = 1000;
  ui::Window progress;
  progress.setTitle("Please wait");
  std::atomic<int> marked{0}, unmarked{0}, wrongThread{0}, wrongPlace{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    bool mark = w % 2 == 0;
    workers.emplace_back([&, mark] {
      for (int i = 0; i < kCalls; ++i)
        core::RunLoop::main().performOnMainThread(
            [&, mark] {
              if (!core::RunLoop::isMainThread()) ++wrongThread;
              if ((engine().sessionDepth() == 1) != mark) ++wrongPlace;
              if (mark && ++marked == kWorkers / 2 * kCalls) engine().stopModal();
              if (!mark) ++unmarked;
            },
            true, mark);
    });
  }
  engine().runModalForWindow(&progress);
  EXPECT_EQ(marked, kWorkers / 2 * kCalls);
  EXPECT_TRUE(core::RunLoop::main().runUntil([&] { return unmarked == kWorkers / 2 * kCalls; }, 60));
  for (auto& t : workers) t.join();
  EXPECT_EQ(wrongThread, 0);
  EXPECT_EQ(wrongPlace, 0);
}

TEST_F(EngineTest, TimersFireOnTheVirtualClockWhenTheScriptMovesIt) {
  core::Clock::useVirtualTime(core::Date());
  ui::Window w;
  w.setTitle("Scanning");
  int ticks = 0;
  core::RunLoop& loop = core::RunLoop::main();
  auto tick = loop.addTimer(1.0, true, [&] { ++ticks; });
  auto stop = loop.addTimer(3.5, false, [&] { engine().stopModalWithCode(5); });
  robot.then("no time passes by itself", [&] { EXPECT_EQ(ticks, 0); }).advance(2.5);
  robot.then("two ticks", [&] { EXPECT_EQ(ticks, 2); }).advance(1.0);
  EXPECT_EQ(engine().runModalForWindow(&w), 5);  // the one-shot timer ended the session
  EXPECT_EQ(ticks, 3);
  loop.cancelTimer(tick);
  loop.cancelTimer(stop);
  core::Clock::useRealTime();
}

using EngineDeathTest = EngineTest;

TEST_F(EngineDeathTest, UnansweredInputFailsWithTheTitle) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(engine().runAlert({"Unable to connect to the device.", "", {}}),
               "alert \"Unable to connect to the device.\" waits for an answer");
  EXPECT_DEATH(
      {
        engine().setIdleGrace(std::chrono::milliseconds(0));
        ui::Window w;
        w.setTitle("Select Device");
        engine().runModalForWindow(&w);
      },
      "modal session of \"Select Device\" waits for input that no script gives");
  auto blocked = [this] {
    ui::Window main;
    ui::Window dialog;
    main.setTitle("Main");
    main.setFrame({0, 0, 300, 260});
    dialog.setTitle("Dialog");
    main.makeKeyAndOrderFront();
    main.contentView().addSubview(std::make_unique<Button>("go", [] {}));
    robot.click("Main", "go");
    engine().runModalForWindow(&dialog);
  };
  EXPECT_DEATH(blocked(), "\"Main\" is behind the modal session of \"Dialog\"");
  EXPECT_DEATH(
      {
        robot.click("x");
        engine().runAlert({"Delete?", "", {"OK", "Cancel"}});
      },
      "alert \"Delete\\?\" is up, but the script's next step is: click x");
}

}  // namespace

namespace {

// Robots are counted while they live; a copy would leave the count off by one.
static_assert(!std::is_copy_constructible_v<ui::Robot> && !std::is_copy_assignable_v<ui::Robot>);

// A host without a robot (the data source inside a real TWAIN host) must not end on an alert.
TEST(EngineUnattended, AnAlertNobodyScriptsTakesItsDefaultButtonAndIsWrittenToStandardError) {
  engine().reset();
  testing::internal::CaptureStderr();
  int answer = engine().runAlert({"The scanner is busy.", "Try again later.", {"OK", "Cancel"}});
  std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(written, "The scanner is busy. Try again later.\n");
  ASSERT_EQ(engine().shownAlerts().size(), 1u);
  EXPECT_EQ(engine().shownAlerts()[0].answer, 1);
  EXPECT_EQ(engine().sessionDepth(), 0u);
  engine().reset();
}

}  // namespace

namespace {

// A display host that records what it was told, with a waiter that counts its waits and wakes.
std::vector<std::string> g_hostLog;
const ui::Backend kRecordingHost{
    "recording",
    [](ui::Window& w) { g_hostLog.push_back("show " + w.title()); },
    [](ui::Window& w) { g_hostLog.push_back("hide " + w.title()); },
    [](ui::Window& w) { g_hostLog.push_back("close " + w.title()); },
    [](ui::Window& w) { g_hostLog.push_back("order " + w.title()); },
    [](ui::Window& w) { g_hostLog.push_back("title " + w.title()); },
    [](ui::Window&) {},
    [](ui::Window&) {},
    [](ui::Window& w, bool modal) { g_hostLog.push_back((modal ? "modal " : "modeless ") + w.title()); },
};

// A host's waiter that counts its waits and wakes; a wake ends a wait early, as a real host's does.
class CountingWaiter : public core::Waiter {
 public:
  void wait(double seconds) override {
    ++waits;
    std::unique_lock lock(m_lock);
    m_cv.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_woken; });
    m_woken = false;
  }
  void wake() override {
    {
      std::lock_guard lock(m_lock);
      m_woken = true;
    }
    ++wakes;
    m_cv.notify_all();
  }
  std::atomic<int> waits{0}, wakes{0};

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  bool m_woken = false;
};

// With no robot, a modal session that has nothing to do waits on the host (its waiter) for a
// person's input, however long: it does not fail. The input here comes from a worker's hand-over.
TEST(EngineHost, AModalSessionWithoutARobotWaitsOnTheHostsWaiterForInput) {
  engine().reset();
  engine().setIdleGrace(std::chrono::milliseconds(0));
  ui::registerBackend(kRecordingHost);
  ASSERT_TRUE(ui::useDisplay("recording"));
  auto waiter = std::make_shared<CountingWaiter>();
  core::RunLoop::main().setWaiter(waiter);
  g_hostLog.clear();
  {
    std::unique_ptr<ui::Window> w(makeWindow("Select Device"));
    w->contentView().addSubview(std::make_unique<Button>("ok", [] { engine().stopModalWithCode(4); }));
    ui::Rect okPlace = w->find("ok")->frameInWindow();
    std::thread person([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      core::RunLoop::main().performOnMainThread(
          [&] {
            ui::InputEvent e;
            e.window = w.get();
            e.x = okPlace.x + 1;
            e.y = okPlace.y + 1;
            ui::deliver(e);
            e.type = ui::InputEvent::Type::PointerUp;
            ui::deliver(e);
          },
          false, true);
    });
    EXPECT_EQ(engine().runModalForWindow(w.get()), 4);
    person.join();
    w->setTitle("Chosen");
    w->close();
  }
  EXPECT_GE(waiter->waits.load(), 1);
  EXPECT_GE(waiter->wakes.load(), 1);
  EXPECT_EQ(g_hostLog,
            (std::vector<std::string>{"show Select Device", "modal Select Device", "modeless Select Device",
                                      "title Chosen", "hide Chosen", "close Chosen"}));
  core::RunLoop::main().setWaiter(nullptr);
  ui::useDisplay("headless");
  engine().setIdleGrace(std::chrono::milliseconds(10000));
}

// While a robot is attached, windows go to the headless host, which records what it was told.
TEST_F(EngineTest, WindowsShowOnTheHeadlessHostWhileARobotIsAttached) {
  ui::clearHeadlessLog();
  std::unique_ptr<ui::Window> w(makeWindow("Progress"));
  w->makeKeyAndOrderFront();
  w->setTitle("Progress 50%");
  w->orderOut();
  EXPECT_EQ(ui::headlessLog(),
            (std::vector<std::string>{"show Progress", "title Progress 50%", "hide Progress 50%"}));
}

using EngineNoDisplayDeathTest = ::testing::Test;

// Neither robot nor display host: showing a window ends the program with a message, never a dump.
TEST_F(EngineNoDisplayDeathTest, ShowingAWindowSaysNoDisplayAndExitsNonZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ui::Window w;
        w.setTitle("Lonely");
        w.makeKeyAndOrderFront();
      },
      ::testing::ExitedWithCode(3), "no display: cannot show the window \"Lonely\"");
}

}  // namespace

namespace {

TEST(AlertTemplate, WrapsAtSpacesAndNeverSplitsACharacter) {
  struct Case {
    const char* text;
    size_t columns;
    std::vector<std::string> lines;
  } cases[] = {
      {"aaa bbb ccc", 7, {"aaa bbb", "ccc"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"😀😀😀", 2, {"😀😀", "😀"}},
      {"one\ntwo", 10, {"one", "two"}},
      {"", 5, {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::wrapText(c.text, c.columns), c.lines) << c.text;
}

// Every alert and sheet is a window of one template: icon, texts, buttons right to left from the
// default one, a third apart on the left; the robot's answer is a click on the button it names.
TEST_F(EngineTest, AlertsAndSheetsAreWindowsOfTheTemplate) {
  std::string longer(30, 'x');
  longer = "The address book on the device has changed since it was read; " + longer + " " + longer;
  struct Case {
    ui::AlertContent content;
    std::vector<std::string> buttons;  // titles, in the template's order
    std::vector<double> xs;            // their left edges
    size_t informativeLines;
  } cases[] = {
      {{"Saved.", "", {}, ""}, {"OK"}, {318}, 0},
      {{"Save changes?", longer, {"Save", "Cancel", "Don't Save"}, "caution"},
       {"Save", "Cancel", "Don't Save"},
       {318, 224, 104},
       4},  // at most 45 characters a line: the two long words stand alone
  };
  for (const Case& c : cases) {
    ui::AlertWindow w(c.content, nullptr);
    for (size_t i = 0; i < c.buttons.size(); ++i) {
      ui::View* b = w.button(i);
      ASSERT_NE(b, nullptr) << i;
      EXPECT_EQ(b->title(), c.buttons[i]);
      EXPECT_EQ(b->frame().x, c.xs[i]) << c.buttons[i];
      EXPECT_EQ(b->role(), i == 0 ? "default" : c.buttons[i] == "Cancel" ? "cancel" : "") << c.buttons[i];
      EXPECT_LE(b->frame().y + b->frame().height + 20, w.frame().height);
    }
    EXPECT_EQ(w.button(c.buttons.size()), nullptr);
    EXPECT_EQ(w.find("icon")->title(), c.content.icon.empty() ? "note" : c.content.icon);
    ui::View* info = w.find("informative");
    EXPECT_EQ(info ? ui::wrapText(info->stringValue(), 1000).size() : 0u, c.informativeLines);
  }
  // A run: shown as a modal window, answered by a click on "Don't Save".
  ui::clearHeadlessLog();
  robot.answer("Don't Save");
  EXPECT_EQ(engine().runAlert(cases[1].content), -1);
  EXPECT_EQ(ui::headlessLog(), (std::vector<std::string>{"show Save changes?", "modal Save changes?",
                                                         "hide Save changes?", "modeless Save changes?"}));
  // A sheet lies over the top of its window, centred.
  std::unique_ptr<ui::Window> main(makeWindow("Main"));
  main->setFrame({100, 50, 500, 300});
  main->makeKeyAndOrderFront();
  int got = 99;
  engine().beginSheet({"Saved.", "", {"OK"}, ""}, main.get(), [&](int a) { got = a; });
  ui::Window* sheet = engine().windows().back();
  EXPECT_EQ(engine().sheetParent(sheet), main.get());
  EXPECT_EQ(sheet->frame().x, 140);
  EXPECT_EQ(sheet->frame().y, 50);
  EXPECT_EQ(engine().keyWindow(), main.get());
  robot.answer(1).drain();
  EXPECT_EQ(got, 1);
  EXPECT_EQ(engine().windows().back(), main.get());
}

}  // namespace

// Colours of interface files: hex with or without alpha, or components from 0 to 1; anything else refused.
TEST(Look, ColoursParseOrAreRefused) {
  struct Case {
    const char* text;
    bool ok;
    ui::Colour want;
  } cases[] = {
      {"#3584e4", true, {0x35 / 255.0, 0x84 / 255.0, 0xe4 / 255.0, 1, true}},
      {"#3584e480", true, {0x35 / 255.0, 0x84 / 255.0, 0xe4 / 255.0, 0x80 / 255.0, true}},
      {"1 0 0", true, {1, 0, 0, 1, true}},
      {"0.5 0.25 0 0.5", true, {0.5, 0.25, 0, 0.5, true}},
      {"#12345", false, {}},
      {"#3584e4x", false, {}},
      {"2 0 0", false, {}},
      {"red", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    ui::Colour got;
    EXPECT_EQ(ui::parseColour(c.text, &got), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(got, c.want) << c.text;
    }
  }
}

namespace {

// A pointer event at a point of the open menu's window (the topmost window named "menu").
void PressInMenu(double x, double y, ui::InputEvent::Type type) {
  ui::Window* menu = nullptr;
  for (ui::Window* w : ui::engine().windows())
    if (w->name() == "menu" && w->isVisible()) menu = w;
  ASSERT_NE(menu, nullptr) << "no open menu";
  ui::InputEvent e;
  e.type = type;
  e.window = menu;
  e.x = x;
  e.y = y;
  ui::deliver(e);
}

}  // namespace

TEST_F(EngineTest, AnOpenMenuAnswersTheItemClickedOrEscape) {
  ui::Window owner;
  owner.setTitle("Owner");
  owner.setFrame({100, 100, 300, 200});
  owner.makeKeyAndOrderFront();
  const std::vector<ui::MenuEntry> items = {{"One"}, {"Two"}, {""}, {"Off", false}, {"Four"}};
  // Rows from the top margin: One, Two, the separator, Off (disabled), Four.
  const double row = ui::kMenuItemHeight, top = ui::kMenuTop;
  struct Case {
    std::string what;
    double y;  // in the menu window, or -1 for Escape
    int want;
  } cases[] = {{"second item", top + row * 1.5, 1},
               {"last item after the separator", top + row * 3 + ui::kMenuSeparatorHeight + row / 2, 4},
               {"Escape", -1, -1}};
  for (const Case& c : cases) {
    if (c.y < 0) {
      robot.press(ui::Key::Escape);
    } else {
      robot.then("press", [&] { PressInMenu(20, c.y, ui::InputEvent::Type::PointerDown); });
      robot.then("release", [&] { PressInMenu(20, c.y, ui::InputEvent::Type::PointerUp); });
    }
    EXPECT_EQ(ui::runMenu(owner, {10, 20, 100, 22}, items, 0), c.want) << c.what;
  }
  // A release on the disabled item or the separator chooses nothing; Escape then ends the menu.
  robot.then("press", [&] {
    PressInMenu(20, top + row * 2 + ui::kMenuSeparatorHeight + row / 2, ui::InputEvent::Type::PointerUp);
  });
  robot.then("separator", [&] { PressInMenu(20, top + row * 2 + 3, ui::InputEvent::Type::PointerUp); });
  robot.press(ui::Key::Escape);
  EXPECT_EQ(ui::runMenu(owner, {10, 20, 100, 22}, items, 0), -1);
  // The menu lies under the anchor, in screen coordinates, as wide as it at least.
  robot.then("look", [&] {
    for (ui::Window* w : ui::engine().windows())
      if (w->name() == "menu") {
        EXPECT_EQ(w->frame().x, 110);
        EXPECT_EQ(w->frame().y, 142);
        EXPECT_EQ(w->frame().width, 120);
      }
  });
  robot.press(ui::Key::Escape);
  ui::runMenu(owner, {10, 20, 100, 22}, items, 0);
}
