// Bookvane's shared dialog pieces: formatters, input alerts, the progress panel and the password prompt.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Formatters.h"
#include "InputAlerts.h"
#include "PasswordWindowController.h"
#include "ProgressWindowController.h"
#include "appkit/Application.h"
#include "appkit/Robot.h"
#include "core/bundle.h"
#include "core/runloop.h"

using namespace bookvane;

namespace {

// Drives the dialog pieces with a scripted robot and reads the results back from the controls and
// from the engine's list of shown alerts. Formatter tests put one formatter on a real text field
// through field(), queue keystrokes and call drain() before they look at the text. Tests of modal
// dialogs queue the robot's answers first, because the call that shows the dialog returns only
// after it has been dealt with. The engine is shared by the whole process, so each test starts by
// resetting it and must end with no modal session open.
class DialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The tests compare exact English texts, so the language settings of the caller's environment
    // are cleared before the bundle is opened.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    core::Bundle::setMain(core::Bundle::open(BOOKVANE_APP_DIR));
    ASSERT_TRUE(core::Bundle::main());
  }
  void SetUp() override { ui::engine().reset(); }
  // A dialog that returns without closing its modal session fails here, in the test that caused
  // it.
  void TearDown() override { EXPECT_EQ(ui::engine().sessionDepth(), 0u); }

  // A window holding one field with the formatter, focused.
  appkit::NSTextField& field(std::unique_ptr<appkit::NSFormatter> f) {
    m_window = std::make_unique<appkit::NSWindow>();
    m_window->setTitle("Editor");
    m_window->setFrame({0, 0, 300, 100});
    auto tf = std::make_unique<appkit::NSTextField>();
    tf->setIdentifier("field");
    tf->setFrame({20, 20, 200, 22});
    tf->setFormatter(std::move(f));
    // The window's view tree owns the field. The returned reference lasts as long as m_window, and
    // a second call to field() in one test would leave the earlier reference dangling.
    auto* raw = static_cast<appkit::NSTextField*>(m_window->contentView().addSubview(std::move(tf)));
    // A second field gives the focus somewhere to go: typing into "other" ends the editing of
    // "field", which is when a formatter's display form shows.
    auto other = std::make_unique<appkit::NSTextField>();
    other->setIdentifier("other");
    other->setFrame({20, 50, 200, 22});
    m_window->contentView().addSubview(std::move(other));
    m_window->makeKeyAndOrderFront();
    return *raw;
  }

  appkit::Robot robot;
  std::unique_ptr<appkit::NSWindow> m_window;
};

TEST_F(DialogsTest, LengthFormatterCountsUtf8Bytes) {
  auto limited = std::make_unique<Formatter>();
  limited->setMaxStringLength(32);
  appkit::NSTextField& f = field(std::move(limited));
  std::string thirtyOne(31, 'x');
  // "é" is one character but two bytes in UTF-8. A count of characters would make 32 and let it
  // in; the "a" that follows shows that exactly 32 bytes are allowed.
  robot.paste("field", thirtyOne).type("field", "é").drain();
  EXPECT_EQ(f.stringValue(), thirtyOne);  // 33 bytes: refused
  robot.type("field", "a").drain();
  EXPECT_EQ(f.stringValue(), thirtyOne + "a");
  // With everything selected the paste would replace the text, so it is refused for its own 33
  // bytes and not for what it would add to the 32 already there.
  f.selectText();
  robot.paste("field", std::string(33, 'y')).drain();  // a paste past the limit is refused whole
  EXPECT_EQ(f.stringValue(), thirtyOne + "a");

  // Without setMaxStringLength there is no limit. A value that is not a string has no display
  // text; it is not converted to "3".
  Formatter unlimited;
  std::string none;
  EXPECT_TRUE(unlimited.isPartialStringValid(std::string(10000, 'z'), &none, &none));
  EXPECT_EQ(unlimited.stringForObjectValue(core::Value("abc")), "abc");
  EXPECT_FALSE(unlimited.stringForObjectValue(core::Value(3)));
}

TEST_F(DialogsTest, NumberFormatterEditsAndDisplay) {
  // These are checks of partial input, made while typing. Empty text passes so that a field can be
  // cleared. With the range 1 to 99, "999" still passes and "1000" does not, so a partial check
  // that accepts a text does not prove that its value is in range. The last case is a Unicode
  // digit outside 0-9.
  struct Case {
    const char* text;
    bool withRange;
    bool accepted;
  } cases[] = {
      {"", false, true},     {"0", false, true},   {"099", false, true},
      {"1a", false, false},  {"-1", false, false}, {"1000", false, true},
      {"1000", true, false}, {"999", true, true},  {"٣", false, false},
  };
  for (const Case& c : cases) {
    NumberFormatter n;
    if (c.withRange) n.setValueRangeAsMin(1, 99);
    std::string none;
    EXPECT_EQ(n.isPartialStringValid(c.text, &none, &none), c.accepted) << c.text << " range " << c.withRange;
  }
  NumberFormatter n;
  EXPECT_EQ(n.stringForObjectValue(core::Value(7)), "007");
  EXPECT_EQ(n.stringForObjectValue(core::Value(123)), "123");
  EXPECT_EQ(n.stringForObjectValue(core::Value("42")), "042");
  EXPECT_FALSE(n.stringForObjectValue(core::Value(core::Data{1, 2})));

  auto ids = std::make_unique<NumberFormatter>();
  ids->setValueRangeAsMin(1, 99);
  appkit::NSTextField& f = field(std::move(ids));
  // The padding to three digits appears when editing ends, and intValue still reads "042" as
  // decimal 42, not as octal 34.
  robot.type("field", "42").type("other", "").drain();  // focus moves on: editing ends
  EXPECT_EQ(f.stringValue(), "042");
  EXPECT_EQ(f.intValue(), 42);
}

TEST_F(DialogsTest, PortFormatterTakesInsertedDigitsOnly) {
  auto port = std::make_unique<PortFormatter>();
  port->setFormat("#0");
  appkit::NSTextField& f = field(std::move(port));
  // Typing arrives key by key, so just the "a" is dropped and "80" remains. The paste below
  // arrives as one insertion, and its single letter refuses all of it.
  robot.type("field", "8a0").drain();
  EXPECT_EQ(f.stringValue(), "80");
  robot.paste("field", "80a").drain();
  EXPECT_EQ(f.stringValue(), "80");
  // The paste is taken and gives "8080"; two Deletes bring it to "808" and then "80". Had the
  // paste been refused, the field would end up empty.
  robot.paste("field", "80").press(ui::Key::Delete).press(ui::Key::Delete).drain();
  EXPECT_EQ(f.stringValue(), "80");
  f.selectText();
  robot.press(ui::Key::Delete).drain();  // deleting a selection inserts nothing
  EXPECT_EQ(f.stringValue(), "");
  robot.type("field", "139").type("other", "").drain();
  EXPECT_EQ(f.stringValue(), "139");  // the pattern "#0": no grouping
}

TEST_F(DialogsTest, InputAlertsShowTheirExactTexts) {
  // The item name "100%d %@" checks that a name is inserted as plain text and its percent signs
  // are not read as format directives.
  struct Case {
    std::function<void()> show;
    const char* message;
    const char* informative;
  } cases[] = {
      {[] { ShowCanOnlyUseAlphanumberAndSymbolsError("Login Name"); }, "Invalid characters in Login Name.",
       "You can only use alphanumeric characters (a-z, A-Z, 0-9) and symbols."},
      {[] { ShowNetCheckError("Host"); }, "Invalid characters in Host.",
       "You can only use alphanumeric characters and symbols (- . :)."},
      {[] { ShowFaxCheckError("100%d %@"); }, "Invalid characters in 100%d %@.",
       "You can only use numeric characters (0-9) and symbols (* # : -)."},
      {[] { ShowMailCheckError("E-Mail Address"); }, "Incorrect settings.",
       "Please check the settings for following items.\nPersonal Address : E-Mail Address"},
  };
  for (const Case& c : cases) {
    robot.answer(1);
    c.show();
    const ui::ShownAlert& a = ui::engine().shownAlerts().back();
    EXPECT_EQ(a.content.message, c.message);
    EXPECT_EQ(a.content.informative, c.informative);
    EXPECT_EQ(a.content.buttons, std::vector<std::string>{"OK"});
  }
  // Two answers are queued for the two calls below, used in order, and each call returns the
  // answer it was given.
  robot.answer(1).answer(0);
  EXPECT_EQ(ShowTipInformationForRemoveFromGroup(true), 1);
  EXPECT_EQ(ui::engine().shownAlerts().back().content.message,
            "The personal address is removed from Fax group because there is no phone number.");
  EXPECT_EQ(ShowTipInformationForRemoveFromGroup(false), 0);
  const ui::ShownAlert& tip = ui::engine().shownAlerts().back();
  EXPECT_EQ(tip.content.message,
            "The personal address is removed from E-mail group because there is no E-mail address.");
  EXPECT_EQ(tip.content.informative, "");
  EXPECT_EQ(tip.content.buttons, (std::vector<std::string>{"Yes", "Cancel"}));
}

TEST_F(DialogsTest, ProgressFollowsTheWorkerAndCancelOnlyRaisesTheFlag) {
  ProgressWindowController progress;
  progress.setActDesc("Reading the address book");
  struct Snapshot {
    double bar;
    std::string text;
    bool visible, cancelled;
    size_t depth;
  };
  // Filled and read on the main thread alone, the reads coming after the join, so it needs no
  // lock.
  std::vector<Snapshot> seen;
  auto snapshot = [&] {
    appkit::performOnMainThread(
        [&] {
          seen.push_back({progress.progressIndicator->doubleValue(),
                          progress.descriptTextField->stringValue(), progress.window()->isVisible(),
                          progress.isCancelled(), ui::engine().sessionDepth()});
        },
        true, true);
  };
  // The worker starts before the panel is shown. Its snapshots run on the main thread, which
  // serves them while showProgress() is running.
  std::thread worker([&] {
    snapshot();
    progress.reportProgress(0.0);
    snapshot();
    progress.reportProgress(60.0);
    snapshot();
    appkit::performOnMainThread([&] { robot.click("btnCancel"); }, true, true);
    while (!progress.isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    snapshot();
    // Cancel does not stop the worker or block its reports: the panel still moves to 100%. The
    // worker itself has to look at isCancelled().
    progress.reportProgress(100.0);
    snapshot();
    progress.reportEnd();
  });
  // Blocks in the panel's modal session until the worker calls reportEnd(); a worker that left
  // without that call would leave the test waiting here.
  progress.showProgress();
  worker.join();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].text, "0%");  // shown before the worker's first report
  EXPECT_EQ(seen[1].bar, 0);
  EXPECT_EQ(seen[2].bar, 60);
  EXPECT_EQ(seen[2].text, "60%");
  EXPECT_FALSE(seen[2].cancelled);
  EXPECT_TRUE(seen[3].cancelled);
  EXPECT_TRUE(seen[3].visible);
  EXPECT_EQ(seen[3].depth, 1u);
  EXPECT_EQ(seen[4].text, "100%");
  EXPECT_TRUE(progress.window()->isVisible());  // ended, still on screen until the caller closes it
  EXPECT_EQ(progress.window()->title(), "Please wait\u2026");
  EXPECT_EQ(progress.actTypeTextField->stringValue(), "Reading the address book");
  EXPECT_EQ(progress.btnCancel->title(), "Cancel");
  // The description has to be set before showProgress(); set afterwards, it leaves the label as it
  // was.
  progress.setActDesc("Later");
  EXPECT_EQ(progress.actTypeTextField->stringValue(), "Reading the address book");
  progress.close();
  EXPECT_FALSE(progress.window()->isVisible());
}

TEST_F(DialogsTest, PasswordPromptWantsFourDigits) {
  PasswordWindowController prompt;
  // The whole script is queued before the prompt opens. "123" is too short, and its alert is
  // answered before the next step.
  robot.type("passwordTextField", "123").click("btnOK").answer(1);
  // Without the selection the next keys would be added to "123" instead of replacing it.
  robot.then("select the entry", [&] { prompt.passwordTextField->selectText(); });
  // Four characters, but one is a letter: the field accepts it while typing, and the check comes
  // with OK.
  robot.type("passwordTextField", "12a4").click("btnOK").answer(1);
  // Runs inside the prompt's session, after the second alert: a refused entry stays in the field
  // and the prompt stays open.
  robot.then("check", [&] {
    EXPECT_EQ(prompt.passwordTextField->stringValue(), "12a4");
    EXPECT_TRUE(prompt.window()->isVisible());
  });
  robot.click("btnCancel");
  EXPECT_FALSE(prompt.showPasswordWindow());
  ASSERT_EQ(ui::engine().shownAlerts().size(), 2u);
  for (const ui::ShownAlert& a : ui::engine().shownAlerts()) {
    EXPECT_EQ(a.content.message, "Enter a 4-digit number.");
    EXPECT_EQ(a.content.informative, "");
  }

  // Shown again: the last entry is selected, so typing replaces it; a fifth character is refused.
  robot.type("passwordTextField", "00425").press(ui::Key::Return);
  EXPECT_TRUE(prompt.showPasswordWindow());
  // The password is kept as text, so its leading zeros survive; as a number it would be 42.
  EXPECT_EQ(prompt.password(), "0042");
  // The window's recorded drawing shows what was painted, while stringValue() would give the real
  // digits.
  const auto& ops = prompt.window()->recorder().ops();
  auto drawn = std::find_if(ops.begin(), ops.end(),
                            [](const ui::DrawOp& op) { return op.view == "passwordTextField"; });
  ASSERT_NE(drawn, ops.end());
  EXPECT_EQ(drawn->text, "\u2022\u2022\u2022\u2022");  // never the digits
  for (const ui::ShownAlert& a : ui::engine().shownAlerts())
    EXPECT_EQ(a.content.message.find("0042"), std::string::npos);

  EXPECT_EQ(prompt.window()->title(), "Bookvane");  // the string table's, not the display name
  EXPECT_EQ(prompt.textTitle->stringValue(),
            "Panel Lock Password has been set in the device. Enter the Password.");
  EXPECT_EQ(prompt.textPassWord->stringValue(), "Password");
  EXPECT_EQ(prompt.btnOK->title(), "OK");
}

}  // namespace
