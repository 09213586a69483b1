// Byte-exact tests of the fax job stream: PJL header and end, job, page and page-end records.
#include "FaxStream.h"
#include "MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

using namespace faxweave;
using faxtest::MemoryStream;

namespace {

// Compares the bytes that the fax stream writers produce, and the echo of them on a status stream,
// with expected text. The helpers build both sides: a raster page header and a three-recipient job
// as input, and PJL lines and a job record as the expected output. header() runs the job header
// writer into two memory streams and returns both texts to the header tests. The record tests
// check sizes at fixed byte offsets, and the last test checks that a write error is kept.
cups_page_header2_t pageHeader(unsigned copies = 1, unsigned collate = 0, unsigned duplex = 0) {
  cups_page_header2_t h{};
  h.HWResolution[0] = 203;
  h.HWResolution[1] = 196;
  h.NumCopies = copies;
  // As a raster stream holds them: any 32-bit value, not only those of the enumeration.
  std::memcpy(&h.Collate, &collate, sizeof collate);
  std::memcpy(&h.Duplex, &duplex, sizeof duplex);
  return h;
}

FaxJobInfo threeRecipients() {
  FaxJobInfo info;
  info.recipientNames = {"Ann", "Bob", "Carol"};
  info.faxNumbers = {"0111", "0222", "0333"};
  // This is the index of the last entry, not a count: 2 stands for Carol, the third recipient.
  info.lastRecipientIndex = 2;
  info.senderName = "Dora";
  info.hour = "0";
  info.minute = "0";
  info.delayFlag = "No";
  return info;
}

std::string attr(const std::string& kv) { return "@PJL SET JOBATTR=\"" + kv + "\"\r\n"; }

// Builds 64 bytes: 4 of signature, 1 for the copies, 3 fixed ones and 56 zeros.
// CopiesCollateDuplexAndPassword relies on this size when it takes the last 64 bytes of the
// stream.
std::string jobRecord(uint8_t copies) {
  std::string r = "\x1bJP<";
  r += char(copies);
  // The explicit length keeps the two leading zero bytes, at which a plain C string would end.
  r += std::string("\0\0\x01", 3);
  r += std::string(56, '\0');
  return r;
}

const std::string kUel = "\x1b%-12345X@PJL JOB NAME=FAX\r\n";
const std::string kTail = "@PJL SET DUPLEX=OFF\r\n@PJL SET MEDIASOURCE=0\r\n@PJL SET RESOLUTION=203\r\n";

struct Written {
  std::string stream, status;
};

Written header(const FaxJobInfo& info, CoverSheet cover, const cups_page_header2_t& h,
               const std::string& title = "Report", const std::string& user = "alice") {
  MemoryStream out, status;
  StreamOut stream(out.file());
  EXPECT_TRUE(writeFaxJobHeader(stream, status.file(), h, title, user, info, cover, "faxhost"));
  return {out.text(), status.text()};
}

// Counts the lines that a PJL reader would take as commands. The escape sequence before the first
// command is 9 bytes long, hence the second test. "@PJL" further inside a quoted value does not
// count, so text whose line breaks were removed adds nothing.
int pjlLines(const std::string& stream) {
  int n = 0;
  std::istringstream in(stream);
  for (std::string line; std::getline(in, line);) n += line.rfind("@PJL", 0) == 0 || line.find("@PJL") == 9;
  return n;
}

}  // namespace

TEST(FaxJobHeader, ThreeRecipientsCoverSheetOff) {
  Written w = header(threeRecipients(), {}, pageHeader());
  EXPECT_EQ(w.stream, kUel + attr("DELY=No") + attr("HOUR=0") + attr("MINU=0") + attr("RCPT=Ann") +
                          attr("PHON=0111") + attr("RCPT=Bob") + attr("PHON=0222") + attr("RCPT=Carol") +
                          attr("PHON=0333") + attr("HOST=faxhost") + attr("USER=alice") +
                          attr("DOCU=Report") + attr("OWNR=alice") + attr("FCSS=OFF") + kTail +
                          "@PJL SET QTY=1\r\n" + "@PJL ENTER LANGUAGE=VGPL\r\n" + jobRecord(1));
  // rfind with position 0 tests for a prefix. Each echoed line keeps its own CR LF, and the echo
  // adds one more newline.
  EXPECT_EQ(w.status.rfind("pjlOutputUEL()=" + kUel + "\npjlOutputJobAttr()=" + attr("DELY=No") + "\n", 0),
            0u);
  EXPECT_NE(w.status.find("pjlOutputJobAttr()=" + attr("USER=alice") + "\nusername=alice\n"),
            std::string::npos);
  EXPECT_NE(w.status.find("pjlOutputEnterGDI()=@PJL ENTER LANGUAGE=VGPL\r\n\n"), std::string::npos);
  EXPECT_NE(w.status.find("pjlOutputSetInt()=@PJL SET QTY=1\r\n\n"), std::string::npos);
}

TEST(FaxJobHeader, CoverSheetSettings) {
  struct Case {
    CoverSheet cover;
    std::string lines;
  } cases[] = {
      {{0, 1}, attr("FCSS=OFF")},
      {{1, 0}, attr("FCSS=ON") + attr("FCSH=DEVICE")},
      {{2, 1}, attr("FCSS=DEVICE") + attr("FCSH=DRIVER") + attr("FCHN=Dora")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    Written w = header(threeRecipients(), c.cover, pageHeader());
    // Cuts out exactly what stands between the owner line and the duplex line, so a surplus cover
    // sheet line fails the test as well as a missing one.
    size_t from = w.stream.find(attr("OWNR=alice")) + attr("OWNR=alice").size();
    size_t to = w.stream.find("@PJL SET DUPLEX");
    EXPECT_EQ(w.stream.substr(from, to - from), c.lines);
  }
}

// QTY carries the requested copies in each case, while the record's copy byte depends on
// collation: 3 collated copies give 1 there, 3 uncollated ones give 3. The value 2560 must act
// like 0 for both fields, so a test for non-zero would fail here.
TEST(FaxJobHeader, CopiesCollateDuplexAndPassword) {
  struct Case {
    unsigned copies, collate, duplex;
    uint8_t recordCopies;
    const char *qty, *duplexLine;
  } cases[] = {
      {3, 1, 0, 1, "@PJL SET QTY=3\r\n", "@PJL SET DUPLEX=OFF\r\n"},
      {3, 0, 1, 3, "@PJL SET QTY=3\r\n", "@PJL SET DUPLEX=ON\r\n"},
      {3, 2560, 2560, 3, "@PJL SET QTY=3\r\n", "@PJL SET DUPLEX=OFF\r\n"},  // neither yes nor no
  };
  for (const auto& c : cases) {
    Written w = header(threeRecipients(), {}, pageHeader(c.copies, c.collate, c.duplex));
    EXPECT_NE(w.stream.find(c.qty), std::string::npos);
    EXPECT_NE(w.stream.find(c.duplexLine), std::string::npos);
    EXPECT_EQ(w.stream.substr(w.stream.size() - 64), jobRecord(c.recordCopies));
  }
  FaxJobInfo withPassword = threeRecipients();
  withPassword.password = "MTIzNA==";
  Written w = header(withPassword, {}, pageHeader());
  EXPECT_NE(w.stream.find(attr("USER=alice") + attr("PASS=MTIzNA==") + attr("DOCU=Report")),
            std::string::npos);
  // The password belongs in the job stream alone; neither its value nor its label may reach the
  // status text.
  EXPECT_EQ(w.status.find("MTIzNA"), std::string::npos);
  EXPECT_EQ(w.status.find("PASS"), std::string::npos);
}

TEST(FaxJobHeader, InjectedTextsAddNoLines) {
  FaxJobInfo info = threeRecipients();
  info.recipientNames[0] = "Eve\r\n@PJL SET X=1";
  info.recipientNames[1] = "Bob\nPPD: DefaultCoverPage=ON";
  info.senderName = "S\"\r\nATTR: *Foo";
  // Cover sheet {2, 1} is the setting that writes the sender's name, so the hostile senderName
  // gets into the stream too.
  Written w =
      header(info, {2, 1}, pageHeader(), "T\r\n@PJL SET Y=2\nPPD: DefaultSender=DRIVER", "u\n@PJL EOJ");
  // One opening line, 3 for the delay, 6 for the recipients, 4 from HOST to OWNR, 3 for the cover
  // sheet, 3 in kTail, then QTY and ENTER make 22.
  EXPECT_EQ(pjlLines(w.stream), 22);  // the 22 lines of the honest job: nothing more
  EXPECT_NE(w.stream.find(attr("RCPT=Eve@PJL SET X=1")), std::string::npos);
  std::istringstream status(w.status);
  for (std::string line; std::getline(status, line);) {
    // CUPS acts on lines of a filter's error output that begin with PPD: or ATTR:, so a job text
    // must not be able to start such a line.
    EXPECT_NE(line.rfind("PPD:", 0), 0u) << line;
    EXPECT_NE(line.rfind("ATTR:", 0), 0u) << line;
    EXPECT_NE(line.rfind("@PJL", 0), 0u) << line;
  }
}

TEST(FaxJobHeader, LongValuesAreCutInsideAndKeepTheLineEnd) {
  Written w = header(threeRecipients(), {}, pageHeader(), std::string(400, 't') + "\xC3\xA9");
  const std::string head = "@PJL SET JOBATTR=\"DOCU=";
  size_t at = w.stream.find(head);
  size_t end = w.stream.find("\r\n", at);
  ASSERT_NE(end, std::string::npos);
  std::string line = w.stream.substr(at, end + 2 - at);
  EXPECT_EQ(line.size(), 255u);
  // The head takes 23 bytes and the closing quote with CR LF takes 3, which leaves 229 of the 255
  // for the value.
  EXPECT_EQ(line, head + std::string(255 - head.size() - 3, 't') + "\"\r\n");
  // After 228 x there is room for one more byte, but the euro sign needs three. It must be dropped
  // whole, giving 23 + 228 + 3 = 254, since a cut inside it would leave broken UTF-8.
  EXPECT_EQ(pjlLine(head, std::string(228, 'x') + "\xE2\x82\xAC", "\"\r\n").size(), 254u);
}

TEST(PageRecords, GreyPaddingAndSizes) {
  EXPECT_EQ(greyPadding(1000), 24u);
  EXPECT_EQ(greyPadding(1024), 0u);
  EXPECT_EQ(greyPadding(1), 63u);
  StartPage page;
  page.lineWidth = 1728;
  page.lines = 2200;
  // 1728 pixels at one bit each are 216 bytes a line.
  page.rawSize = 216 * 2200;
  page.dataSize = 1024;
  page.paperCode = 1;
  page.resolutionCode = 1;
  page.sizeK = 1024;
  page.greySizeK = 1000;
  Record r = gdiStartPage(page);
  const uint8_t expected[64] = {0x1B, 'P',  'S',  '<',  0xC0, 0x06, 0,    0,    0x98, 0x08, 0, 0,
                                0x40, 0x40, 0x07, 0,    0x00, 0x04, 0,    0,    1,    0,    0, 0,
                                1,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0, 0,
                                0,    0,    0x00, 0x04, 0,    0,    0xE8, 0x03, 0,    0};
  EXPECT_EQ(std::string(r.begin(), r.end()), std::string(expected, expected + 64));
}

// Reads a little-endian value; at + 3 must lie inside the text. The casts to uint8_t stop a
// negative char from spreading its sign, and the top byte is widened before its shift so that it
// cannot overflow an int.
uint32_t u32At(const std::string& s, size_t at) {
  return uint8_t(s[at]) | uint8_t(s[at + 1]) << 8 | uint8_t(s[at + 2]) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

// The page writer pads a grey K plane with zeros to a multiple of 64 and records both sizes.
TEST(PageRecords, GreyPageThroughTheWriter) {
  struct Case {
    uint32_t planeSize, padding;
  } cases[] = {{1000, 24}, {1024, 0}, {1, 63}, {64, 0}};
  for (const Case& c : cases) {
    MemoryStream memory;
    StreamOut out(memory.file());
    StartPage page;
    page.lineWidth = 1728;
    page.lines = 2200;
    // The filler is not zero, so plane data and zero padding can be told apart below.
    const std::vector<uint8_t> plane(c.planeSize, 0xA5);
    ASSERT_TRUE(writeGreyPage(out, page, plane));
    const std::string s = memory.text();
    // This must stop the test on a mismatch, because the offsets and substrings below rely on the
    // full length.
    ASSERT_EQ(s.size(), kRecordSize + c.planeSize + c.padding) << c.planeSize;
    EXPECT_EQ(u32At(s, 16), c.planeSize + c.padding) << "data size of " << c.planeSize;
    EXPECT_EQ(u32At(s, 38), c.planeSize + c.padding) << "K size of " << c.planeSize;
    EXPECT_EQ(u32At(s, 42), c.planeSize) << "unpadded K size of " << c.planeSize;
    for (size_t at : {26, 30, 34}) EXPECT_EQ(u32At(s, at), 0u) << at;
    EXPECT_EQ(s.substr(kRecordSize, c.planeSize), std::string(c.planeSize, '\xA5'));
    EXPECT_EQ(s.substr(kRecordSize + c.planeSize), std::string(c.padding, '\0'));
  }
}

TEST(PageRecords, ColourPageAndPageEnd) {
  StartPage page;
  page.lineWidth = 3456;
  page.lines = 10;
  page.rawSize = 432 * 10 * 4;
  page.colour = 1;
  page.resolutionCode = 3;
  page.sizeY = 0x11;
  page.sizeM = 0x22;
  page.sizeC = 0x33;
  page.sizeK = 0x44;
  // The sum of the four plane sizes: 0x11 + 0x22 + 0x33 + 0x44 = 0xAA.
  page.dataSize = 0xAA;
  page.greySizeK = 1000;  // left from the last grey page
  Record r = gdiStartPage(page);
  EXPECT_EQ(r[22], 1);
  EXPECT_EQ(r[24], 3);
  EXPECT_EQ(r[26], 0x11);
  EXPECT_EQ(r[30], 0x22);
  EXPECT_EQ(r[34], 0x33);
  EXPECT_EQ(r[38], 0x44);
  // The grey size is written as it stands on a colour page too, not cleared.
  EXPECT_EQ(r[42] | r[43] << 8, 1000);
  Record end = gdiEndPage(true);
  EXPECT_EQ(std::string(end.begin(), end.begin() + 5), "\x1bPE<\x01");
  EXPECT_EQ(gdiEndPage(false)[4], 0);
}

TEST(FaxJobEnd, ClosingLinesAndEchoes) {
  MemoryStream out, status;
  StreamOut stream(out.file());
  EXPECT_TRUE(writeFaxJobEnd(stream, status.file()));
  EXPECT_EQ(out.text(), kUel + "@PJL EOJ\r\n");
  EXPECT_EQ(status.text(), "pjlOutputUEL()=" + kUel + "\npjlOutputEOJ()=@PJL EOJ\r\n\n");
}

TEST(StreamOutput, AFailedWriteIsRemembered) {
  FILE* full = fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  StreamOut out(full);
  // Opening /dev/full succeeds and writing to it fails for lack of space. Buffered output may hide
  // that until the flush, so the result is checked there and not after the write.
  out.write(std::string(100, 'x'));
  EXPECT_FALSE(out.flush());
  EXPECT_TRUE(out.failed());
  fclose(full);
}
