// The dialog's callback on the fax queue's PPD, and the order in which the dialog drives a pane.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <cups/ppd.h>

#include "printing/PrintDialogSession.h"
#include "testsupport/Peers.h"

using namespace printing;

namespace {

// Built before main runs, so SUITE_SOURCE_DIR must already be in the environment when the program
// starts.
const std::string kFaxPpd =
    std::string(std::getenv("SUITE_SOURCE_DIR")) + "/resources/faxweave/Kestrelbox4410Fax.ppd";
const PMPrinter kFax{"Kestrel_Fax", "Zenta Kestrelbox 4410 Fax", "socket://127.0.0.1:9100"};

// The defaults play the part of the options a queue would report. The check is an EXPECT because
// ASSERT cannot be used in a function that returns a value.
std::unique_ptr<PrintJobCallback> faxCallback(const std::vector<JobOption>& defaults = {}) {
  std::unique_ptr<PrintJobCallback> callback;
  Status status = PrintJobCallback::openWithPPD(kFax, kFaxPpd, defaults, callback);
  EXPECT_TRUE(status.ok()) << status.error;
  return callback;
}

std::string trace(PrintJobCallback& callback, const std::string& suffix = "") {
  std::string value;
  callback.printSettings().get("probe.trace" + suffix, value);
  return value;
}

}  // namespace

TEST(PrintJobCallback, MarksChoicesAtOnceAndResolvesConflictsAsCups) {
  // printer-make-and-model is no option of the PPD. It must be passed over and not kept as a plain
  // option, which the last check of this test confirms.
  auto callback = faxCallback({{"CoverPage", "ON"}, {"printer-make-and-model", "x"}});
  ASSERT_TRUE(callback->ppdFile());
  EXPECT_EQ(dialogExtensionName(callback->ppdFile()), "faxdeck.plugin");
  EXPECT_EQ(callback->markedChoice("CoverPage"), "ON");  // the queue's default over the PPD's
  EXPECT_EQ(callback->markedChoice("Sender"), "DEVICE");

  std::vector<JobOption> moved;
  // The handler hears of options that CUPS moved to settle a conflict, not of the change the
  // caller made itself. Sender going to DRIVER with CoverPage ON has no conflict, so `moved` stays
  // empty.
  callback->setDidChange([&](const std::string& k, const std::string& v) { moved.emplace_back(k, v); });
  callback->willChangePPDOptionKeyValue("Sender", "DRIVER");
  EXPECT_EQ(callback->markedChoice("Sender"), "DRIVER");
  EXPECT_TRUE(moved.empty());
  // CoverPage OFF and Sender DRIVER exclude each other. The newest choice wins, so Sender is the
  // one that gives way and returns to DEVICE.
  callback->willChangePPDOptionKeyValue("CoverPage", "OFF");
  EXPECT_EQ(callback->markedChoice("CoverPage"), "OFF");
  EXPECT_EQ(callback->markedChoice("Sender"), "DEVICE");
  EXPECT_EQ(moved, (std::vector<JobOption>{{"Sender", "DEVICE"}}));
  EXPECT_EQ(ppdConflicts(callback->ppdFile()), 0);
  EXPECT_EQ(callback->choices(), (std::vector<JobOption>{{"Sender", "DEVICE"}, {"CoverPage", "OFF"}}));
  EXPECT_TRUE(callback->plainOptions().empty());
}

TEST(PrintJobCallback, KeepsPlainOptionsByteForByteInWriteOrder) {
  auto callback = faxCallback();
  const std::string long1320(1320, 'Q');
  callback->willChangePPDOptionKeyValue("SenderPhoneNumber", ";1");
  callback->willChangePPDOptionKeyValue("SenderName", "");
  callback->willChangePPDOptionKeyValue("RecipientName", long1320);
  callback->willChangePPDOptionKeyValue("CoverPage", "BOGUS");  // not one of its choices: a plain option
  // A second write replaces the value but keeps the option's first place in the list, so
  // SenderPhoneNumber still comes before SenderName.
  callback->willChangePPDOptionKeyValue("SenderPhoneNumber", ";1;2");
  EXPECT_EQ(callback->markedChoice("CoverPage"), "OFF");
  EXPECT_EQ(callback->plainOptions(), (std::vector<JobOption>{{"SenderPhoneNumber", ";1;2"},
                                                              {"SenderName", ""},
                                                              {"RecipientName", long1320},
                                                              {"CoverPage", "BOGUS"}}));
  callback->willChangePPDOptionKeyValue("Sender", "DRIVER");  // CUPS moves CoverPage off OFF
  // The marked choices come first, then copies and page range, then the plain options. CoverPage
  // appears twice on purpose: ON is its marked choice and BOGUS the plain text written earlier.
  EXPECT_EQ(callback->jobOptions(2, std::make_pair(2, 2)),
            (std::vector<JobOption>{{"Sender", "DRIVER"},
                                    {"CoverPage", "ON"},
                                    {"copies", "2"},
                                    {"page-ranges", "2-2"},
                                    {"SenderPhoneNumber", ";1;2"},
                                    {"SenderName", ""},
                                    {"RecipientName", long1320},
                                    {"CoverPage", "BOGUS"}}));
  // A count of 0 is raised to 1. The two marked choices take places 0 and 1, so copies is at index
  // 2.
  EXPECT_EQ(callback->jobOptions(0, std::nullopt)[2], (JobOption{"copies", "1"}));
}

TEST(PrintDialogSession, DrivesThePanesInOrderAndDropsARefusedPrintsOptions) {
  LoadedPlugIn plugIn;
  Status loaded = loadPlugIn(std::getenv("SUITE_PRINTING_PLUGINS"), "probe.plugin", plugIn);
  ASSERT_TRUE(loaded.ok()) << loaded.error;
  PrintDialogSession session(faxCallback(), std::move(plugIn));
  ASSERT_EQ(session.panes().size(), 2u);
  PrintJobCallback& callback = session.callback();
  // Making the session has already created the panes and restored their settings, before any is
  // shown.
  EXPECT_EQ(trace(callback), "make,restore");
  EXPECT_TRUE(session.showPane(0));
  EXPECT_TRUE(session.showPane(0));  // already showing: not shown again
  EXPECT_EQ(trace(callback), "make,restore,willShow");
  // With this set the probe's pane answers NO to shouldHide, until it is set back to 0 below.
  callback.printSettings().set("probe.keep", "1");
  EXPECT_FALSE(session.showPane(1));  // NO from shouldHide keeps the pane
  EXPECT_EQ(session.shown(), 0);
  callback.printSettings().set("probe.keep", "0");
  ASSERT_TRUE(session.showPane(1));
  ASSERT_TRUE(session.showPane(0));
  EXPECT_EQ(trace(callback, ".2"), "make,restore,willShow,shouldHide,save");
  // The first shouldHide is the refused one and has no save after it. The second was accepted, so
  // the pane was saved, and its return to view adds the last willShow.
  const std::string shown = "make,restore,willShow,shouldHide,shouldHide,save,willShow";
  EXPECT_EQ(trace(callback), shown);

  // A conflict's move reaches the pane.
  callback.willChangePPDOptionKeyValue("Sender", "DRIVER");
  // Sender DRIVER first moved CoverPage from OFF to ON. Choosing OFF again now moves Sender back
  // to DEVICE. The pane hears of these two moves but not of the two direct changes.
  callback.willChangePPDOptionKeyValue("CoverPage", "OFF");
  EXPECT_EQ(trace(callback), shown + ",didChange CoverPage=ON,didChange Sender=DEVICE");

  peers::TempDir dir;
  const std::string pdf = dir.path() + "/letter.pdf";
  std::ofstream(pdf) << "%PDF-1.4\n%%EOF\n";
  callback.printSettings().set("probe.print", "NO");
  std::string message;
  // The panes' answer also governs a save: the outcome is Refused although a path was given.
  EXPECT_EQ(session.print(pdf, 1, std::nullopt, dir.path() + "/never.pdf", message), PrintOutcome::Refused);
  EXPECT_EQ(trace(callback), shown + ",didChange CoverPage=ON,didChange Sender=DEVICE,save,shouldPrint");
  EXPECT_TRUE(callback.plainOptions().empty());          // the refused Print's DelaySend is gone
  EXPECT_EQ(callback.markedChoice("CoverPage"), "OFF");  // earlier choices stay

  callback.printSettings().set("probe.print", "YES");
  // The destination is set along with the path, and the outcome is now Saved instead of Sent.
  callback.printSession().setDestinationType(kPMDestinationFile);
  const std::string saved = dir.path() + "/saved.pdf";
  ASSERT_EQ(session.print(pdf, 1, std::nullopt, saved, message), PrintOutcome::Saved) << message;
  std::ifstream in(saved);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), "%PDF-1.4\n%%EOF\n");
  EXPECT_TRUE(callback.plainOptions().empty());
  // Each attempt saves and asks the panes anew, so the accepted one adds a second pair to the
  // trace.
  EXPECT_EQ(trace(callback),
            shown + ",didChange CoverPage=ON,didChange Sender=DEVICE,save,shouldPrint,save,shouldPrint");
}
