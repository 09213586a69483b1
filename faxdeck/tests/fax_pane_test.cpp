// The fax pane on the fax queue's PPD, inside a window as the print dialog shows it, driven by the robot;
// a scripted fax dialog stands for the fax dialog.
#include <gtest/gtest.h>

#include <cstdlib>

#include "appkit/Application.h"
#include "appkit/Robot.h"
#include "appkit/Window.h"
#include "core/bundle.h"
#include "faxdeck/VIRUZA.h"
#include "printing/PrintJobCallback.h"
#include "ui/Engine.h"

using namespace faxdeck;
using Options = std::vector<printing::JobOption>;

namespace {

// Read once during static initialization, so SUITE_SOURCE_DIR has to be in the environment before
// the test program starts; setting it from a fixture would come too late.
const std::string kSource = std::getenv("SUITE_SOURCE_DIR");

// A fax dialog that answers as scripted and records how it was run.
class ScriptedFaxDialog : public FaxDialog {
 public:
  // The test owns the script and the dialog only refers to it. A test can therefore change the
  // answers between two prints, and can read runs and printer after the dialog object is gone. The
  // default lists put a semicolon before each item, so they hold two recipients, the second
  // without a name.
  struct Script {
    bool start = true;
    std::string phone = ";123;456", names = ";abc;<NONAME>", password = "1234";
    // An empty optional makes isDelay() answer false; a value is handed out by getDelay() just as
    // written.
    std::optional<std::string> delay;
    int runs = 0;
    std::string printer;
  };
  explicit ScriptedFaxDialog(Script& s) : m_s(s) {}
  // The returned value plays the user's part: true is Start, false is Cancel. Counting the runs
  // lets a test show that a print went through without the dialog.
  bool bIsVaild(const std::string&, const std::string&, const printing::PMPrinter& printer) override {
    ++m_s.runs;
    m_s.printer = printer.queue;
    return m_s.start;
  }
  std::string getPhoneNumber() override { return m_s.phone; }
  bool isDelay() override { return m_s.delay.has_value(); }
  std::string getDelay() override { return m_s.delay.value_or(""); }
  std::string getSenderName() override { return m_s.names; }
  std::string getPasswd() override { return m_s.password; }
  void front() override {}
  void close() override {}

 private:
  Script& m_s;
};

// Each test starts from a reset engine and application and a callback opened on the PPD in the
// source tree. The pane is not made in SetUp but in show(), so that a test can first change the
// callback or install a fax dialog. Choices then travel from the pop-ups through the pane to the
// callback, and come back through the change notice that show() connects.
class FaxPane : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::engine().reset();
    appkit::NSApp().reset();
    m_bundle = core::Bundle::open(kSource + "/resources/faxdeck");
    // A fatal failure in SetUp keeps gtest from running the test body, so the tests use m_bundle
    // and m_callback without checking them again.
    ASSERT_TRUE(m_bundle);
    ASSERT_TRUE(printing::PrintJobCallback::openWithPPD(
                    {"Kestrel_Fax", "Zenta Kestrelbox 4410 Fax", "socket://x"},
                    kSource + "/resources/faxweave/Kestrelbox4410Fax.ppd", {}, m_callback)
                    .ok());
    setFaxDialogFactory({});
  }
  void TearDown() override {
    // The content view holds the pane's view through an owning pointer. removeSubview gives that
    // pointer back and release() lets go without deleting, so neither the temporary nor the window
    // destroys a view the pane still refers to. This has to come before both resets.
    if (m_window && m_pane) m_window->contentView().removeSubview(m_pane->panelView()).release();
    m_pane.reset();
    m_window.reset();
    // The factories installed by tests capture a Script that is local to the test body and no
    // longer exists here, so none may stay installed for the next test.
    setFaxDialogFactory({});
    // A depth above zero means that a session begun during the test was never ended.
    EXPECT_EQ(ui::engine().sessionDepth(), 0u);
  }
  // The pane made and shown in a window, as the print dialog does.
  VIRUZA& show() {
    m_pane = std::make_unique<VIRUZA>(*m_callback, m_bundle);
    // Connected before restoreValues and willShow, so that a change caused by either would already
    // reach the pane. This is also the way back for a choice that moves because another one
    // conflicts with it.
    m_callback->setDidChange(
        [this](const std::string& k, const std::string& v) { m_pane->PPDOptionKeyValueDidChange(k, v); });
    std::string error;
    m_pane->restoreValues(error);
    m_window = std::make_unique<appkit::NSWindow>();
    m_window->setName("Print");
    m_window->setTitle("Print");
    m_window->setFrame({0, 0, 460, 240});
    EXPECT_TRUE(m_pane->panelView());
    // addSubview wants an owning pointer, so the raw view is wrapped for it; TearDown has to undo
    // this ownership before the window goes.
    m_window->contentView().addSubview(std::unique_ptr<ui::View>(m_pane->panelView()));
    m_window->makeKeyAndOrderFront();
    m_pane->willShow();
    return *m_pane;
  }

  std::shared_ptr<core::Bundle> m_bundle;
  std::unique_ptr<printing::PrintJobCallback> m_callback;
  std::unique_ptr<VIRUZA> m_pane;
  std::unique_ptr<appkit::NSWindow> m_window;
  appkit::Robot robot;
};

}  // namespace

TEST_F(FaxPane, ShowsThePpdsCoverPageSettingsAndReportsBothChoices) {
  VIRUZA& pane = show();
  EXPECT_EQ(pane.panelName(), "Fax");
  EXPECT_EQ(pane.panelKind(), "com.VirUZA");
  EXPECT_EQ(pane.supportedPPDOptionKeys(), (std::vector<std::string>{"CoverPage", "Sender"}));
  EXPECT_EQ(pane.faxBox->title(), "Cover Page Settings");
  EXPECT_EQ(pane.faxView->viewWithTag(1)->stringValue(), "Cover Sheet");
  EXPECT_EQ(pane.faxView->viewWithTag(2)->stringValue(), "Sender Information");
  EXPECT_FALSE(pane.senderNameTextField->isEnabled());  // the PPD has no "SenderName"
  // The items are counted from 0, so Off, the selected one, is the last of the three. With it
  // selected, both the sender pop-up and the sender's name field start disabled.
  ASSERT_EQ(pane.coverPagePopUp->numberOfItems(), 3);
  EXPECT_EQ(pane.coverPagePopUp->titleOfSelectedItem(), "Off");
  EXPECT_EQ(pane.senderPopUp->titleOfSelectedItem(), "Device Setting");
  EXPECT_FALSE(pane.senderPopUp->isEnabled());  // cover page at index 2
  EXPECT_FALSE(pane.customerSenderNameTextField->isEnabled());
  // The sender name takes typing only from Roman input sources; the other fields from any.
  EXPECT_TRUE(pane.customerSenderNameTextField->acceptsOnlyRomanInput());
  EXPECT_EQ(pane.customerSenderNameTextField->allowedInputSourceLocales(),
            (std::vector<std::string>{appkit::NSAllRomanInputSourcesLocaleIdentifier}));
  EXPECT_FALSE(pane.companyNameTextField->acceptsOnlyRomanInput());
  // Options is a vector, so the comparison covers the order as well: Sender is reported before
  // CoverPage.
  EXPECT_EQ(m_callback->choices(), (Options{{"Sender", "DEVICE"}, {"CoverPage", "OFF"}}));
  EXPECT_TRUE(m_callback->plainOptions().empty());
  EXPECT_EQ(pane.ourSettingValue(), "None");
  std::string error, saved;
  pane.saveValues(error);
  // Reads the value back from the print settings to show that saveValues stored what
  // ourSettingValue() gives.
  ASSERT_TRUE(m_callback->printSettings().get(kOurSettingKey, saved).ok());
  EXPECT_EQ(saved, "None");
}

// The robot queues its steps and plays them in drain(). Expectations about a state in the middle
// therefore sit in a then step; written directly in the body they would run before the first
// choice was made.
TEST_F(FaxPane, PopUpsFollowTheMarkedChoicesThroughAConflict) {
  VIRUZA& pane = show();
  robot.choose("coverPagePopUp", "On");
  robot.choose("senderPopUp", "Driver Setting");
  robot.then("driver", [&] {
    EXPECT_TRUE(pane.senderPopUp->isEnabled());
    EXPECT_TRUE(pane.customerSenderNameTextField->isEnabled());
    EXPECT_EQ(m_callback->markedChoice("Sender"), "DRIVER");
  });
  robot.type("customerSenderNameTextField", "Dora Dunné");  // the "é" is refused
  // The letter at the end is refused too, while the digits and the hyphen stay.
  robot.type("companyNameTextField", "03-1234a");
  robot.choose("coverPagePopUp", "Off");  // CUPS moves Sender back to DEVICE
  robot.drain();
  EXPECT_EQ(m_callback->markedChoice("CoverPage"), "OFF");
  EXPECT_EQ(m_callback->markedChoice("Sender"), "DEVICE");
  EXPECT_EQ(pane.senderPopUp->titleOfSelectedItem(), "Device Setting");
  EXPECT_FALSE(pane.senderPopUp->isEnabled());
  // The typed name stays in its field although Sender has gone back to DEVICE.
  EXPECT_EQ(pane.customerSenderNameTextField->stringValue(), "Dora Dunn");
  EXPECT_EQ(pane.companyNameTextField->stringValue(), "03-1234");
}

TEST_F(FaxPane, PrintRunsTheFaxDialogAndWritesTheOptionsOnlyOnStartToTheQueue) {
  VIRUZA& pane = show();
  // Without a fax dialog, Print answers NO and writes nothing.
  EXPECT_FALSE(pane.shouldPrint());
  EXPECT_TRUE(m_callback->plainOptions().empty());

  ScriptedFaxDialog::Script script;
  setFaxDialogFactory([&](const core::Bundle&) { return std::make_unique<ScriptedFaxDialog>(script); });
  script.start = false;  // Cancel
  EXPECT_FALSE(pane.shouldPrint());
  EXPECT_TRUE(m_callback->plainOptions().empty());
  // The script still says Cancel here, so running the dialog would make Print answer NO. The YES
  // and the run count, still 1 from the cancelled print, show that file and preview output skip
  // it.
  for (auto destination : {printing::kPMDestinationFile, printing::kPMDestinationPreview}) {
    m_callback->printSession().setDestinationType(destination);
    EXPECT_TRUE(pane.shouldPrint());
  }
  EXPECT_EQ(script.runs, 1);
  EXPECT_TRUE(m_callback->plainOptions().empty());

  m_callback->printSession().setDestinationType(printing::kPMDestinationPrinter);
  pane.customerSenderNameTextField->setStringValue("Dora Dunn");
  script.start = true;
  script.delay = "07:05";
  EXPECT_TRUE(pane.shouldPrint());
  EXPECT_EQ(script.printer, "Kestrel_Fax");
  // Phone numbers and delay are written as they are, while names and password are base64: "Dora
  // Dunn" becomes RG9yYSBEdW5u and "1234" becomes MTIzNA==. The order of the options is compared
  // too.
  EXPECT_EQ(m_callback->plainOptions(), (Options{{"SenderPhoneNumber", ";123;456"},
                                                 {"DelaySend", "07:05"},
                                                 {"RecipientName", "O2FiYzs8Tk9OQU1FPg=="},
                                                 {"SenderName", "RG9yYSBEdW5u"},
                                                 {"PASS", "MTIzNA=="}}));
}

TEST_F(FaxPane, AHostWithoutWillChangeGetsNothing) {
  // Set before show(), because showing the pane already reports Sender and CoverPage and choices()
  // would otherwise not be empty.
  m_callback->setRespondsToWillChange(false);
  ScriptedFaxDialog::Script script;
  setFaxDialogFactory([&](const core::Bundle&) { return std::make_unique<ScriptedFaxDialog>(script); });
  VIRUZA& pane = show();
  robot.choose("coverPagePopUp", "On").drain();
  EXPECT_TRUE(pane.shouldPrint());
  EXPECT_TRUE(m_callback->choices().empty());
  EXPECT_TRUE(m_callback->plainOptions().empty());
  // The pop-up keeps the user's choice even though the host was told nothing.
  EXPECT_EQ(pane.coverPagePopUp->titleOfSelectedItem(), "On");
}

TEST_F(FaxPane, TheAddressBookButtonSaysTheDriverIsDamaged) {
  show();
  // The alert waits for an answer, so one is queued behind the click to end it.
  robot.click("addressBookButton").answer(1).drain();
  // The log still holds the alert's begin entry after its session has ended, so it can be searched
  // once the robot is done.
  const auto& log = ui::engine().sessionLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "begin Printer driver is dameged."), log.end());
}
