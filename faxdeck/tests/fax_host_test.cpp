// The print dialog with the real fax pane, loaded from a bundle as printdialog loads it, against a
// private cupsd: the pane's choices, the fax dialog's modal session in the host's engine, and
// the job's options as the scheduler holds them (the queue is stopped, so the job waits to be read).
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "appkit/Application.h"
#include "appkit/Controls.h"
#include "appkit/Robot.h"
#include "core/bundle.h"
#include "printing/host/PrintDialogController.h"
#include "testsupport/CupsJob.h"
#include "testsupport/Peers.h"
#include "testsupport/PrivateCupsd.h"
#include "testsupport/TestSupport.h"
#include "ui/Engine.h"

TEST(FaxPaneInTheHost, CoverSheetSenderAndRecipientReachTheJob) {
  testsupport::PreferencesFolder prefs;  // the dialog stores the queue's settings there
  peers::TempDir home;
  setenv("HOME", home.path().c_str(), 1);  // the fax dialog lists the books of ~/Documents
  testsupport::PrivateCupsd cups;
  ASSERT_TRUE(cups.running()) << cups.log();
  const std::string ppd =
      std::string(std::getenv("SUITE_SOURCE_DIR")) + "/resources/faxweave/Kestrelbox4410Fax.ppd";
  ASSERT_EQ(cups.addQueue("Kestrel_Fax", "socket://127.0.0.1:9", ppd), 0) << cups.log();
  ASSERT_EQ(peers::run({"cupsdisable", "Kestrel_Fax"}, cups.env()).status, 0);
  setenv("CUPS_SERVER", cups.server().c_str(), 1);
  cupsSetServer(cups.server().c_str());
  core::Bundle::setMain(core::Bundle::open(PRINTDIALOG_APP_DIR));
  ui::engine().reset();
  appkit::NSApp().reset();

  peers::TempDir dir;
  const std::string pdf = dir.path() + "/letter.pdf";
  std::ofstream(pdf) << "%PDF-1.4\n%%EOF\n";
  printing::FakePrintQueues queues;
  queues.add({"Kestrel_Fax", "Zenta Kestrelbox 4410 Fax", "socket://127.0.0.1:9"});
  // A plug-in with a helper named as faxdeck's, loaded first: each must still call its own.
  printing::LoadedPlugIn probe;
  ASSERT_TRUE(printing::loadPlugIn(std::getenv("SUITE_PRINTING_PLUGINS"), "probe.plugin", probe).ok());
  std::unique_ptr<printing::PrintJobCallback> bare;
  ASSERT_TRUE(printing::PrintJobCallback::openWithPPD({"q", "", ""}, "", {}, bare).ok());
  auto probePanes = probe.plugIn().PDEPanelsForType(printing::kGeneralPageSetupDialogTypeIDStr, *bare);
  ASSERT_FALSE(probePanes.empty());
  int status = 0;
  {
    printing::PrintDialogController dialog(queues, std::getenv("SUITE_FAXDECK_PLUGINS"), pdf);
    appkit::Robot robot;
    robot.then("fax pane", [&] {
      ASSERT_TRUE(dialog.session());
      ASSERT_EQ(dialog.session()->panes().size(), 1u);
      EXPECT_EQ(dialog.session()->panes()[0]->panelName(), "Fax");
      EXPECT_FALSE(dialog.helpButton->isHidden());
      EXPECT_EQ(dialog.paneBox->subviews().size(), 1u);
      auto* pane = dynamic_cast<appkit::NSView*>(dialog.paneBox->subviews().front().get());
      ASSERT_TRUE(pane && pane->viewWithTag(1));
      EXPECT_EQ(pane->viewWithTag(1)->stringValue(), "Cover Sheet");  // faxdeck's CreateOptionTitle
    });
    robot.choose("coverPagePopUp", "On").choose("senderPopUp", "Driver Setting");
    robot.type("customerSenderNameTextField", "Dora Dunn");
    robot.click("printButton");
    robot.type("senderNameTextField", "Ann").type("phoneNumberTextField", "0123").click("addButton");
    robot.click("startButton");
    status = dialog.run("Kestrel_Fax");
    EXPECT_EQ(status, 0) << dialog.message();
  }
  EXPECT_EQ(probePanes[0]->panelKind(), "probe's own title");
  // The fax dialog's modal session ran in this engine, nested in the print dialog's.
  const auto& log = ui::engine().sessionLog();
  auto begin = std::find(log.begin(), log.end(), "begin Fax");
  EXPECT_NE(begin, log.end());
  EXPECT_EQ(ui::engine().sessionDepth(), 0u);

  ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               "ipp://localhost/printers/Kestrel_Fax");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
  ipp_t* jobs = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  ASSERT_TRUE(jobs) << cupsLastErrorString();
  EXPECT_EQ(testsupport::JobAttribute(jobs, "job-name"), "letter.pdf");
  EXPECT_EQ(testsupport::JobAttribute(jobs, "CoverPage"), "ON");
  EXPECT_EQ(testsupport::JobAttribute(jobs, "Sender"), "DRIVER");
  EXPECT_EQ(testsupport::JobAttribute(jobs, "SenderPhoneNumber"), ";0123");
  EXPECT_EQ(testsupport::JobAttribute(jobs, "RecipientName"), "O0Fubg==");
  EXPECT_EQ(testsupport::JobAttribute(jobs, "SenderName"), "RG9yYSBEdW5u");
  EXPECT_EQ(testsupport::JobAttribute(jobs, "PASS"), "");
  EXPECT_EQ(testsupport::JobAttribute(jobs, "DelaySend"), "<absent>");
  ippDelete(jobs);
  unsetenv("CUPS_SERVER");
}
