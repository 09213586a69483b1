// Tests of the fax job option readers, the colour-density reader and the page records they feed.
#include "FaxColour.h"
#include "FaxJobInfo.h"
#include "FaxText.h"
#include "MemoryStream.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace faxweave;
using faxtest::MemoryStream;

namespace {

// Base64 with a line end after every 64 characters, as faxdeck's older writer sends it.
std::string base64Lines(const std::string& text) {
  // EVP_EncodeBlock writes 4 characters for every 3 input bytes, rounded up, and then a
  // terminating NUL, which is the extra byte here: 5 bytes of text need 8 + 1.
  std::string flat(4 * ((text.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(flat.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  // The returned length leaves the NUL out, so this drops it before the text is split into lines.
  flat.resize(size_t(n));
  std::string out;
  // The last piece gets a line end too, even when it is shorter than 64; empty text gives no line
  // at all.
  for (size_t i = 0; i < flat.size(); i += 64) out += flat.substr(i, 64) + "\n";
  return out;
}

// The value goes in unescaped, so it must not hold a single quote itself.
std::string quoted(const std::string& name, const std::string& value) { return name + "='" + value + "'"; }

// A complete set of fax options, each replaceable or removable by a test.
std::string faxOptions(const std::string& numbers = "0123",
                       const std::string& names = "QWxpY2U=", const char* sender = "U2VuZGVy") {
  // A null sender leaves SenderName out altogether, while "" writes it with an empty value; the
  // reader treats the two differently, as SettingsErrorDefaults shows.
  std::string text = quoted("SenderPhoneNumber", numbers) + " " + quoted("RecipientName", names);
  if (sender) text += " " + quoted("SenderName", sender);
  return text;
}

}  // namespace

// Empty tokens leave no gap in the numbering: 456 lands at index 1 although it is the third token.
// lastRecipientIndex is an index and not a count, so two numbers give 1.
TEST(FaxNumbers, SplitsAtSemicolonsAndSkipsEmptyTokens) {
  MemoryStream status;
  JobOptions options("SenderPhoneNumber=0123;;456;");
  FaxJobInfo info;
  ASSERT_EQ(fillFaxNumber(options, info, status.file()), 0);
  EXPECT_EQ(info.lastRecipientIndex, 1);
  EXPECT_EQ(info.faxNumber(0), "0123");
  EXPECT_EQ(info.faxNumber(1), "456");
  EXPECT_EQ(status.text(), "PhoneNumber[0]=0123\nPhoneNumber[1]=456\n");
}

// The numbers run from 100000, so the thousandth, at index 999, is 100999. The 1001st and the 80
// nines after it fall past the limit and are dropped without an error, and asking for an index
// past the end gives an empty string.
TEST(FaxNumbers, KeepsAThousandOfMoreAndCutsLongOnes) {
  std::string numbers;
  for (int i = 0; i < 1001; ++i) numbers += std::to_string(100000 + i) + ";";
  numbers += std::string(80, '9');
  MemoryStream status;
  JobOptions options(("SenderPhoneNumber=" + numbers).c_str());
  FaxJobInfo info;
  ASSERT_EQ(fillFaxNumber(options, info, status.file()), 0);
  EXPECT_EQ(info.lastRecipientIndex, 999);
  EXPECT_EQ(info.faxNumbers.size(), 1000u);
  EXPECT_EQ(info.faxNumber(999), "100999");
  EXPECT_EQ(info.faxNumber(1000), "");
}

// The 63 characters are the 15 of "PhoneNumber[0]=", 47 digits and the line end. The cut touches
// the status line alone: the stored number keeps its 64 digits.
TEST(FaxNumbers, StatusLineIsCutInsideTheNumberAndKeepsItsEnd) {
  MemoryStream status;
  JobOptions options(("SenderPhoneNumber=" + std::string(64, '7')).c_str());
  FaxJobInfo info;
  ASSERT_EQ(fillFaxNumber(options, info, status.file()), 0);
  EXPECT_EQ(info.faxNumber(0), std::string(64, '7'));
  std::string line = status.text();
  EXPECT_EQ(line.size(), 63u);
  EXPECT_EQ(line, "PhoneNumber[0]=" + std::string(47, '7') + "\n");
}

// An absent option and a missing minute differ: without DelaySend both fields read "0" and the
// flag "No", but "7" alone gives an empty minute and "Yes". The hour is cut to 9 characters, and a
// third field after the minute is ignored.
TEST(DelaySend, ReadsHourAndMinute) {
  struct Case {
    const char* options;
    const char *hour, *minute, *flag, *status;
  } cases[] = {
      {"DelaySend=21:05", "21", "05", "Yes", "INFO: Delay= 21:05\n"},
      {"", "0", "0", "No", ""},
      {"DelaySend=7", "7", "", "Yes", "INFO: Delay= 7:\n"},
      {"DelaySend=1234567890123:45:99", "123456789", "45", "Yes", "INFO: Delay= 123456789:45\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    MemoryStream status;
    JobOptions options(c.options);
    FaxJobInfo info;
    EXPECT_EQ(fillDelaySend(options, info, status.file()), 0);
    EXPECT_EQ(info.hour, c.hour);
    EXPECT_EQ(info.minute, c.minute);
    EXPECT_EQ(info.delayFlag, c.flag);
    EXPECT_EQ(status.text(), c.status);
  }
}

// The limit counts decoded bytes, so 3 keeps "Ann" of "Ann;Bob". Text that is not base64 gives an
// empty value, and only a null pointer gives no value, so callers can tell the two apart.
TEST(Base64, DecodesWhatOpensslWritesAndBoundsTheResult) {
  // `printf ';Alice Smith;Bob Jones;Carol White;Dave Brown;Eve Black' | openssl base64`
  const char* wrapped =
      "O0FsaWNlIFNtaXRoO0JvYiBKb25lcztDYXJvbCBXaGl0ZTtEYXZlIEJyb3du\n"
      "O0V2ZSBCbGFjaw==\n";
  EXPECT_EQ(base64_decode(wrapped, 1000).value(), ";Alice Smith;Bob Jones;Carol White;Dave Brown;Eve Black");
  EXPECT_EQ(base64_decode("QW5uO0JvYg==", 1000).value(), "Ann;Bob");
  EXPECT_EQ(base64_decode("", 1000).value(), "");
  EXPECT_EQ(base64_decode("not base64 at all!", 1000).value(), "");
  EXPECT_EQ(base64_decode("QW5uO0JvYg==", 3).value(), "Ann");
  EXPECT_FALSE(base64_decode(nullptr, 1000).has_value());
}

TEST(Recipients, FiveNamesFromWrappedBase64) {
  std::string value = "O0FsaWNlIFNtaXRoO0JvYiBKb25lcztDYXJvbCBXaGl0ZTtEYXZlIEJyb3du\nO0V2ZSBCbGFjaw==\n";
  JobOptions options("");
  // Added directly rather than through the option string, so the line ends inside the value reach
  // the reader untouched.
  options.add("RecipientName", value.c_str());
  MemoryStream status;
  FaxJobInfo info;
  ASSERT_EQ(fillRecipient(options, info, status.file()), 0);
  // The decoded list begins with a semicolon, which must not count as a nameless first recipient.
  ASSERT_EQ(info.recipientNames.size(), 5u);
  EXPECT_EQ(info.recipientName(0), "Alice Smith");
  EXPECT_EQ(info.recipientName(4), "Eve Black");
}

TEST(Recipients, KeepsLongListsAndCutsNamesAtCharacters) {
  // 40 names of 30 bytes: 1,239 decoded bytes, far over a single-line reader's limit.
  std::string names;
  for (int i = 0; i < 40; ++i)
    names += (i ? ";" : "") + std::string(28, char('a' + i % 26)) + std::to_string(10 + i);
  names += ";" + std::string(31, 'x') + "\xC3\xA9";  // a 2-byte character across the 32-byte cut
  std::string encoded = base64Lines(names);
  JobOptions options("");
  options.add("RecipientName", encoded.c_str());
  MemoryStream status;
  FaxJobInfo info;
  ASSERT_EQ(fillRecipient(options, info, status.file()), 0);
  ASSERT_EQ(info.recipientNames.size(), 41u);
  EXPECT_EQ(info.recipientName(39), std::string(28, char('a' + 39 % 26)) + "49");
  // The last name is 33 bytes long; a plain cut at 32 would keep half of its final character, so
  // the whole character goes and 31 bytes stay.
  EXPECT_EQ(info.recipientName(40), std::string(31, 'x'));
}

// One missing or empty part discards the rest as well: with no phone number, the valid recipient
// and sender are replaced by the defaults too.
TEST(FaxJobInfoReading, SettingsErrorDefaults) {
  struct Case {
    std::string options;
    bool complete;
    const char *number0, *name0;
    int lastIndex;
    const char* sender;
  } cases[] = {
      {faxOptions("0123;;456;", "QW5uO0JvYg=="), true, "0123", "Ann", 1, "Sender"},
      {faxOptions(";"), false, "123", "<NONAME>", 0, ""},
      {quoted("RecipientName", "QWxpY2U=") + " " + quoted("SenderName", "U2VuZGVy"), false, "123", "<NONAME>",
       0, ""},
      {faxOptions("0123", "Ow=="), false, "123", "<NONAME>", 0, ""},               // ";" names nobody
      {faxOptions("0123", "QWxpY2U=", nullptr), false, "123", "<NONAME>", 0, ""},  // no SenderName
      {faxOptions("0123", "QWxpY2U=", ""), true, "0123", "Alice", 0, ""},          // empty SenderName is fine
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    MemoryStream status;
    JobOptions options(c.options.c_str());
    FaxJobInfo info;
    EXPECT_EQ(readFaxJobInfo(options, info, status.file()), c.complete);
    EXPECT_EQ(info.faxNumber(0), c.number0);
    EXPECT_EQ(info.recipientName(0), c.name0);
    EXPECT_EQ(info.lastRecipientIndex, c.lastIndex);
    EXPECT_EQ(info.senderName, c.sender);
    // Checked both ways: the error line must appear for an incomplete set and must be absent for a
    // complete one.
    EXPECT_EQ(status.text().find("INFO: Fax Setting error!!\n") != std::string::npos, !c.complete);
    if (!c.complete) {
      EXPECT_EQ(info.delayFlag, "No");
      EXPECT_EQ(info.hour, "0");
    }
  }
}

TEST(FaxJobInfoReading, PasswordIsCutAndNeverReported) {
  MemoryStream status;
  JobOptions options((faxOptions() + " PASS=MTIzNDU2Nzg5MA").c_str());
  FaxJobInfo info;
  ASSERT_TRUE(readFaxJobInfo(options, info, status.file()));
  // The first 9 of the 14 characters stay, exactly as given and not base64-decoded.
  EXPECT_EQ(info.password, "MTIzNDU2N");
  // Searching for just the opening characters also catches a shortened password in the status
  // output.
  EXPECT_EQ(status.text().find("MTIz"), std::string::npos);
}

TEST(FaxJobInfoReading, NamesLoseControlCharactersQuotesAndSemicolons) {
  // "Eve\r\n@PJL SET X=1" and "Mal\"lory" as base64 names, and a number with a line end.
  JobOptions options("");
  options.add("SenderPhoneNumber", "12\r\n34;5\"6");
  options.add("RecipientName", "RXZlDQpAUEpMIFNFVCBYPTE7TWFsImxvcnk=");
  options.add("SenderName", "U2VuDQpkZXI=");
  MemoryStream status;
  FaxJobInfo info;
  ASSERT_TRUE(readFaxJobInfo(options, info, status.file()));
  // Only the control characters go; the printable text after them stays and joins the name, so it
  // can no longer start a line of its own.
  EXPECT_EQ(info.recipientName(0), "Eve@PJL SET X=1");
  EXPECT_EQ(info.recipientName(1), "Mallory");
  // The semicolon still separates the numbers, while the line end and the quote vanish from inside
  // them.
  EXPECT_EQ(info.faxNumber(0), "1234");
  EXPECT_EQ(info.faxNumber(1), "56");
  EXPECT_EQ(info.senderName, "Sender");
  // Looks for the carriage return because the status lines themselves end in a line feed.
  EXPECT_EQ(status.text().find('\r'), std::string::npos);
}

// Each density packs High, Mid and Low into one hex digit apiece, High first. Level 0 or an
// unusable value gives 0, +1 to +3 give 4 to 6, -1 gives 3 and -2 gives 2, so Cyan at -1, 0, +2
// becomes 0x305. Word0 is 8 as soon as one density that is read is not zero.
TEST(ColourDensity, LevelsAndWords) {
  struct Case {
    const char* options;
    bool colour;
    int32_t word0, black, cyan;
  } cases[] = {
      {"", true, 0, 0, 0},
      {"ZRColorDensityBlackHigh=+3", false, 8, 0x600, 0},
      {"ZRColorDensityCyanHigh=-1 ZRColorDensityCyanMid=0 ZRColorDensityCyanLow=+2", true, 8, 0, 0x305},
      {"ZRColorDensityBlackHigh=3 ZRColorDensityBlackMid=2 ZRColorDensityBlackLow=1", false, 8, 0x654, 0},
      {"ZRColorDensityCyanHigh=-3", false, 0, 0, 0},  // grey pages read Black only
      {"ZRColorDensityBlackLow=+4 ZRColorDensityBlackMid=high", false, 0, 0, 0},
      {"ZRColorDensityBlackLow=-2", true, 8, 0x002, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    JobOptions options(c.options);
    ADJUSTSTR adjust = makeAdjustStr(options, c.colour);
    EXPECT_EQ(adjust.Word0, c.word0);
    EXPECT_EQ(adjust.DensityBlack, c.black);
    EXPECT_EQ(adjust.DensityCyan, c.cyan);
    EXPECT_EQ(adjust.Gamma, 0);
  }
}

TEST(ColourJobRecord, FieldsForGreyAndColourPages) {
  RVDCOLOR grey = makeRvdColor(1728, 11, false, nullptr);
  EXPECT_EQ(grey.ModeFlags, 72u);
  EXPECT_EQ(grey.HTWidth, 1728);
  EXPECT_EQ(grey.Word44, 2);
  EXPECT_EQ(grey.OutputFormat, 1);
  EXPECT_EQ(grey.ColourMode, 9);
  EXPECT_EQ(grey.Word60, 2);
  EXPECT_EQ(grey.Word64, 0);
  EXPECT_EQ(grey.PathPrefix, nullptr);
  const char* prefix = "/lib/dorvel";
  RVDCOLOR colour = makeRvdColor(3456, 4, true, prefix);
  EXPECT_EQ(colour.Word44, 4);
  EXPECT_EQ(colour.OutputFormat, 2);
  EXPECT_EQ(colour.ColourMode, 4);
  EXPECT_EQ(colour.Word60, 2222);
  EXPECT_EQ(colour.Word64, 2);
  // Comparing char pointers compares addresses, so the record holds the caller's own pointer and
  // the string must outlive the record's use.
  EXPECT_EQ(colour.PathPrefix, prefix);
  // Differs from the first grey call only in the second argument, which therefore decides Word44:
  // 11 gives 2 and 0 gives 1.
  EXPECT_EQ(makeRvdColor(1728, 0, false, nullptr).Word44, 1);
}

TEST(PlaneStore, ColourPartsGoToTheirPlanesAndTurnedPagesFillUpwards) {
  PagePlanes planes;
  planes.reset(16, 2, true, false);
  // LockBuffer and UnlockBuffer take no page argument; they work on the planes attached here,
  // which stay attached through the second reset.
  FaxColourLibrary::attach(&planes);
  uint8_t* line = LockBuffer();
  for (int i = 0; i < 8; ++i) line[i] = uint8_t(i + 1);  // C = 1 2, M = 3 4, Y = 5 6, K = 7 8
  UnlockBuffer(0, 0, 0, 0);
  EXPECT_EQ(planes.plane[PagePlanes::C][0], 1);
  EXPECT_EQ(planes.plane[PagePlanes::K][1], 8);

  planes.reset(8, 3, false, true);
  for (uint8_t v : {uint8_t(0x11), uint8_t(0x22), uint8_t(0x33), uint8_t(0x44)}) {
    LockBuffer()[0] = v;
    UnlockBuffer(0, 0, 0, 0);  // the fourth line is one too many and is dropped
  }
  // A turned page stores its first line in the last row, so 0x11 ends up at the bottom. Comparing
  // the whole vector also proves that the extra line did not make the plane grow.
  EXPECT_EQ(planes.plane[PagePlanes::K], (std::vector<uint8_t>{0x33, 0x22, 0x11}));
  // The planes are local to this test, so they are detached before they go out of scope.
  FaxColourLibrary::attach(nullptr);
}

// Limits count bytes: the two-byte character is dropped whole at 4 and fits at 5, and of two
// three-byte characters a limit of 4 keeps one.
TEST(TextCutting, CutsAtWholeCharacters) {
  EXPECT_EQ(cutText("abc\xC3\xA9", 4), "abc");
  EXPECT_EQ(cutText("abc\xC3\xA9", 5), "abc\xC3\xA9");
  EXPECT_EQ(cutText("\xE2\x82\xAC\xE2\x82\xAC", 4), "\xE2\x82\xAC");
  // The second argument names further characters to drop; the quote, the 0x7F byte and the tab go
  // without being listed.
  EXPECT_EQ(cleanText("a\"b\x7F\tc;d", ";"), "abcd");
}
