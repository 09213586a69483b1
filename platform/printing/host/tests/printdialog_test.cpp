// The print dialog driven through the robot: queues, the panes of a queue's plug-in, Cancel, a
// refused Print, and Save as PDF.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "appkit/Application.h"
#include "appkit/Robot.h"
#include "core/bundle.h"
#include "printing/host/PrintDialogController.h"
#include "testsupport/Peers.h"
#include "testsupport/TestSupport.h"
#include "ui/Engine.h"

using namespace printing;

namespace {

std::string readAll(const std::string& path) {
  // A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
  // comparison in the test.
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PrintDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { core::Bundle::setMain(core::Bundle::open(PRINTDIALOG_APP_DIR)); }
  void SetUp() override {
    // The engine and the application object are shared by the tests of this process, so each test
    // starts by resetting both.
    ui::engine().reset();
    appkit::NSApp().reset();
    // The fax PPD naming the probe plug-in instead of faxdeck.
    std::string ppd =
        readAll(std::string(std::getenv("SUITE_SOURCE_DIR")) + "/resources/faxweave/Kestrelbox4410Fax.ppd");
    const std::string from = "\"faxdeck.plugin\"";
    // The PPD has to hold this quoted name exactly: with no match, find returns npos and replace
    // throws.
    ppd.replace(ppd.find(from), from.size(), "\"probe.plugin\"");
    m_ppd = m_dir.path() + "/probe.ppd";
    std::ofstream(m_ppd) << ppd;
    m_pdf = m_dir.path() + "/letter.pdf";
    std::ofstream(m_pdf) << "%PDF-1.4\n%%EOF\n";
    m_queues.add({"Kestrel_Fax", "Zenta Kestrelbox 4410 Fax", "socket://127.0.0.1:9100"});
    m_queues.add({"Plain", "Generic PDF Printer", "socket://127.0.0.1:9101"});
  }
  // A depth of zero shows that a dialog run left no session open behind it, even when a step in
  // the middle failed.
  void TearDown() override { EXPECT_EQ(ui::engine().sessionDepth(), 0u); }

  QueueOpener opener() {
    // The lambda captures the fixture and reads m_ppd when it is called, so it must not outlive
    // the test. A queue other than Kestrel_Fax gets an empty PPD path, which is why "Plain" ends
    // up with no panes.
    return [this](const PrintQueue& q, std::unique_ptr<PrintJobCallback>& out) {
      return PrintJobCallback::openWithPPD({q.id, q.makeAndModel, q.deviceUri},
                                           q.id == "Kestrel_Fax" ? m_ppd : "", {}, out);
    };
  }

  testsupport::PreferencesFolder m_prefs;  // the dialog stores each queue's settings there
  peers::TempDir m_dir;
  std::string m_ppd, m_pdf;
  FakePrintQueues m_queues;
  appkit::Robot robot;
};

TEST_F(PrintDialog, AQueuesPlugInGivesItsPanesAndANewQueueNewOnes) {
  PrintDialogController dialog(m_queues, std::getenv("SUITE_PRINTING_PLUGINS"), m_pdf, opener());
  // The steps are queued here and carried out while run() below is in progress. Before that the
  // window is not loaded and session() is null.
  robot.then("fax panes", [&] {
    ASSERT_TRUE(dialog.session());
    ASSERT_EQ(dialog.session()->panes().size(), 2u);
    EXPECT_FALSE(dialog.panePopUp->isHidden());
    EXPECT_EQ(dialog.panePopUp->titleOfSelectedItem(), "Probe");
    EXPECT_EQ(dialog.session()->shown(), 0);
    EXPECT_TRUE(dialog.fromField->isHidden() || !dialog.fromField->isEnabled());
  });
  robot.choose("panePopUp", "Probe.2");
  robot.then("second pane", [&] { EXPECT_EQ(dialog.session()->shown(), 1); });
  robot.choose("pagesPopUp", "From");
  robot.then("range", [&] { EXPECT_TRUE(dialog.toField->isEnabled()); });
  // A change of queue replaces the session, so each step asks dialog.session() again instead of
  // keeping a pointer from an earlier step.
  robot.choose("printerPopUp", "Plain");
  robot.then("plain queue", [&] {
    EXPECT_TRUE(dialog.session()->panes().empty());
    EXPECT_TRUE(dialog.panePopUp->isHidden());
    EXPECT_TRUE(dialog.paneBox->subviews().empty());
  });
  robot.click("cancelButton");
  // run() blocks until the click on Cancel, so its result also tells that the queued steps got
  // that far.
  EXPECT_EQ(dialog.run("Kestrel_Fax"), 1);
}

TEST_F(PrintDialog, ARefusedPrintKeepsTheDialogAndSaveAsPdfCopiesTheFile) {
  PrintDialogController dialog(m_queues, std::getenv("SUITE_PRINTING_PLUGINS"), m_pdf, opener());
  // The probe's panes read this setting when they are asked whether to print, so it must be set
  // before the click on Print.
  robot.then("refuse", [&] { dialog.session()->callback().printSettings().set("probe.print", "NO"); });
  robot.click("printButton");
  robot.then("still open", [&] {
    EXPECT_TRUE(robot.window("Print").isVisible());
    PrintJobCallback& callback = dialog.session()->callback();
    std::string trace;
    EXPECT_TRUE(callback.printSettings().get("probe.trace", trace).ok());
    // Opening the queue gives make and restore, showing the first pane gives willShow, and the
    // click on Print adds save and shouldPrint.
    EXPECT_EQ(trace, "make,restore,willShow,save,shouldPrint");
    EXPECT_TRUE(callback.plainOptions().empty()) << "the refused Print's DelaySend is dropped";
    // Saving asks the panes as well, so the answer is turned to YES before the Save button is
    // clicked.
    dialog.session()->callback().printSettings().set("probe.print", "YES");
  });
  const std::string saved = m_dir.path() + "/saved.pdf";
  robot.click("saveButton");
  robot.then("path", [&] {
    auto& field = static_cast<appkit::NSTextField&>(robot.view("Save as PDF", "pathField"));
    // The suggestion is only required to contain the file name of the PDF. The test then types its
    // own path, so nothing is written outside its temporary folder.
    EXPECT_NE(field.stringValue().find("/letter.pdf"), std::string::npos);
    field.setStringValue(saved);
  });
  robot.click("saveOKButton");
  // One run covers both attempts: the refused Print leaves the dialog open, and the save ends it
  // with 0.
  EXPECT_EQ(dialog.run("Kestrel_Fax"), 0) << dialog.message();
  EXPECT_EQ(readAll(saved), "%PDF-1.4\n%%EOF\n");
}

}  // namespace
