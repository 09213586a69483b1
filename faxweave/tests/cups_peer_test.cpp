// The fax queue's PPD and faxweave as CUPS itself uses them: cupstestppd and a cupsfilter run from PDF.
#include "FilterHarness.h"

#include "FaxJobReader.h"
#include "testsupport/PrivateCupsd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace faxtest;
namespace fs = std::filesystem;

namespace {

const std::string kPpd = sourcePath("resources/faxweave/Kestrelbox4410Fax.ppd");

// CUPS's own filters and our faxweave in a private CUPS configuration, so that nothing is installed
// into the system's folders.
class PrivateCups {
 public:
  PrivateCups() : m_files({buildPath("bin/faxweave")}) {
    // cupstestppd looks for the filter under a root folder of its own.
    fs::create_directories(root() + "/testroot/usr/lib/cups/filter");
    fs::create_symlink(buildPath("bin/faxweave"), root() + "/testroot/usr/lib/cups/filter/faxweave");
  }
  const std::string& root() const { return m_files.folder(); }
  std::string cupsFilesConf() const { return m_files.cupsFilesConf(); }

 private:
  testsupport::PrivateCupsFiles m_files;
};

}  // namespace

TEST(FaxQueue, PpdPassesCupstestppd) {
  PrivateCups cups;
  RunSpec run;
  run.args = {"/usr/bin/cupstestppd", "-R", cups.root() + "/testroot", kPpd};
  RunResult r = runProgram(run);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("PASS"), std::string::npos) << r.out;
}

TEST(FaxQueue, CupsfilterTurnsAPdfIntoAFaxStream) {
  PrivateCups cups;
  const std::string pdf = cups.root() + "/page.pdf";
  RunSpec gs;
  gs.args = {"/usr/bin/gs",
             "-q",
             "-dNOPAUSE",
             "-dBATCH",
             "-dSAFER",
             "-sDEVICE=pdfwrite",
             "-sPAPERSIZE=a4",
             "-o",
             pdf,
             "-c",
             "0 0 0 setrgbcolor 72 500 216 144 rectfill showpage"};
  ASSERT_EQ(runProgram(gs).status, 0);

  RunSpec run;
  run.args = {"/usr/sbin/cupsfilter",
              "-c",
              cups.cupsFilesConf(),
              "-p",
              kPpd,
              "-m",
              "printer/fax",
              "-e",
              "-o",
              "SenderPhoneNumber=0123;0456",
              "-o",
              "RecipientName=" + base64("Ann;Bob"),
              "-o",
              "SenderName=" + base64("Dora"),
              "-o",
              "CoverPage=ON",
              "-o",
              "Sender=DRIVER",
              pdf};
  RunResult r = runProgram(run);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("INFO: Ready to print."), std::string::npos) << r.err;

  mfd::FaxJobIn job;
  std::string error;
  ASSERT_TRUE(mfd::readFaxJob(std::vector<uint8_t>(r.out.begin(), r.out.end()), job, error)) << error;
  ASSERT_EQ(job.pages.size(), 1u);
  const mfd::FaxPageIn& page = job.pages[0];
  EXPECT_EQ(page.width, 1728u);
  EXPECT_EQ(page.paperCode, 1);
  EXPECT_EQ(page.resolutionCode, 1);
  EXPECT_FALSE(page.aborted);
  const std::vector<std::pair<std::string, std::string>> recipients = {
      {"RCPT", "Ann"}, {"PHON", "0123"}, {"RCPT", "Bob"}, {"PHON", "0456"}};
  auto at = std::search(job.attributes.begin(), job.attributes.end(), recipients.begin(), recipients.end());
  EXPECT_NE(at, job.attributes.end());
  EXPECT_NE(std::find(job.attributes.begin(), job.attributes.end(),
                      std::pair<std::string, std::string>("FCHN", "Dora")),
            job.attributes.end());
  // The rectangle, 1 in from the left and 3.6 in up from the bottom, is solid ink.
  const mfd::FaxPlane& k = page.planes[0];
  const uint32_t x = 25 + 2 * 203, y = (842 - 572) * 196 / 72;
  EXPECT_TRUE(k.bits[size_t(y) * 216 + x / 8] & (0x80 >> (x % 8)));
  EXPECT_FALSE(k.bits[size_t(y) * 216 + 10]);
}
