// printdialog with the real printdeck.plugin and the Job Type pane against a private cupsd: what the
// user chooses reaches the recorder queue's filter, faxweave's reader takes the densities, and the
// passcode reaches the job only, never the stored settings, cupsd's log or the host's output.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "FaxColour.h"
#include "FaxJobInfo.h"
#include "appkit/Application.h"
#include "appkit/Robot.h"
#include "core/bundle.h"
#include "core/folders.h"
#include "printing/PrintQueues.h"
#include "printing/StoredSettings.h"
#include "printing/host/PrintDialogController.h"
#include "testsupport/CupsJob.h"
#include "testsupport/Peers.h"
#include "testsupport/PrivateCupsd.h"
#include "testsupport/TestSupport.h"
#include "ui/Engine.h"

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The Get-Job-Attributes answer for the job as the user asks it.
ipp_t* jobAttributes(int id, const char* user) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               "ipp://localhost/printers/Kestrel");
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, user);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
  // cupsDoRequest() frees the request; the answer belongs to the caller, who must pass it to
  // ippDelete(). It is null when no answer came.
  return cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
}

}  // namespace

TEST(PrintdeckInTheHost, ChosenOptionsDensitiesAndTheSecureSetupReachTheJob) {
  const std::string build = std::getenv("SUITE_BUILD_DIR"), source = std::getenv("SUITE_SOURCE_DIR");
  testsupport::PreferencesFolder prefs;
  testsupport::PrivateCupsd cups({build + "/bin/jobrecorder"});
  ASSERT_TRUE(cups.running()) << cups.log();
  // The printer PPD whose filter is the recorder: the printer's own driver lies outside the suite.
  std::string ppd = readAll(source + "/resources/printdeck/Kestrelbox4410.ppd");
  const std::string at = "*cupsVersion: 2.4\n";
  // The filter line names the source type, a cost of 0 and the program. If the PPD lacked the
  // version line, find() would return npos and replace() would throw, so the test cannot go on
  // with a PPD that has no recorder.
  ppd.replace(ppd.find(at), at.size(), at + "*cupsFilter: \"application/pdf 0 jobrecorder\"\n");
  const std::string ppdPath = cups.folder() + "/kestrel.ppd";
  std::ofstream(ppdPath) << ppd;
  testsupport::JobSink device;
  ASSERT_GT(device.port(), 0);
  ASSERT_EQ(cups.addQueue("Kestrel", "socket://127.0.0.1:" + std::to_string(device.port()), ppdPath), 0)
      << cups.log();
  // libcups keeps the server per thread: cupsSetServer() sets it for this one, while the variable
  // reaches child processes and threads that look it up later.
  setenv("CUPS_SERVER", cups.server().c_str(), 1);
  cupsSetServer(cups.server().c_str());
  core::Bundle::setMain(core::Bundle::open(PRINTDIALOG_APP_DIR));
  ui::engine().reset();
  appkit::NSApp().reset();

  peers::TempDir dir;
  const std::string pdf = dir.path() + "/report.pdf";
  // The %PDF header lets CUPS type the file as application/pdf, which is what the recorder's
  // filter line accepts.
  std::ofstream(pdf) << "%PDF-1.4\n%%EOF\n";
  printing::FakePrintQueues queues;
  queues.add({"Kestrel", "Zenta Kestrelbox 4410", "socket://127.0.0.1"});
  std::string summary, message;
  int status = 0;
  // Output is captured from before the dialog is built until after it is destroyed, so the search
  // for the passcode covers what its destructor prints as well.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  {
    printing::PrintDialogController dialog(queues, PRINTDIALOG_PLUGIN_DIR, pdf);
    dialog.setExtraPanes({"PrinterJobPDE4410"});
    appkit::Robot robot;
    // These calls queue steps that run inside dialog.run(). An ASSERT in a step leaves just that
    // lambda, so the steps after it still run.
    robot.then("panes", [&] {
      ASSERT_TRUE(dialog.session());
      ASSERT_EQ(dialog.session()->panes().size(), 2u);
      EXPECT_EQ(dialog.panePopUp->titleOfSelectedItem(), "Image Options");
      EXPECT_EQ(dialog.panePopUp->numberOfItems(), 3);  // Image Options, Job Type, Summary
      EXPECT_FALSE(dialog.helpButton->isHidden());
    });
    robot.choose("imagequalityButton", "1200 dpi")
        .choose("imageadjustButton", "Vivid")
        .choose("screenButton", "Fine");
    robot.click("GrayGuaranteeButton").click("helpButton");
    robot.click("colorBalanceButton");
    // No target is chosen before the first value, so the 3 goes to black. TextOne, TextTwo and
    // TextThree turn up in the job as the Low, Mid and High levels.
    robot.click("EnableButton").type("TextOne", "3").choose("targetColorButton", "Cyan").type("TextTwo", "2");
    robot.choose("targetColorButton", "Yellow").type("TextThree", "-3").click("okButton");
    robot.choose("panePopUp", "Job Type").choose("jobtypeButton", "Secure Print");
    robot.type("TextUserIDBox", "alice").type("TextPasscodeBox", "123456");
    robot.choose("pJobNameButton", "Use Existing Name").click("okButton");
    robot.choose("panePopUp", "Summary").then("summary", [&] {
      ASSERT_TRUE(dialog.summaryView());
      summary = dialog.summaryView()->subviews().front()->stringValue();
    });
    robot.click("printButton");
    status = dialog.run("Kestrel");
    message = dialog.message();
  }
  std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  ASSERT_EQ(status, 0) << message << "\n" << output;
  EXPECT_EQ(summary,
            "Output Color: Color\nImage Types: Normal\nImage adjust mode: Vivid\nToner Saving Mode: Off\n"
            "Screen: Fine\nGrayGuarantee: Off\nJob Type: Secure Print");
  EXPECT_NE(output.find("help: printdeck Help"), std::string::npos) << output;
  // The job id follows the last '-' of the message: "Kestrel-12" gives 12. stoi() stops at the
  // first character that is no digit, so text after the number does no harm.
  const int id = std::stoi(message.substr(message.rfind('-') + 1));

  const std::string record = cups.folder() + "/cupsd/records/job-" + std::to_string(id) + ".txt";
  // Waits for both the device and the record, at most 300 × 100 ms = 30 s. Running out of time is
  // not an error here; a missing record is reported by the check on argv5.
  for (int i = 0; i < 300 && (device.jobs() < 1 || !std::filesystem::exists(record)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string argv5;
  std::vector<std::string> marked;
  std::istringstream lines(readAll(record));
  for (std::string line; std::getline(lines, line);) {
    // Argument 5 of a CUPS filter is its option string. The prefix "argv[5]=" is 8 characters long
    // and "marked " 7, which gives the offsets.
    if (line.rfind("argv[5]=", 0) == 0) argv5 = line.substr(8);
    if (line.rfind("marked ", 0) == 0) marked.push_back(line.substr(7));
  }
  ASSERT_FALSE(argv5.empty()) << record << "\n" << cups.log();
  const char* const expected[] = {"ColorModel=RGB",
                                  "DrvResolution=1200dpi",
                                  "ImageType=Normal",
                                  "ImageAdjustmentMode=Vivid",
                                  "Screen=Fine",
                                  "TonerMode=0",
                                  "ZRColorDensityBlackLow=3",
                                  "ZRColorDensityBlackMid=0",
                                  "ZRColorDensityCyanMid=2",
                                  "ZRColorDensityYellowHigh=-3",
                                  "ZRColorDensityMagentaHigh=0",
                                  "JobType=Secure"};
  for (const char* e : expected) {
    // Spaces around both strings make this a match of whole words: "ZRColorDensityBlackLow=3" is
    // not found in "ZRColorDensityBlackLow=30", and the first and last options match too.
    EXPECT_NE((" " + argv5 + " ").find(std::string(" ") + e + " "), std::string::npos)
        << e << " in " << argv5;
    EXPECT_NE(std::find(marked.begin(), marked.end(), e), marked.end()) << e << " marked";
  }
  // A Boolean option's "False" reaches the filter in CUPS's own form.
  EXPECT_NE(argv5.find(" noGrayGuarantee "), std::string::npos) << argv5;
  EXPECT_NE(std::find(marked.begin(), marked.end(), "GrayGuarantee=False"), marked.end());
  EXPECT_NE(argv5.find("UserID=Custom.alice"), std::string::npos) << argv5;
  EXPECT_NE(argv5.find("SecurePrintPasscode=Custom.123456"), std::string::npos) << argv5;
  EXPECT_EQ(argv5.find("NewJob"), std::string::npos) << argv5;

  // faxweave's reader takes the recorded levels as its density words.
  faxweave::JobOptions options(argv5.c_str());
  ADJUSTSTR adjust = faxweave::makeAdjustStr(options, true);
  // A density word holds three hex digits, High, Mid and Low from left to right, and an untouched
  // 0 stays 0. Black's Low 3 gives 6 in the last digit, cyan's Mid 2 gives 5 in the middle one,
  // and yellow's High -3 gives 1 in the first.
  EXPECT_EQ(adjust.DensityBlack, 0x006);
  EXPECT_EQ(adjust.DensityCyan, 0x050);
  EXPECT_EQ(adjust.DensityMagenta, 0);
  EXPECT_EQ(adjust.DensityYellow, 0x100);

  ipp_t* job = jobAttributes(id, cupsUser());
  ASSERT_TRUE(job) << cupsLastErrorString();
  EXPECT_EQ(testsupport::JobAttribute(job, "job-name"), "report.pdf");
  EXPECT_EQ(testsupport::JobAttribute(job, "JobType"), "Secure");
  EXPECT_EQ(testsupport::JobAttribute(job, "UserID"), "Custom.alice");
  EXPECT_EQ(testsupport::JobAttribute(job, "SecurePrintPasscode"), "Custom.123456");
  ippDelete(job);
  job = jobAttributes(id, "nobody");
  ASSERT_TRUE(job) << cupsLastErrorString();
  // The job type comes back for the other user too, which shows that the request was answered; the
  // passcode check below therefore tests what cupsd withholds, not a failed request.
  EXPECT_EQ(testsupport::JobAttribute(job, "JobType"), "Secure");
  EXPECT_NE(testsupport::JobAttribute(job, "SecurePrintPasscode"), "Custom.123456");
  ippDelete(job);

  const std::string stored =
      readAll(core::preferencesFolder() + "/" + printing::kPrintDialogPreferences + ".plist");
  // The tabs and the line break are part of the match, so this also fixes the plist's layout: the
  // value must follow its key directly.
  EXPECT_NE(stored.find("<key>jobtypeSettings</key>\n\t\t\t<string>1</string>"), std::string::npos) << stored;
  EXPECT_NE(stored.find("<string>alice</string>"), std::string::npos) << stored;
  for (const std::string& text : {stored, cups.log(), output}) {
    EXPECT_EQ(text.find("123456"), std::string::npos) << text;
    EXPECT_EQ(text.find("jobtypePasscode"), std::string::npos) << text;
  }
  // This is equality, not a subset test: the file must have mode 0600, readable and writable by
  // its owner and closed to others.
  EXPECT_EQ(
      std::filesystem::status(core::preferencesFolder() + "/com.zenta.printdialog.plist").permissions() &
          std::filesystem::perms::all,
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // The next dialog on the queue restores from the stored settings.
  {
    printing::PrintDialogController dialog(queues, PRINTDIALOG_PLUGIN_DIR, pdf);
    dialog.setExtraPanes({"PrinterJobPDE4410"});
    appkit::Robot robot;
    robot.choose("panePopUp", "Job Type").then("restored", [&] {
      std::string value;
      EXPECT_TRUE(dialog.session()->callback().printSettings().get("jobtypeUserID", value).ok());
      EXPECT_EQ(value, "alice");
      EXPECT_EQ(dialog.session()->callback().markedChoice("JobType"), "Secure");
      // The first dialog printed with Vivid, but that choice is not carried over to this one,
      // unlike the job type.
      EXPECT_EQ(dialog.session()->callback().markedChoice("ImageAdjustmentMode"), "Auto");  // a PPD choice
    });
    robot.click("cancelButton");
    // The Cancel step is queued before run(), which returns 1 for a cancelled dialog and 0 for a
    // printed one.
    EXPECT_EQ(dialog.run("Kestrel"), 1);
  }
  // Later tests in this process must not be sent to a server that ends with this test.
  unsetenv("CUPS_SERVER");
}

TEST(PrintdeckPpd, PassesCupstestppd) {
  // "-I filters" skips the filter check, as the PPD may name a filter that is not installed here.
  // "-W all" turns errors in the tool's optional categories into warnings, so a non-zero status
  // means a fault outside them.
  peers::RunResult r =
      peers::run({"cupstestppd", "-I", "filters", "-W", "all",
                  std::string(std::getenv("SUITE_SOURCE_DIR")) + "/resources/printdeck/Kestrelbox4410.ppd"});
  EXPECT_EQ(r.status, 0) << r.out;
}
