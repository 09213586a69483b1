// The panel password prompt, the plug-in's check alerts and the button with a remembered action.
#include <gtest/gtest.h>

#include <cstdlib>

#include "appkit/Application.h"
#include "appkit/Robot.h"
#include "core/bundle.h"
#include "faxdeck/FaxCheckAlerts.h"
#include "faxdeck/FaxTexts.h"
#include "faxdeck/PDEHelpers.h"
#include "faxdeck/PasswordWnd.h"
#include "testsupport/TestSupport.h"
#include "ui/Engine.h"

using namespace faxdeck;

namespace {

const std::string kSource = std::getenv("SUITE_SOURCE_DIR");

class FaxPrompt : public ::testing::Test {
 protected:
  // The alert tests compare English texts, so the language must not come from the caller's
  // environment. LC_ALL overrides LC_MESSAGES, which overrides LANG, so all three have to go. The
  // resource path is set again each time because one test points it at an empty folder.
  void SetUp() override {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    ui::engine().reset();
    appkit::NSApp().reset();
    setBPath(kSource + "/resources/faxdeck");
  }
  void TearDown() override { EXPECT_EQ(ui::engine().sessionDepth(), 0u); }
  appkit::Robot robot;
};

TEST_F(FaxPrompt, TakesFourDigitsAndAnswersByButton) {
  struct Case {
    const char* typed;
    const char* button;
    bool answer;
    const char* password;
  } cases[] = {
      {"12345", "OkButton", true, "1234"},  // the fifth digit is refused
      {"1a2", "OkButton", true, "12"},      // letters are refused
      {"", "OkButton", true, ""},
      {"2468", "CancelButton", false, "2468"},  // the caller keeps what was typed either way
  };
  for (const Case& c : cases) {
    PasswordWnd prompt;
    // Starts as the opposite of the expected answer, so a prompt that never ran fails the case.
    bool answer = !c.answer;
    // bIsVaild() returns only when the prompt's session ends, so the typing and the click are
    // queued first and run() plays them while the prompt is open.
    robot.type("passwordSecureTextField", c.typed).click(c.button).run([&] { answer = prompt.bIsVaild(); });
    EXPECT_EQ(answer, c.answer) << c.typed << " " << c.button;
    EXPECT_EQ(prompt.getPassword(), c.password) << c.typed;
    EXPECT_TRUE(prompt.window()->isCentered());
    prompt.close();
  }
}

TEST_F(FaxPrompt, ReturnIsOkAndClosingTheWindowIsCancel) {
  PasswordWnd prompt;
  bool answer = false;
  robot.type("passwordSecureTextField", "9").press(ui::Key::Return).run([&] { answer = prompt.bIsVaild(); });
  EXPECT_TRUE(answer);
  PasswordWnd closed;
  answer = true;
  // The prompt has no window to close until it is running, so the close is a queued step; answer
  // is preset to true so that the NO must come from the prompt.
  robot.then("close", [&] { closed.window()->close(); }).run([&] { answer = closed.bIsVaild(); });
  EXPECT_FALSE(answer);
}

TEST_F(FaxPrompt, WithoutItsInterfaceFileAnswersNo) {
  testsupport::TempFolder empty("faxdeck-no-nib");
  setBPath(empty.path);
  PasswordWnd prompt;
  // No robot step is queued: the prompt has to answer by itself, without opening a session that
  // would wait for input.
  EXPECT_FALSE(prompt.bIsVaild());
  EXPECT_EQ(prompt.getPassword(), "");
}

TEST_F(FaxPrompt, CheckAlertTranslatesTheLabelAndShowsTheInformativeTextAsIs) {
  // The label "Phone Number" is translated to "Fax Number" inside the message. The second label
  // has no translation and contains format directives, which have to appear as plain text and not
  // be expanded.
  robot.answer(1).answer(1).run([] {
    ShowFaxCheckError("Phone Number");
    ShowFaxCheckError("Number %d %@");
  });
  // A reference to the engine's own list, not a copy, so the last size check would notice an alert
  // shown by the call before it.
  const auto& shown = ui::engine().shownAlerts();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].content.message, "Invalid characters in Fax Number.");
  EXPECT_EQ(shown[0].content.informative, "You can only use numeric characters(0-9) and symbols(* # : -).");
  EXPECT_EQ(shown[1].content.message, "Invalid characters in Number %d %@.");
  EXPECT_EQ(ShowTipInformationForRemoveFromGroup(), 0);
  EXPECT_EQ(shown.size(), 2u);
}

TEST_F(FaxPrompt, PrintButtonPerformsTheRememberedAction) {
  // makeObject finds the button by its class name, so the classes have to be registered first.
  registerFaxdeckClasses();
  std::unique_ptr<appkit::NSObject> made = appkit::makeObject("NSPrintButton");
  auto* button = dynamic_cast<NSPrintButton*>(made.get());
  ASSERT_TRUE(button);
  appkit::NSResponder target;
  int runs = 0;
  // Counts only calls with a null sender. The final count of 1 thus shows that the button passes
  // no sender on, though DoPrint: itself is given one, and that the earlier call without a target
  // did nothing.
  target.addAction("print:", [&](appkit::NSObject* sender) { runs += sender == nullptr; });
  button->DoPrint();  // nothing remembered yet
  button->SetOriginTarget(&target, "print:");
  EXPECT_TRUE(button->tryToPerform("DoPrint:", button));
  EXPECT_EQ(runs, 1);
}

}  // namespace
