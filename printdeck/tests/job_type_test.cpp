// The Job Type pane and its secure-print dialog, driven by the robot: the checks at OK, the confirmed
// setup, Cancel, Print, and print settings that never hold the passcode.
#include <cups/ppd.h>

#include <fstream>
#include <sstream>

#include "PaneFixture.h"
#include "printdeck/JobTypeSetup.h"
#include "printdeck/JobTypeState.h"
#include "printdeck/PrinterJobPDE4410.h"

using namespace printdeck;
using namespace printdeck_test;

namespace {

const char kUserIDAlert[] = "Invalid value in User ID.";
const char kPasscodeAlert[] = "Invalid value in Secure Print Passcode.";

class JobType : public PrintdeckTest {
 protected:
  void SetUp() override {
    PrintdeckTest::SetUp();
    // The confirmed setup lives in shared state that outlives the pane, so it is emptied here; a
    // response left by one test would otherwise reach the next.
    jobTypeState() = {};
  }
  // Builds the pane in the order the tests rely on: restore, window, willShow(). The writes made
  // on the way are taken and dropped at the end, so that a later take() holds just what the test
  // itself caused.
  PrinterJobPDE4410& show(const std::string& ppd = kPrinterPpd) {
    callback = callbackFor(ppd);
    pane = std::make_unique<PrinterJobPDE4410>(*callback, bundle);
    std::string error;
    pane->restoreValues(error);
    showInWindow(*pane);
    pane->willShow();
    callback->take();
    return static_cast<PrinterJobPDE4410&>(*pane);
  }
  // Chooses "Secure Print" (the dialog opens at once) and runs the steps in it.
  Writes secure(const std::function<void(appkit::Robot&)>& steps) {
    // The robot queues its steps and drain() runs them. The dialog opens inside the first step, so
    // the steps meant for it must be in the queue before drain().
    robot.choose("jobtypeButton", "Secure Print");
    steps(robot);
    robot.drain();
    return callback->take();
  }
  std::vector<std::string> alerts() {
    std::vector<std::string> out;
    for (const ui::ShownAlert& a : ui::engine().shownAlerts()) out.push_back(a.content.message);
    return out;
  }
  // Tells a missing key (nullopt) from one stored as an empty string; the settings test needs both
  // answers.
  std::optional<std::string> stored(const char* key) {
    std::string v;
    if (!callback->printSettings().get(key, v).ok()) return std::nullopt;
    return v;
  }
};

}  // namespace

TEST_F(JobType, ShowsNormalPrintWithSetupDisabled) {
  PrinterJobPDE4410& p = show();
  EXPECT_EQ(p.panelName(), "Job Type");
  EXPECT_EQ(p.panelKind(), "com.PrinterPDE");
  EXPECT_TRUE(p.shouldHide());
  EXPECT_EQ(p.jobtypeButton->titleOfSelectedItem(), "Normal Print");
  EXPECT_FALSE(p.setupButton->isEnabled());
  EXPECT_EQ(p.supportedPPDOptionKeys(),
            (std::vector<std::string>{"JobType", "UserID", "JobNameMode", "SecurePrintPasscode", "NewJob"}));
  EXPECT_EQ(p.summaryInfo(),
            (std::vector<std::pair<std::string, std::string>>{{"Job Type", "Normal Print"}}));
}

TEST_F(JobType, OkRefusesBadUserIDsAndPasscodesWithTheirAlerts) {
  show();
  // Emptying is queued as a step of its own: a direct call here would run while the list is being
  // built, before the dialog exists.
  auto clear = [](appkit::Robot& r, const char* field) {
    r.then("clear", [field] { ui::Robot().view(field).setStringValue(""); });
  };
  secure([&](appkit::Robot& r) {
    r.type("TextPasscodeBox", "123456");
    r.click("okButton").answer(1);  // empty user ID
    // answer(1) deals with the alert, and the dialog stays open with its fields, so the next
    // attempt starts from what is still typed. Spaces alone count as no user ID.
    r.type("TextUserIDBox", "   ").click("okButton").answer(1);
    clear(r, "TextUserIDBox");
    r.paste("TextUserIDBox", "\xC3\xA9").click("okButton").answer(1);  // the formatter lets é through
    clear(r, "TextUserIDBox");
    clear(r, "TextPasscodeBox");
    // Now the user ID is valid and the passcode is at fault: first empty, then two characters that
    // look like digits but are not ASCII ones.
    r.type("TextUserIDBox", "alice").click("okButton").answer(1);                        // empty passcode
    r.paste("TextPasscodeBox", "\xEF\xBC\x91\xEF\xBC\x92").click("okButton").answer(1);  // full-width 12
    clear(r, "TextPasscodeBox");
    // Typing stops at twelve digits: the thirteenth, the final 3, does not get in. OK is not
    // clicked, so this adds no alert.
    r.type("TextPasscodeBox", "1234567890123").then("13 digits", [] {
      EXPECT_EQ(ui::Robot().view("TextPasscodeBox").stringValue(), "123456789012");
    });
    r.click("closeButton");
  });
  EXPECT_EQ(alerts(), (std::vector<std::string>{kUserIDAlert, kUserIDAlert, kUserIDAlert, kPasscodeAlert,
                                                kPasscodeAlert}));
  // Neither a refused OK nor the closing may leave a response, since Print would send it.
  EXPECT_FALSE(jobTypeState().response);
}

TEST_F(JobType, SecureThenCancelFallsBackToNormal) {
  PrinterJobPDE4410& p = show();
  Writes writes = secure([](appkit::Robot& r) { r.click("closeButton"); });
  // The exact list also shows that choosing "Secure Print" writes nothing by itself: "JobType" is
  // written once the dialog has ended, here with "Normal".
  EXPECT_EQ(writes, (Writes{{"JobType", "Normal"}}));
  EXPECT_EQ(p.jobtypeButton->titleOfSelectedItem(), "Normal Print");
  EXPECT_FALSE(p.setupButton->isEnabled());
  EXPECT_FALSE(p.isNeedUpdate());
}

TEST_F(JobType, OkConfirmsEitherFormOfTheSetupAndSendsIt) {
  PrinterJobPDE4410& p = show();
  // The first dialog opens in "Enter Name Mode"; the existing name is the other form.
  Writes writes = secure([](appkit::Robot& r) {
    r.type("TextUserIDBox", "alice")
        .type("TextPasscodeBox", "123456")
        .choose("pJobNameButton", "Use Existing Name");
    r.click("okButton");
  });
  // In mode 0 the array has four elements and ends with the pop-up's title; mode 1 further down
  // has five, with the typed job name at index 3 and the title moved to index 4.
  EXPECT_EQ(*jobTypeState().response, (core::Array{core::Value(0), core::Value("alice"),
                                                   core::Value("123456"), core::Value("Use Existing Name")}));
  EXPECT_EQ(writes, (Writes{{"JobType", "Secure"}, {"UserID", "alice"}, {"SecurePrintPasscode", "123456"}}));
  EXPECT_EQ(callback->host().markedChoice("UserID"), "Custom");

  std::string shownUser, shownPass;
  // The setup button reopens the dialog on the confirmed setup. The fields are read in a queued
  // step because they must be looked up while the dialog is open.
  robot.click("Print", "setupButton");
  robot.then("read", [&] {
    shownUser = ui::Robot().view("TextUserIDBox").stringValue();
    shownPass = ui::Robot().view("TextPasscodeBox").stringValue();
  });
  robot.choose("pJobNameButton", "Enter Name Mode")
      .type("TextJobNameBox", "report")
      .click("okButton")
      .drain();
  EXPECT_EQ(shownUser, "alice");
  EXPECT_EQ(shownPass, "123456");
  EXPECT_EQ(*jobTypeState().response,
            (core::Array{core::Value(1), core::Value("alice"), core::Value("123456"), core::Value("report"),
                         core::Value("Enter Name Mode")}));
  EXPECT_EQ(callback->take(), (Writes{{"JobType", "Secure"},
                                      {"UserID", "alice"},
                                      {"SecurePrintPasscode", "123456"},
                                      {"NewJob", "report"}}));
  // Default keeps the setup; Print sends it with the current job type.
  robot.click("Print", "defaultButton").drain();
  EXPECT_EQ(callback->take(), (Writes{{"JobType", "Normal"}}));
  // shouldPrint() sends the setup because a response exists, not because of the job type: after
  // Default the pop-up stands at Normal, yet the user ID, passcode and name still go out.
  EXPECT_TRUE(p.shouldPrint());
  EXPECT_EQ(callback->take(), (Writes{{"JobType", "Normal"},
                                      {"UserID", "alice"},
                                      {"SecurePrintPasscode", "123456"},
                                      {"NewJob", "report"}}));
}

TEST_F(JobType, AModeZeroSetupAtPrintSendsNoNewJob) {
  PrinterJobPDE4410& p = show();
  secure([](appkit::Robot& r) {
    r.type("TextUserIDBox", "bob")
        .type("TextPasscodeBox", "42")
        .choose("pJobNameButton", "Use Existing Name");
    r.click("okButton");
  });
  EXPECT_TRUE(p.shouldPrint());
  EXPECT_EQ(callback->take(),
            (Writes{{"JobType", "Secure"}, {"UserID", "bob"}, {"SecurePrintPasscode", "42"}}));
  // In the job's options free text carries the prefix "Custom.", so the passcode 42 becomes
  // "Custom.42", while the write above holds the bare text.
  std::vector<printing::JobOption> options = callback->host().jobOptions(1, std::nullopt);
  EXPECT_NE(
      std::find(options.begin(), options.end(), printing::JobOption{"SecurePrintPasscode", "Custom.42"}),
      options.end());
  for (const auto& [k, v] : options) EXPECT_NE(k, "NewJob");
}

TEST_F(JobType, DefaultInTheDialogEmptiesTheFieldsAndEntersNameMode) {
  show();
  bool enabled = false;
  std::string texts;
  secure([&](appkit::Robot& r) {
    r.type("TextUserIDBox", "alice")
        .type("TextPasscodeBox", "1")
        .choose("pJobNameButton", "Use Existing Name");
    r.click("defaultButton").then("read", [&] {
      ui::Robot robot;
      enabled = robot.view("TextJobNameBox").isEnabled() && robot.view("TextJobName").isEnabled();
      // Three emptied fields add nothing before the bar, which gives "|Enter Name Mode"; a user ID
      // left behind would give "alice|Enter Name Mode".
      texts = robot.view("TextUserIDBox").stringValue() + robot.view("TextPasscodeBox").stringValue() +
              robot.view("TextJobNameBox").stringValue() + "|" +
              static_cast<appkit::NSPopUpButton&>(robot.view("pJobNameButton")).titleOfSelectedItem();
    });
    r.click("closeButton");
  });
  EXPECT_TRUE(enabled);
  EXPECT_EQ(texts, "|Enter Name Mode");
}

TEST_F(JobType, SettingsHoldTheJobTypeAndUserIDButNeverThePasscode) {
  PrinterJobPDE4410& p = show();
  // Planting the key first makes the later check stronger: saveValues() has to remove an old
  // passcode, not merely leave it unwritten.
  callback->printSettings().set("jobtypePasscode", "999");  // left by an older version
  secure([](appkit::Robot& r) {
    r.type("TextUserIDBox", "alice").type("TextPasscodeBox", "123456").click("okButton");
  });
  std::string error;
  p.saveValues(error);
  EXPECT_EQ(stored("jobtypeSettings"), "1");
  EXPECT_EQ(stored("jobtypeUserID"), "alice");
  EXPECT_EQ(stored("jobtypeDocName"), "");
  EXPECT_FALSE(stored("jobtypePasscode"));
  for (const auto& [key, value] : callback->printSettings().values())
    EXPECT_EQ(value.find("123456"), std::string::npos) << key;
}

TEST_F(JobType, ARestoreSendsOnlyStoredValuesThatPassTheChecks) {
  // show() is not used here: it would restore before the settings are planted and would drop the
  // writes under test.
  callback = callbackFor(kPrinterPpd);
  printing::PMPrintSettings& s = callback->printSettings();
  s.set("jobtypeUserID", "   ");
  s.set("jobtypeSettings", "1");
  pane = std::make_unique<PrinterJobPDE4410>(*callback, bundle);
  std::string error;
  pane->restoreValues(error);
  EXPECT_EQ(callback->take(), (Writes{{"JobType", "Secure"}}));
  s.set("jobtypeUserID", "carol");
  s.remove("jobtypeSettings");  // missing: Normal Print
  pane->restoreValues(error);
  // The missing job type is written out as Normal rather than skipped, after the user ID.
  EXPECT_EQ(callback->take(), (Writes{{"UserID", "carol"}, {"JobType", "Normal"}}));
}

TEST_F(JobType, APpdWithoutNewJobListsFourKeys) {
  std::ifstream in(kPrinterPpd);
  std::stringstream out;
  for (std::string line; std::getline(in, line);)
    if (line.find("NewJob") == std::string::npos) out << line << "\n";
  const std::string path = ::testing::TempDir() + "/nonewjob.ppd";
  // The unnamed stream closes at the end of this statement, so the file is complete before show()
  // opens it.
  std::ofstream(path) << out.str();
  PrinterJobPDE4410& p = show(path);
  EXPECT_EQ(p.supportedPPDOptionKeys(),
            (std::vector<std::string>{"JobType", "UserID", "JobNameMode", "SecurePrintPasscode"}));
}
