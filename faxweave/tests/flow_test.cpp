// Tests of the fax filter's job flow, run as CUPS runs it: arguments, PPD, raster in, stream out.
#include "FilterHarness.h"

#include "FaxJobReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace faxtest;
namespace fs = std::filesystem;

namespace {

// Runs the built filter as a child process on generated raster jobs and checks its exit status,
// its status text and the fax job parsed back from its output. Most tests go through one helper
// that adds the PPD and the default options; those that need other arguments, a cancel or another
// output build the run themselves. The start-up tests use a separate program whose two libraries
// are symbolic links in one shared folder, replaced before each case. Environment variables with
// the DORVELACL prefix steer the colour library or make it leave a trace.
const std::string kPpd = "PPD=" + sourcePath("resources/faxweave/Kestrelbox4410Fax.ppd");

std::string faxweave() { return buildPath("bin/faxweave"); }

RunResult runFax(const std::vector<RasterPage>& pages, const std::string& options = completeFaxOptions(),
                 std::vector<std::string> env = {}) {
  RunSpec run;
  run.args = filterArgs(faxweave(), options);
  // The PPD is added to every run here, so a test that needs another PPD has to fill a RunSpec
  // itself.
  env.push_back(kPpd);
  run.env = env;
  run.input = rasterStream(pages);
  return runProgram(run);
}

mfd::FaxJobIn readJob(const RunResult& result) {
  mfd::FaxJobIn job;
  std::string error;
  std::vector<uint8_t> bytes(result.out.begin(), result.out.end());
  // A failed check does not stop the test, and the job is returned even when parsing failed.
  // Callers therefore assert the page count before they index a page.
  EXPECT_TRUE(mfd::readFaxJob(bytes, job, error)) << error;
  return job;
}

bool ink(const mfd::FaxPlane& plane, uint32_t x, uint32_t y) {
  // Rows are packed eight pixels to a byte with the leftmost in the high bit. On a plane 1728 wide
  // a row takes 216 bytes, and x = 25 is bit 0x40 of byte 3.
  return plane.bits[size_t(y) * (plane.width / 8) + x / 8] & (0x80 >> (x % 8));
}

// A grey page, black where `black` says so.
RasterPage greyPage(unsigned w, unsigned h, unsigned xdpi, unsigned ydpi, unsigned lines,
                    std::function<bool(uint32_t, uint32_t)> black = {}) {
  RasterPage page = rasterPage(w, h, xdpi, ydpi, false, lines);
  // Without `black` the painter stays null and the harness leaves the page white, which is how the
  // blank pages are made.
  if (black) page.paint = [black](uint32_t x, uint32_t y, uint8_t* p) { *p = black(x, y) ? 0 : 255; };
  return page;
}

RasterPage inkedPage(unsigned lines = 16) {
  // One byte of ink at the left of each row is enough to keep the page from counting as blank.
  return greyPage(612, 792, 203, 196, lines, [](uint32_t x, uint32_t) { return x < 8; });
}

int countLines(const std::string& text, const std::string& start) {
  int n = 0;
  std::istringstream in(text);
  // The match must be at position 0, so the same text in the middle of a line does not count.
  for (std::string line; std::getline(in, line);) n += line.rfind(start, 0) == 0;
  return n;
}

}  // namespace

// Start-up: argument counts, input file, PPD, option conflicts and libraries.
class FaxStartup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fs::create_directories(libraryDir()); }
  static std::string libraryDir() { return buildPath("faxweave/tests/libdir"); }
  static void useLibraries(const std::string& colour, const std::string& jbig) {
    // The old links go first because create_symlink throws when the name exists. An empty name
    // then leaves that library missing, which some cases rely on.
    for (const char* name : {"dorvelacl.dylib", "dorveljbf.dylib"}) fs::remove(libraryDir() + "/" + name);
    if (!colour.empty()) fs::create_symlink(buildPath("lib/" + colour), libraryDir() + "/dorvelacl.dylib");
    if (!jbig.empty()) fs::create_symlink(buildPath("lib/" + jbig), libraryDir() + "/dorveljbf.dylib");
  }
};

TEST_F(FaxStartup, ExitStatusAndStatusTextOfEachFailure) {
  const std::string program = buildPath("bin/faxweave_testlib");
  const std::string raster = rasterStream({inkedPage()});
  // One start-up failure. `err` is the whole expected status text, except for status 255, where it
  // is only the beginning. The first case has neither library and expects the colour message,
  // which fixes the order in which the two are reported.
  struct Case {
    const char* what;
    std::string colourLib, jbigLib;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::string err;
  } cases[] = {
      {"no colour library", "", "", filterArgs(program, ""), {kPpd}, 1, "ERROR: rvdcmsmac open fail.\n"},
      {"colour library without its entry points",
       "dorveljbf.dylib",
       "dorveljbf.dylib",
       filterArgs(program, ""),
       {kPpd},
       1,
       "ERROR: rvdcmsmac open fail.\n"},
      {"no JBIG library",
       "dorvelacl.dylib",
       "",
       filterArgs(program, ""),
       {kPpd},
       1,
       "ERROR: JBIG open fail.\n"},
      {"JBIG library without its entry points",
       "dorvelacl.dylib",
       "dorvelacl.dylib",
       filterArgs(program, ""),
       {kPpd},
       1,
       "ERROR: JBIG open fail.\n"},
      {"four filter arguments",
       "dorvelacl.dylib",
       "dorveljbf.dylib",
       {program, "1", "u", "t", "1"},
       {kPpd},
       1,
       ""},
      {"seven filter arguments",
       "dorvelacl.dylib",
       "dorveljbf.dylib",
       {program, "1", "u", "t", "1", "", "f", "x"},
       {kPpd},
       1,
       ""},
      {"missing raster file",
       "dorvelacl.dylib",
       "dorveljbf.dylib",
       {program, "1", "u", "t", "1", "", "/nonexistent/job"},
       {kPpd},
       1,
       "ERROR: Unable to open raster file - : No such file or directory\n"},
      {"no PPD",
       "dorvelacl.dylib",
       "dorveljbf.dylib",
       filterArgs(program, ""),
       {},
       1,
       "ERROR: Unable to load PPD\n"},
      {"bad PPD",
       "dorvelacl.dylib",
       "dorveljbf.dylib",
       filterArgs(program, ""),
       {"PPD=/etc/hostname"},
       1,
       "ERROR: Unable to load PPD\n"},
      {"option conflict",
       "dorvelacl.dylib",
       "dorveljbf.dylib",
       filterArgs(program, "CoverPage=OFF Sender=DRIVER"),
       {kPpd},
       1,
       "ERROR: Option conflicts exist\n"},
      {"colour job refused",
       "dorvelacl.dylib",
       "dorveljbf.dylib",
       filterArgs(program, completeFaxOptions()),
       {kPpd, "DORVELACL_FAIL_INIT=1"},
       255,
       "INFO: start !!\nINFO: recv Recipient data!!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The links outlive a case, so each one sets both, even where the library is not what it
    // tests.
    useLibraries(c.colourLib, c.jbigLib);
    RunSpec run;
    run.args = c.args;
    run.env = c.env;
    run.input = raster;
    RunResult r = runProgram(run);
    EXPECT_EQ(r.status, c.status);
    // None of these failures may leave even a part of a job on standard output.
    EXPECT_EQ(r.out, "");
    if (c.status == 255) {
      EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    } else {
      EXPECT_EQ(r.err, c.err);
    }
  }
}

TEST(FaxJobFlow, NoPagesAndBlankPages) {
  // A raster stream without a single page is no failure: status 0, an empty output and only a
  // message.
  RunResult none = runFax({});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "INFO: start !!\nERROR: No pages found!\n");

  const RasterPage white = greyPage(612, 792, 203, 196, 20);
  // When blank pages are dropped and all are blank, no job header may go out either, yet the run
  // still ends as a success.
  RunResult allWhite = runFax({white, white}, completeFaxOptions() + " ZRSaveBlankSheet=True");
  EXPECT_EQ(allWhite.status, 0);
  EXPECT_EQ(allWhite.out, "");
  EXPECT_NE(allWhite.err.find("INFO: Ready to print.\n"), std::string::npos);

  // The blank pages stand before and after the inked one, so the job must start at the second page
  // and end cleanly after a dropped last page. With the option off, all three come back.
  RunResult skipped = runFax({white, inkedPage(), white}, completeFaxOptions() + " ZRSaveBlankSheet=True");
  EXPECT_EQ(readJob(skipped).pages.size(), 1u);
  RunResult kept = runFax({white, inkedPage(), white}, completeFaxOptions() + " ZRSaveBlankSheet=False");
  EXPECT_EQ(readJob(kept).pages.size(), 3u);
}

TEST(FaxJobFlow, ShiftAndTurnOfLines) {
  // Letter at 203 dpi has 1725 pixels a line, so both marks are painted. A4 has 1677 and the
  // 600-point page 1691, so on those only x = 0 exists.
  auto marks = [](uint32_t x, uint32_t) { return x == 0 || x == 1710; };
  // On A4, x = 0 moves to 25. A turned line maps x to 1727 minus the offset minus x: with Letter's
  // offset of 2, 0 lands on 1725 and 1710 on 15; with no offset, 0 lands on 1727.
  struct Case {
    const char* what;
    RasterPage page;
    const char* options;
    std::vector<uint32_t> inkX;  // on the plane's first row unless turned (then its last row)
  } cases[] = {
      {"A4 at 203 dpi is shifted by 25", greyPage(595, 842, 203, 196, 4, marks), "", {25}},
      {"Letter is not shifted", greyPage(612, 792, 203, 196, 4, marks), "", {0, 1710}},
      {"turned page of another size mirrors the whole line",
       greyPage(600, 792, 203, 196, 4, marks),
       " ImageRotation=true",
       {1727}},
      {"turned Letter mirrors within the offset",
       greyPage(612, 792, 203, 196, 4, marks),
       " ImageRotation=True",
       {1725, 15}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaces the painter from the table with one that inks the first row only, so that a wrong
    // row order shows up as well as a wrong column.
    c.page.paint = [marks](uint32_t x, uint32_t y, uint8_t* p) { *p = (marks(x, y) && y == 0) ? 0 : 255; };
    RunResult r = runFax({c.page}, completeFaxOptions() + c.options);
    mfd::FaxJobIn job = readJob(r);
    ASSERT_EQ(job.pages.size(), 1u);
    const mfd::FaxPlane& k = job.pages[0].planes[0];
    bool turned = std::string(c.options).find("Rotation") != std::string::npos;
    // Turning the page also reverses the rows, so the inked first row is expected last.
    uint32_t row = turned ? k.lines - 1 : 0;
    std::vector<uint32_t> found;
    for (uint32_t x = 0; x < k.width; ++x)
      if (ink(k, x, row)) found.push_back(x);
    // The scan below collects positions from left to right, so the expected ones must ascend too:
    // {1725, 15} becomes {15, 1725}.
    std::sort(c.inkX.begin(), c.inkX.end());
    EXPECT_EQ(found, c.inkX);
    for (uint32_t y = 0; y < k.lines; ++y) {
      // The condition on y skips the marked row; every other row must be free of ink.
      for (uint32_t x = 0; y != row && x < k.width; ++x) {
        ASSERT_FALSE(ink(k, x, y)) << x << "," << y;
      }
    }
  }
}

TEST(FaxJobFlow, PaperAndResolutionCodes) {
  auto page = [](unsigned w, unsigned h, unsigned xdpi, unsigned ydpi) {
    return greyPage(w, h, xdpi, ydpi, 4, [](uint32_t x, uint32_t) { return x == 100; });
  };
  // Each page's codes follow from its own header and from the page before it.
  RunResult r = runFax({page(612, 900, 203, 196), page(595, 842, 203, 392), page(612, 792, 406, 392),
                        page(612, 936, 300, 392), page(612, 1008, 203, 98), page(612, 900, 203, 196),
                        page(600, 900, 406, 196)});
  mfd::FaxJobIn job = readJob(r);
  ASSERT_EQ(job.pages.size(), 7u);
  // Page 1 has an unlisted height and keeps the initial paper code 0, while page 6, with the same
  // size, keeps 7 from page 5. Page 4 has 392 lines per inch but 300 dpi across, which matches no
  // case, so it keeps resolution code 3 from page 3. Page 5 falls to 0 because 98 is neither 196
  // nor 392.
  const std::pair<int, int> expected[] = {{0, 1}, {1, 2}, {4, 3}, {6, 3}, {7, 0}, {7, 1}, {1, 1}};
  // Only 203 dpi gives the narrow line; 300 dpi on page 4 gets 3456 just as 406 does.
  const uint32_t widths[] = {1728, 1728, 3456, 3456, 1728, 1728, 3456};
  for (size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    EXPECT_EQ(job.pages[i].paperCode, expected[i].first);
    EXPECT_EQ(job.pages[i].resolutionCode, expected[i].second);
    EXPECT_EQ(job.pages[i].width, widths[i]);
  }
}

TEST(FaxJobFlow, SettingsErrorMarksEveryPage) {
  // SenderName is left out, which makes the options incomplete.
  RunResult r = runFax({inkedPage(), inkedPage()}, "SenderPhoneNumber=0123 RecipientName=" + base64("Ann"));
  mfd::FaxJobIn job = readJob(r);
  ASSERT_EQ(job.pages.size(), 2u);
  EXPECT_TRUE(job.pages[0].aborted);
  EXPECT_TRUE(job.pages[1].aborted);
  // The message comes once for each page, not once for the job.
  EXPECT_EQ(countLines(r.err, "INFO: Fax Setting error!!"), 2);
  // The abort mark comes from the settings here, not from a cancel, so the cancel flag must still
  // read 0.
  EXPECT_EQ(countLines(r.err, "Canceled = 0"), 2);
  // The defaults replace what the job did hold: the name Ann and the number 0123 are gone from the
  // header.
  EXPECT_NE(r.out.find("RCPT=<NONAME>\"\r\n@PJL SET JOBATTR=\"PHON=123\""), std::string::npos);
}

TEST(FaxJobFlow, InjectedNamesAndTitleAddNoLines) {
  // Line ends are placed in the numbers, the sender, the recipients, the title and the user. The
  // ';' in numbers and names still has to split them into two recipients.
  std::string options = "SenderPhoneNumber='1\r\n@PJL SET Z=3;2' SenderName=" + base64("S\nATTR: *X") +
                        " RecipientName=" + base64("Eve\r\n@PJL SET X=1;Bob\nPPD: DefaultCoverPage=ON");
  RunSpec run;
  run.args = filterArgs(faxweave(), options, "T\nPPD: DefaultSender=DRIVER\r\n@PJL SET Y=2", "u\nATTR: x");
  run.env = {kPpd};
  run.input = rasterStream({inkedPage()});
  RunResult r = runProgram(run);
  EXPECT_EQ(r.status, 0);
  // A PJL line starts after a line end or after the universal exit sequence.
  size_t pjl = 0;
  for (const std::string start : {"\r\n@PJL", "\x1b%-12345X@PJL"})
    for (size_t at = r.out.find(start); at != std::string::npos; at = r.out.find(start, at + 1)) ++pjl;
  // Header: 1 exit sequence, 3 delay lines, 4 for the two recipients, HOST, USER, DOCU, OWNR and
  // FCSS, then duplex, media source, resolution, quantity and the language switch. There is no
  // password line, and no FCSH because the cover sheet is off.
  EXPECT_EQ(pjl, 20u);  // the 18 header lines of two recipients and the 2 closing lines
  // CUPS acts on filter status lines that start with PPD: or ATTR:, so job text must not be able
  // to begin such a line.
  EXPECT_EQ(countLines(r.err, "PPD:"), 0);
  EXPECT_EQ(countLines(r.err, "ATTR:"), 0);
  EXPECT_EQ(countLines(r.err, "@PJL"), 0);
}

TEST(FaxJobFlow, CancelDuringAGreyAndAColourPage) {
  const RasterPage grey = greyPage(612, 792, 203, 196, 600, [](uint32_t x, uint32_t) { return x % 3 == 0; });
  RasterPage colour = rasterPage(612, 792, 203, 196, true, 600);
  colour.paint = [](uint32_t x, uint32_t, uint8_t* p) { p[0] = uint8_t(x), p[1] = 30, p[2] = 200; };
  for (const RasterPage& page : {grey, colour}) {
    const bool isColour = page.header.cupsBitsPerPixel == 24;
    SCOPED_TRACE(isColour ? "colour" : "grey");
    RunSpec run;
    run.args = filterArgs(faxweave(), completeFaxOptions());
    run.env = {kPpd};
    run.input = rasterStream({page, inkedPage()});
    // Page 1 holds 600 of the 616 lines, so a quarter of the input ends well inside it. The
    // harness holds the rest back until the signal is sent.
    run.cancelAfter = run.input.size() / 4;
    run.cancelWhen = "INFO: Printing page 1, 0% complete";
    RunResult r = runProgram(run);
    EXPECT_EQ(r.status, 0);
    mfd::FaxJobIn job = readJob(r);
    EXPECT_TRUE(job.ended);
    // A colour page that has begun is closed with an aborted end record. A grey page's record goes
    // out only together with its finished plane, so a cancel before that leaves no page at all.
    // The job end is written in both cases.
    if (isColour) {
      ASSERT_EQ(job.pages.size(), 1u);
      EXPECT_TRUE(job.pages[0].colour);
      EXPECT_TRUE(job.pages[0].aborted);
      EXPECT_NE(r.err.find("Canceled = 1\n"), std::string::npos);
    } else {
      EXPECT_EQ(job.pages.size(), 0u);
    }
    // The inked second page is there to show that nothing is printed after the cancel.
    EXPECT_EQ(r.err.find("INFO: Printing page 2"), std::string::npos);
  }
}

TEST(FaxJobFlow, HostileRasterHeadersAreRefused) {
  // Each header breaks one bound for the first page: 2000 pixels exceed the 1728 of a 203 dpi
  // line.
  RasterPage wide = greyPage(612, 792, 203, 196, 8);
  wide.header.cupsWidth = 2000;
  wide.header.cupsBytesPerLine = 2000;
  // At 600 dpi the read line is 3456 pixels, still less than this page needs.
  RasterPage fine = greyPage(595, 842, 600, 600, 8);  // 4,958 pixels a line
  RasterPage tall = greyPage(612, 792, 203, 196, 8);
  // Far above the limit of 32768 lines, so the page has to be refused before buffers are sized
  // from it.
  tall.header.cupsHeight = 100000000;
  RasterPage deep = greyPage(612, 792, 203, 196, 8);
  // Only 8 and 24 bits per pixel are accepted, even though this line's byte count agrees with its
  // width.
  deep.header.cupsBitsPerPixel = 16;
  deep.header.cupsBitsPerColor = 16;
  deep.header.cupsBytesPerLine = deep.header.cupsWidth * 2;
  for (const RasterPage& page : {wide, fine, tall, deep}) {
    SCOPED_TRACE(page.header.cupsWidth);
    RasterPage written = page;
    // The harness writes as many lines as the header says, so the full height would mean
    // 100,000,000 of them.
    if (written.header.cupsHeight > 8)
      written.header.cupsHeight = 8;  // the pixel data that follows the lying header
    std::string stream = rasterStream({written});
    if (page.header.cupsHeight != written.header.cupsHeight) {
      cups_page_header2_t h = page.header;
      // Put the lying height into the stream's header (offset of cupsHeight in the v3 header).
      size_t at = 4 + offsetof(cups_page_header2_t, cupsHeight);
      std::memcpy(stream.data() + at, &h.cupsHeight, 4);
    }
    RunSpec run;
    run.args = filterArgs(faxweave(), completeFaxOptions());
    run.env = {kPpd};
    run.input = stream;
    RunResult r = runProgram(run);
    EXPECT_EQ(r.status, 1);
    // The page is refused before the job header goes out, so the output stays empty.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("ERROR: Page 1 does not fit the fax page"), std::string::npos) << r.err;
  }
}

TEST(FaxJobFlow, AFailedWriteFailsTheJob) {
  RunSpec run;
  run.args = filterArgs(faxweave(), completeFaxOptions());
  run.env = {kPpd};
  run.input = rasterStream({inkedPage(), inkedPage()});
  // Writes to this device fail for lack of space. As stdio buffers output, the error may surface
  // only at a flush, which StreamOut records just like a failed write.
  run.stdoutPath = "/dev/full";
  RunResult r = runProgram(run);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR: Unable to write the fax stream\n"), std::string::npos);
}

TEST(FaxJobFlow, HeldBackLinesStillFillThePlane) {
  // The colour library may give the lines of a page back only at its end.
  auto stripes = [](uint32_t x, uint32_t y) { return (x / 64 + y / 4) % 2 == 0; };
  RunResult direct = runFax({greyPage(612, 792, 203, 196, 40, stripes)});
  RunResult held =
      runFax({greyPage(612, 792, 203, 196, 40, stripes)}, completeFaxOptions(), {"DORVELACL_HOLD_LINES=25"});
  mfd::FaxJobIn a = readJob(direct), b = readJob(held);
  ASSERT_EQ(a.pages.size(), 1u);
  ASSERT_EQ(b.pages.size(), 1u);
  EXPECT_EQ(a.pages[0].planes[0].bits, b.pages[0].planes[0].bits);
  // Both rows are near the end of the 40-line page: 35 / 4 is 8, even, so x = 0 is inked, while 39
  // / 4 is 9, odd, so it is white.
  EXPECT_TRUE(ink(b.pages[0].planes[0], 0, 35));
  EXPECT_FALSE(ink(b.pages[0].planes[0], 0, 39));
}

TEST(FaxJobFlow, StripeHeightFollowsTheShortestPlaneSoFar) {
  // The stripe height is the BIH's L0 field (bytes 12 to 15, most significant first).
  auto stripeOf = [](const std::vector<uint8_t>& bie) {
    // Bytes 0, 0, 0, 100 read as 100.
    return uint32_t(bie[12]) << 24 | uint32_t(bie[13]) << 16 | uint32_t(bie[14]) << 8 | bie[15];
  };
  // The expected height is the smallest page height so far, at most 128. Page heights 100, 300 and
  // 90 give 100, 100 and 90, since the 300-line page keeps the smaller value; two pages of 200
  // give 128 each.
  struct Case {
    std::vector<uint32_t> lines;
    std::vector<uint32_t> stripes;
  } cases[] = {
      {{100, 300, 90}, {100, 100, 90}},
      {{200, 200}, {128, 128}},
  };
  for (const auto& c : cases) {
    std::vector<RasterPage> pages;
    for (uint32_t n : c.lines) pages.push_back(inkedPage(n));
    RunResult r = runFax(pages);
    mfd::FaxJobIn job = readJob(r);
    ASSERT_EQ(job.pages.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i)
      EXPECT_EQ(stripeOf(job.pages[i].encoded[0]), c.stripes[i]) << "page " << i + 1;
  }
  RasterPage colour = rasterPage(612, 792, 203, 196, true, 60);
  colour.paint = [](uint32_t x, uint32_t, uint8_t* p) { p[0] = uint8_t(x), p[1] = 128, p[2] = 0; };
  mfd::FaxJobIn job = readJob(runFax({colour}));
  ASSERT_EQ(job.pages.size(), 1u);
  // All four planes of a colour page share the page's 60 lines, so each has the same stripe
  // height.
  for (int p = 0; p < 4; ++p) EXPECT_EQ(stripeOf(job.pages[0].encoded[p]), 60u);
}

TEST(FaxJobFlow, ReadsTheRasterFromAFileArgumentAsFromStandardInput) {
  const std::string raster = rasterStream({inkedPage(), inkedPage(40)});
  const std::string path = buildPath("faxweave/tests/job.ras");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the filter opens it.
  std::ofstream(path, std::ios::binary) << raster;
  RunSpec fromFile;
  fromFile.args = filterArgs(faxweave(), completeFaxOptions());
  // The file name is the sixth argument after the program, which makes the filter read the file
  // and not standard input.
  fromFile.args.push_back(path);
  fromFile.env = {kPpd};
  RunResult a = runProgram(fromFile);
  RunResult b = runFax({inkedPage(), inkedPage(40)});
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(readJob(a).pages.size(), 2u);
  // Byte for byte equal, so the source of the raster leaves no mark in the job.
  EXPECT_EQ(a.out, b.out);
}

TEST(FaxJobFlow, RecordsTheColourLibraryReceives) {
  const std::string trace = buildPath("faxweave/tests/dorvelacl.trace");
  // The same PPD with the product named in other letters.
  const std::string otherPpd = buildPath("faxweave/tests/other-product.ppd");
  {
    std::ifstream in(sourcePath("resources/faxweave/Kestrelbox4410Fax.ppd"));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Both texts are 27 characters long, so nothing else in the PPD moves. Were the product text
    // missing, find would give npos and replace would throw.
    text.replace(text.find("(Zenta Kestrelbox 4410 Fax)"), 27, "(ZENTA Kestrelbox 4410 Fax)");
    std::ofstream(otherPpd) << text;
  }
  RasterPage grey = inkedPage(8);
  // The trace must show media=2 for this type 11, while the colour page's type 4 is expected
  // unchanged.
  grey.header.cupsMediaType = 11;
  RasterPage colour = rasterPage(612, 792, 406, 392, true, 8);
  colour.header.cupsMediaType = 4;
  // The black value is expected on both pages, but the cyan ones only on the colour page: the grey
  // page's adjust line must say cyan=0.
  const std::string densities =
      " ZRColorDensityBlackHigh=+3 ZRColorDensityCyanHigh=-1 ZRColorDensityCyanLow=2";
  // Each page leaves an init line and an adjust line, so two pages give four. With the product
  // name in other letter case the prefix is expected as (none), so that comparison heeds case; the
  // other fields stay the same.
  struct Case {
    const char* what;
    std::string ppd;
    std::vector<std::string> lines;
  } cases[] = {
      {"our product",
       kPpd,
       {"init width=1728 mode=72 media=2 word48=12 format=1 colour=9 word60=2 word64=0 prefix=" +
            buildPath("lib") + "/dorvel",
        "adjust flag=8 black=600 cyan=0 magenta=0 yellow=0",
        "init width=3456 mode=72 media=4 word48=12 format=2 colour=4 word60=2222 word64=2 prefix=" +
            buildPath("lib") + "/dorvel",
        "adjust flag=8 black=600 cyan=305 magenta=0 yellow=0"}},
      {"another product",
       "PPD=" + otherPpd,
       {"init width=1728 mode=72 media=2 word48=12 format=1 colour=9 word60=2 word64=0 prefix=(none)",
        "adjust flag=8 black=600 cyan=0 magenta=0 yellow=0",
        "init width=3456 mode=72 media=4 word48=12 format=2 colour=4 word60=2222 word64=2 prefix=(none)",
        "adjust flag=8 black=600 cyan=305 magenta=0 yellow=0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A trace left by an earlier case or run could otherwise be read as this one's result.
    fs::remove(trace);
    RunSpec run;
    run.args = filterArgs(faxweave(), completeFaxOptions() + densities);
    run.env = {c.ppd, "DORVELACL_TRACE=" + trace};
    run.input = rasterStream({grey, colour});
    EXPECT_EQ(runProgram(run).status, 0);
    std::ifstream in(trace);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines, c.lines);
  }
}
