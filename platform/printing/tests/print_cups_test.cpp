// The print dialog's callback against a private cupsd: the queue's PPD and defaults, a job's options as
// the scheduler holds them (the queue is stopped, so the job waits to be read), and a probe plug-in's
// refused Print that sends nothing.
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "book/BookDevice.h"
#include "book/BookServer.h"
#include "printing/PrintDialogSession.h"
#include "printing/PrintJobCallback.h"
#include "testsupport/CupsJob.h"
#include "testsupport/Peers.h"
#include "testsupport/PrivateCupsd.h"

using namespace printing;

TEST(PrintWithCups, TheJobCarriesTheChoicesCopiesRangesAndPlainOptionsWhole) {
  testsupport::PrivateCupsd cups;
  ASSERT_TRUE(cups.running()) << cups.log();
  const std::string ppd =
      std::string(std::getenv("SUITE_SOURCE_DIR")) + "/resources/faxweave/Kestrelbox4410Fax.ppd";
  ASSERT_EQ(cups.addQueue("Kestrel_Fax", "socket://127.0.0.1:9", ppd), 0) << cups.log();
  // Set before the callback is opened, so the check of CoverPage below can tell that the queue's
  // own default was fetched from the scheduler.
  ASSERT_EQ(peers::run({"lpadmin", "-p", "Kestrel_Fax", "-o", "CoverPage=DEVICE"}, cups.env()).status, 0);
  ASSERT_EQ(peers::run({"cupsdisable", "Kestrel_Fax"}, cups.env()).status, 0);
  // libcups keeps the server it has once read from the environment. The direct call moves this
  // process even if it used CUPS before, and the variable covers programs started from it.
  setenv("CUPS_SERVER", cups.server().c_str(), 1);
  cupsSetServer(cups.server().c_str());

  std::unique_ptr<PrintJobCallback> callback;
  Status opened = PrintJobCallback::openForQueue({"Kestrel_Fax", "Zenta Kestrelbox 4410 Fax", ""}, callback);
  ASSERT_TRUE(opened.ok()) << opened.error;
  ASSERT_TRUE(callback->ppdFile());
  EXPECT_EQ(callback->markedChoice("CoverPage"), "DEVICE");

  // Long enough to show whether the value is cut anywhere between the callback and the scheduler.
  const std::string long1320(1320, 'Q');
  // Sender takes one of its PPD choices. The three after it are plain options with awkward values:
  // a leading semicolon, an empty text and a very long one. An empty value has to reach the job as
  // empty and must not be dropped.
  callback->willChangePPDOptionKeyValue("Sender", "DRIVER");
  callback->willChangePPDOptionKeyValue("SenderPhoneNumber", ";1");
  callback->willChangePPDOptionKeyValue("SenderName", "");
  callback->willChangePPDOptionKeyValue("RecipientName", long1320);
  callback->printSession().setJobName("letter");

  peers::TempDir dir;
  const std::string pdf = dir.path() + "/letter.pdf";
  std::ofstream(pdf) << "%PDF-1.4\n%%EOF\n";
  int jobId = 0;
  // The pair is the first and last page, so (2, 2) becomes the page range "2-2" checked below.
  Status sent = callback->print(pdf, 2, std::make_pair(2, 2), jobId);
  ASSERT_TRUE(sent.ok()) << sent.error << "\n" << cups.log();
  ASSERT_GT(jobId, 0);

  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  // The host in this URI only helps to name the job. The connection goes to the server set above,
  // through CUPS_HTTP_DEFAULT.
  const std::string uri = "ipp://localhost/jobs/" + std::to_string(jobId);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  // cupsDoRequest frees the request, so only the reply is deleted at the end.
  ipp_t* job = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/");
  ASSERT_TRUE(job) << cupsLastErrorString();
  EXPECT_EQ(testsupport::JobAttribute(job, "job-name"), "letter");
  EXPECT_EQ(testsupport::JobAttribute(job, "Sender"), "DRIVER");
  EXPECT_EQ(testsupport::JobAttribute(job, "copies"), "2");
  EXPECT_EQ(testsupport::JobAttribute(job, "page-ranges"), "2-2");
  EXPECT_EQ(testsupport::JobAttribute(job, "SenderPhoneNumber"), ";1");
  EXPECT_EQ(testsupport::JobAttribute(job, "SenderName"), "");
  EXPECT_EQ(testsupport::JobAttribute(job, "RecipientName"), long1320);
  ippDelete(job);
  // The variable would otherwise outlast this private scheduler and point later tests in the
  // process at a server that is gone.
  unsetenv("CUPS_SERVER");
}

TEST(PrintWithCups, AFilterGetsThePlainOptionsAsWritten) {
  const std::string build = std::getenv("SUITE_BUILD_DIR"), source = std::getenv("SUITE_SOURCE_DIR");
  testsupport::PrivateCupsd cups({build + "/bin/jobrecorder"});
  ASSERT_TRUE(cups.running()) << cups.log();
  // The fax PPD whose filter is the recorder, taking the PDF itself.
  std::ifstream in(source + "/resources/faxweave/Kestrelbox4410Fax.ppd");
  std::stringstream text;
  text << in.rdbuf();
  std::string ppd = text.str();
  const std::string filter = "*cupsFilter: \"application/vnd.cups-raster 0 faxweave\"";
  // The filter line must stand in the PPD exactly as written above: with no match, find returns
  // npos and replace throws.
  ppd.replace(ppd.find(filter), filter.size(), "*cupsFilter: \"application/pdf 0 jobrecorder\"");
  const std::string ppdPath = cups.folder() + "/recorder.ppd";
  std::ofstream(ppdPath) << ppd;
  mfd::BookDevice device;
  peers::TempDir jobs;
  // The queue added below has this listener as its device, so it must be running before a job is
  // printed. A stored job is the sign that the filter's output has come through.
  mfd::BookServer port(device, "127.0.56.1");
  port.setJobFolder(jobs.path());
  std::string error;
  ASSERT_TRUE(port.start(error)) << error;
  ASSERT_EQ(cups.addQueue("Recorder", "socket://127.0.56.1:9100", ppdPath), 0) << cups.log();
  setenv("CUPS_SERVER", cups.server().c_str(), 1);
  cupsSetServer(cups.server().c_str());

  std::unique_ptr<PrintJobCallback> callback;
  ASSERT_TRUE(PrintJobCallback::openForQueue({"Recorder", "", ""}, callback).ok());
  // This choice conflicts with the PPD's CoverPage default, so the job's options must also carry
  // the cover page that CUPS moved.
  callback->willChangePPDOptionKeyValue("Sender", "DRIVER");
  callback->willChangePPDOptionKeyValue("SenderPhoneNumber", ";0123");
  callback->willChangePPDOptionKeyValue("SenderName", "");
  callback->willChangePPDOptionKeyValue("Note", "two\nlines");
  peers::TempDir dir;
  const std::string pdf = dir.path() + "/letter.pdf";
  std::ofstream(pdf) << "%PDF-1.4\n%%EOF\n";
  int jobId = 0;
  ASSERT_TRUE(callback->print(pdf, 1, std::nullopt, jobId).ok());
  const std::string record = cups.folder() + "/cupsd/records/job-" + std::to_string(jobId) + ".txt";
  // print() returns once the job is queued, and the filter runs later in the scheduler. The loop
  // waits up to 300 times 100 ms, about 30 seconds. After a timeout the checks below fail and show
  // the scheduler's log.
  for (int i = 0; i < 300 && port.jobsStored() < 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::ifstream got(record);
  std::string line, argv5, note;
  std::vector<std::string> marked;
  while (std::getline(got, line)) {
    // In the CUPS filter interface argv[5] is the options text. rfind with position 0 can match
    // only at the start of the line, which makes it a prefix test.
    if (line.rfind("argv[5]=", 0) == 0) argv5 = line;
    if (line.rfind("option Note=", 0) == 0) note = line;
    // Every such line is collected, so the check for exactly one entry also catches an option that
    // was marked twice.
    if (line.rfind("marked Sender=", 0) == 0) marked.push_back(line);
  }
  ASSERT_FALSE(argv5.empty()) << record << "\n" << cups.log();
  EXPECT_NE(argv5.find("SenderPhoneNumber=;0123"), std::string::npos) << argv5;
  // The space after the equals sign is the separator before the next option. It shows that the
  // value is empty and has not swallowed the text that follows.
  EXPECT_NE(argv5.find("SenderName= "), std::string::npos) << argv5;
  EXPECT_EQ(note, "option Note=two lines");  // a line feed arrives as a space
  EXPECT_EQ(marked, (std::vector<std::string>{"marked Sender=DRIVER"}));
  EXPECT_NE(argv5.find("CoverPage=ON"), std::string::npos) << argv5;  // moved by the conflict with DRIVER
  EXPECT_EQ(port.jobsStored(), 1);
  port.stop();
  unsetenv("CUPS_SERVER");
}

namespace {

// The ids of the queue's jobs, of every state.
std::vector<int> jobIds(const char* queue) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
  const std::string uri = std::string("ipp://localhost/printers/") + queue;
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  // By default Get-Jobs lists only jobs that are not yet completed. "all" includes finished and
  // cancelled ones, so a job cannot be missed because it ended early.
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-id");
  ipp_t* jobs = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  std::vector<int> ids;
  // The reply holds one group of attributes for each job, each with its own job-id, so finding the
  // next one steps from job to job.
  for (ipp_attribute_t* a = ippFindAttribute(jobs, "job-id", IPP_TAG_INTEGER); a;
       a = ippFindNextAttribute(jobs, "job-id", IPP_TAG_INTEGER))
    ids.push_back(ippGetInteger(a, 0));
  ippDelete(jobs);
  return ids;
}

// The first pane writes under the plain key and the second under the suffix ".2". A key that was
// never set leaves `value` empty, so a pane that was not called gives an empty trace.
std::string trace(PrintJobCallback& callback, const std::string& suffix) {
  std::string value;
  callback.printSettings().get("probe.trace" + suffix, value);
  return value;
}

}  // namespace

TEST(PrintWithCups, AProbePanesNoSendsNoJobAndTheNextPrintHasNoStaleDelaySend) {
  testsupport::PrivateCupsd cups;
  ASSERT_TRUE(cups.running()) << cups.log();
  const std::string ppd =
      std::string(std::getenv("SUITE_SOURCE_DIR")) + "/resources/faxweave/Kestrelbox4410Fax.ppd";
  ASSERT_EQ(cups.addQueue("Kestrel_Fax", "socket://127.0.0.1:9", ppd), 0) << cups.log();
  ASSERT_EQ(peers::run({"cupsdisable", "Kestrel_Fax"}, cups.env()).status, 0);
  setenv("CUPS_SERVER", cups.server().c_str(), 1);
  cupsSetServer(cups.server().c_str());

  std::unique_ptr<PrintJobCallback> callback;
  Status opened = PrintJobCallback::openForQueue({"Kestrel_Fax", "Zenta Kestrelbox 4410 Fax", ""}, callback);
  ASSERT_TRUE(opened.ok()) << opened.error;
  LoadedPlugIn plugIn;
  Status loaded = loadPlugIn(std::getenv("SUITE_PRINTING_PLUGINS"), "probe.plugin", plugIn);
  ASSERT_TRUE(loaded.ok()) << loaded.error;
  // Both objects are moved into the session. The local callback pointer is null from here on, so
  // the test goes on through session.callback().
  PrintDialogSession session(std::move(callback), std::move(plugIn));
  PrintJobCallback& settings = session.callback();
  // Shows the first pane only, which is what makes the two traces below differ.
  ASSERT_TRUE(session.showPane(0));
  settings.willChangePPDOptionKeyValue("SenderName", "");  // written before the refused Print: kept
  settings.printSession().setJobName("letter");

  peers::TempDir dir;
  const std::string pdf = dir.path() + "/letter.pdf";
  std::ofstream(pdf) << "%PDF-1.4\n%%EOF\n";
  std::string message;
  settings.printSettings().set("probe.print", "NO");  // each pane writes DelaySend, then answers NO
  // The refusal comes before anything is submitted, so the scheduler must list no job for the
  // queue, not even a cancelled one.
  EXPECT_EQ(session.print(pdf, 1, std::nullopt, "", message), PrintOutcome::Refused);
  EXPECT_TRUE(jobIds("Kestrel_Fax").empty()) << cups.log();
  EXPECT_EQ(trace(settings, ""), "make,restore,willShow,save,shouldPrint");
  // The second pane was never shown, so it has no willShow. It is still saved and asked, since a
  // Print goes to all panes of the session and not just the visible one.
  EXPECT_EQ(trace(settings, ".2"), "make,restore,save,shouldPrint");

  settings.printSettings().set("probe.print", "YES");
  ASSERT_EQ(session.print(pdf, 1, std::nullopt, "", message), PrintOutcome::Sent) << message << cups.log();
  const std::vector<int> ids = jobIds("Kestrel_Fax");
  ASSERT_EQ(ids.size(), 1u);
  // On success the message is the queue's name and the job number, such as Kestrel_Fax-1 for job
  // 1.
  EXPECT_EQ(message, "Kestrel_Fax-" + std::to_string(ids[0]));
  // The second Print adds its own save and shouldPrint. There is no second willShow, because the
  // pane stayed on show after the refusal.
  EXPECT_EQ(trace(settings, ""), "make,restore,willShow,save,shouldPrint,save,shouldPrint");

  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  const std::string uri = "ipp://localhost/jobs/" + std::to_string(ids[0]);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ipp_t* job = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/");
  ASSERT_TRUE(job) << cupsLastErrorString();
  EXPECT_EQ(testsupport::JobAttribute(job, "job-name"), "letter");
  // The helper reports a missing attribute as "<absent>", unlike one that is present but empty, as
  // SenderName is below. A DelaySend left over from the refused Print would show here.
  EXPECT_EQ(testsupport::JobAttribute(job, "DelaySend"), "<absent>");
  // Only what was written during the refused Print is taken back, so this earlier option still
  // goes with the job.
  EXPECT_EQ(testsupport::JobAttribute(job, "SenderName"), "");
  ippDelete(job);
  unsetenv("CUPS_SERVER");
}
