// A fax from the print dialog's callback through a private cupsd, CUPS's filters, faxweave and the
// socket backend to the simulated device's print port, which decodes pages and recipients.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "faxdeck/FaxJobOptions.h"
#include "faxdeck/tests/FaxQueue.h"
#include "printing/PrintJobCallback.h"
#include "testsupport/Peers.h"
#include "testsupport/PrivateCupsd.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string. When a wait below runs out without a report,
// the searches for expected lines then fail as ordinary expectations.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// One scheduler and one simulated device serve all five jobs. The device's folders are numbered in
// the order of arrival, job-001 to job-005, so adding, removing or moving a print call changes
// which report each later check has to read.
TEST(FaxThroughCups, TheDeviceDecodesThePagesRecipientsAndSettingsAsChosen) {
  // A loopback address of this process's own, so that runs side by side never share port 9100.
  faxtest::FaxQueue fax("127.0.58." + std::to_string(1 + getpid() % 250));
  // start() returns the reason for a failure, and an empty string means that it succeeded.
  const std::string failed = fax.start();
  ASSERT_TRUE(failed.empty()) << failed;
  testsupport::PrivateCupsd& cups = fax.cups();
  // Both settings have to point at the private scheduler before the queue is opened. The
  // environment variable is also inherited by child processes, while cupsSetServer sets the
  // default for libcups calls in this thread.
  setenv("CUPS_SERVER", cups.server().c_str(), 1);
  cupsSetServer(cups.server().c_str());

  const std::string pdf = cups.folder() + "/letter.pdf";
  ASSERT_TRUE(faxtest::writeTwoPageLetter(pdf));

  std::unique_ptr<printing::PrintJobCallback> callback;
  ASSERT_TRUE(printing::PrintJobCallback::openForQueue({"Kestrel_Fax", "", ""}, callback).ok());
  // The cover page is chosen first because Sender's DRIVER conflicts with a cover page of OFF, the
  // value the pane starts with.
  callback->willChangePPDOptionKeyValue("CoverPage", "DEVICE");
  callback->willChangePPDOptionKeyValue("Sender", "DRIVER");
  // A plain name, one containing the list's separator and an empty one. The semicolon would split
  // "Bob;Cy" into two items, so the name arrives as "Bob Cy"; the empty name arrives as <NONAME>
  // and keeps its place in the list.
  const std::vector<faxdeck::FaxRecipient> rows{{"Ann", "0123"}, {"Bob;Cy", "0456"}, {"", "0789"}};
  // The values are given by position: recipients, delay, names, password. Both lists have to come
  // from the same rows in the same order, since only the position ties a name to its number.
  faxdeck::FaxDialogValues start{faxdeck::recipientList(rows), std::string("07:05"), faxdeck::nameList(rows),
                                 "1234"};
  faxdeck::writeFaxJobOptions(*callback, faxdeck::faxJobOptions(start, "Dora Dunn"));
  int jobId = 0;
  printing::Status sent = callback->print(pdf, 1, std::nullopt, jobId);
  ASSERT_TRUE(sent.ok()) << sent.error;

  const std::string report = fax.jobs() + "/job-001/fax-report.txt";
  // Printing returns before the device has written its report, so the test polls 600 times at 100
  // ms, up to one minute, and goes on as soon as the file exists.
  for (int i = 0; i < 600 && !fs::exists(report); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(report)) << cups.log();
  const std::string text = readAll(report);
  // The delay 07:05 arrives split into HOUR 07 and MINU 05.
  for (const char* line :
       {"  recipient: Ann <0123>\n", "  recipient: Bob Cy <0456>\n", "  recipient: <NONAME> <0789>\n",
        "password: set\n", "page 2:", "DELY: Yes\n", "HOUR: 07\n", "MINU: 05\n", "FCSS: DEVICE\n",
        "FCSH: DRIVER\n", "FCHN: Dora Dunn\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // Finding page 2 but no page 3 fixes the count at exactly the letter's two pages.
  EXPECT_EQ(text.find("page 3:"), std::string::npos) << text;
  EXPECT_EQ(text.find("aborted"), std::string::npos) << text;
  const std::string stream = readAll(fax.jobs() + "/job-001/stream");
  EXPECT_NE(stream.find("PASS=MTIzNA=="), std::string::npos);  // the complete base64 password
  EXPECT_EQ(cups.log().find("Fax Setting error"), std::string::npos);
  // Searched without the padding, so that a log line cut off before the equals signs would be
  // found as well.
  EXPECT_EQ(cups.log().find("MTIzNA"), std::string::npos);  // no password in the scheduler's logs

  // Pages 2-2 of 2 give one page; two copies give four pages with QTY 1, since the PPD's
  // cupsManualCopies has CUPS's filters make the copies.
  struct Run {
    int copies;
    std::optional<std::pair<int, int>> pages;
    const char* job;
    int pageCount;
  } runs[] = {{1, std::make_pair(2, 2), "job-002", 1}, {2, std::nullopt, "job-003", 4}};
  for (const Run& r : runs) {
    SCOPED_TRACE(r.job);
    // Both runs reuse the first job's callback and write no options again; just the copies and the
    // page range differ.
    ASSERT_TRUE(callback->print(pdf, r.copies, r.pages, jobId).ok());
    const std::string done = fax.jobs() + "/" + r.job + "/fax-report.txt";
    for (int i = 0; i < 600 && !fs::exists(done); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string got = readAll(done);
    // The last expected page has to be there and the one after it must not. For two copies of two
    // pages that means page 4 and no page 5.
    EXPECT_NE(got.find("page " + std::to_string(r.pageCount) + ":"), std::string::npos) << got;
    EXPECT_EQ(got.find("page " + std::to_string(r.pageCount + 1) + ":"), std::string::npos) << got;
    EXPECT_NE(got.find("QTY: 1\n"), std::string::npos) << got;
  }

  // One recipient without a delay; then thirty with names of 32 bytes, some of several-byte
  // characters: 990 bytes of names, the most the device's reader holds, arrive whole and in order.
  std::vector<faxdeck::FaxRecipient> thirty;
  // Each name comes to 32 bytes. For i = 0, two characters of 3 bytes in UTF-8 make 6, then 23 x
  // and "100" make 26; for i = 1, "Recipient-" makes 10, then 19 y and "101" make 22. With one
  // separator per name, 30 × 33 gives the 990 bytes. The number inside keeps every name distinct.
  for (int i = 0; i < 30; ++i) {
    std::string n = std::to_string(100 + i);
    std::string name = i % 3 == 0 ? "\u5c71\u7530" + std::string(26 - n.size(), 'x') + n  // 6 bytes + 26
                                  : "Recipient-" + std::string(22 - n.size(), 'y') + n;
    thirty.push_back({name, "0" + n});
  }
  struct Batch {
    std::vector<faxdeck::FaxRecipient> rows;
    const char* job;
  } batches[] = {{{{"Eve", "0555"}}, "job-004"}, {thirty, "job-005"}};
  for (const Batch& b : batches) {
    SCOPED_TRACE(b.job);
    // Guards the arithmetic above: a name of another length would no longer fill the reader
    // exactly.
    for (const faxdeck::FaxRecipient& r : b.rows) ASSERT_TRUE(r.name.size() == 32 || b.rows.size() == 1);
    // A new callback for each batch keeps the first job's delay, password and sender name out of
    // these jobs.
    std::unique_ptr<printing::PrintJobCallback> fresh;
    ASSERT_TRUE(printing::PrintJobCallback::openForQueue({"Kestrel_Fax", "", ""}, fresh).ok());
    faxdeck::FaxDialogValues values{faxdeck::recipientList(b.rows), std::nullopt, faxdeck::nameList(b.rows),
                                    ""};
    faxdeck::writeFaxJobOptions(*fresh, faxdeck::faxJobOptions(values, ""));
    ASSERT_TRUE(fresh->print(pdf, 1, std::nullopt, jobId).ok());
    const std::string done = fax.jobs() + "/" + b.job + "/fax-report.txt";
    for (int i = 0; i < 600 && !fs::exists(done); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string got = readAll(done);
    // Each search starts just after the beginning of the previous match, so a recipient that
    // arrives out of order is not found.
    size_t at = 0;
    for (const faxdeck::FaxRecipient& r : b.rows) {
      size_t found = got.find("  recipient: " + r.name + " <" + r.number + ">\n", at);
      ASSERT_NE(found, std::string::npos) << r.name << "\n" << got;
      at = found + 1;
    }
    EXPECT_EQ(got.find("aborted"), std::string::npos) << got;
  }
  EXPECT_EQ(cups.log().find("Fax Setting error"), std::string::npos);
  fax.stop();
  unsetenv("CUPS_SERVER");
}
