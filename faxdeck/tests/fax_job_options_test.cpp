// The fax job options against the published vectors, OpenSSL's decoder and CUPS's encoder.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <openssl/evp.h>

#include <cstdlib>

#include "faxdeck/FaxJobOptions.h"
#include "printing/PrintJobCallback.h"

using namespace faxdeck;

namespace {

// OpenSSL's own decoding of one base64 line, without the padding bytes it leaves.
std::string decoded(const std::string& b64) {
  // A buffer as long as the input is enough, because base64 turns four characters into three bytes
  // at most.
  std::string out(b64.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  if (n < 0) return "<invalid>";
  // EVP_DecodeBlock counts each "=" as a zero byte in its result. For "MQ==" it returns 3, two
  // padding marks are taken off, and one byte, "1", is left.
  size_t pad = 0;
  for (size_t i = b64.size(); i > 0 && b64[i - 1] == '='; --i) ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

}  // namespace

TEST(FaxJobOptions, ListsAndBase64AsTheReaderDecodesThem) {
  struct Case {
    std::vector<FaxRecipient> rows;
    // Each list item has a ";" in front of it, the first one too. The third string is the name
    // list in base64, so "O2FiYw==" is ";abc".
    std::string numbers, names, encoded;
  } cases[] = {
      {{{"abc", "123"}}, ";123", ";abc", "O2FiYw=="},
      {{{"abc", "123"}, {"", "456"}}, ";123;456", ";abc;<NONAME>", "O2FiYzs8Tk9OQU1FPg=="},
      {{{"A;B", "1"}}, ";1", ";A B", "O0EgQg=="},  // a ";" would pair later names with other numbers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    EXPECT_EQ(recipientList(c.rows), c.numbers);
    EXPECT_EQ(nameList(c.rows), c.names);
    EXPECT_EQ(base64EncodedString(nameList(c.rows)), c.encoded);
  }
  // Past one 48-byte block the value stays one line: the reader decodes a single line.
  for (auto [bytes, chars] : {std::pair{48u, 64u}, {49u, 68u}, {991u, 1324u}}) {
    // The ";" is counted in the size, so the list is exactly that many bytes. Base64 rounds up to
    // whole groups of three: 49 bytes make 17 groups and 68 characters, 991 bytes make 331 groups
    // and 1324 characters.
    std::string list = ";" + std::string(bytes - 1, 'n');
    std::string b64 = base64EncodedString(list);
    EXPECT_EQ(b64.size(), chars) << bytes;
    EXPECT_EQ(b64.find('\n'), std::string::npos) << bytes;
    EXPECT_EQ(decoded(b64), list) << bytes;
  }
  // Letters of two and three bytes have to come back byte for byte, although the groups of three
  // cut across them.
  const std::string utf8 = ";Zoë Ångström;山田";
  EXPECT_EQ(decoded(base64EncodedString(utf8)), utf8);
  EXPECT_EQ(base64EncodedString(""), "");
}

TEST(FaxJobOptions, PasswordIsCompleteBase64AsCupsEncodesIt) {
  for (auto [password, value] : {std::pair<std::string, std::string>{"", ""},
                                 {"1", "MQ=="},
                                 {"12", "MTI="},
                                 {"123", "MTIz"},
                                 {"1234", "MTIzNA=="}}) {
    EXPECT_EQ(passwordValue(password), value) << password;
    // The empty password has just been checked against the empty value, so only real passwords go
    // on to the CUPS encoder.
    if (password.empty()) continue;
    char cups[64];
    httpEncode64_2(cups, sizeof cups, password.data(), static_cast<int>(password.size()));
    EXPECT_EQ(passwordValue(password), cups) << password;
  }
}

TEST(FaxJobOptions, DelayIsTheLocalTimeOfDay) {
  const char* old = std::getenv("TZ");
  // The text is copied before the first setenv, which may make the pointer from getenv invalid.
  std::string saved = old ? old : "";
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(delayTime(7 * 3600 + 5 * 60), "07:05");
  // A full day is added to show that the date drops out and only hours and minutes remain.
  EXPECT_EQ(delayTime(86400 + 23 * 3600 + 40 * 60), "23:40");
  setenv("TZ", "Asia/Tokyo", 1);  // UTC+9, no summer time
  tzset();
  // 22:05 UTC plus nine hours is 31:05, which is 07:05 on the next day.
  EXPECT_EQ(delayTime(22 * 3600 + 5 * 60), "07:05");
  // The zone belongs to the whole process, so later tests would see a changed one. A variable that
  // was absent is removed, because an empty TZ is not the same as none.
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(FaxJobOptions, WrittenInOrderThroughTheCallbackAndNotWithoutWillChange) {
  FaxDialogValues start{";123;456", std::nullopt, ";abc;<NONAME>", "1234"};
  using Options = std::vector<std::pair<std::string, std::string>>;
  // A delay without a value leaves DelaySend out altogether, while an empty sender name is still
  // written as an empty option.
  EXPECT_EQ(faxJobOptions(start, ""), (Options{{"SenderPhoneNumber", ";123;456"},
                                               {"RecipientName", "O2FiYzs8Tk9OQU1FPg=="},
                                               {"SenderName", ""},
                                               {"PASS", "MTIzNA=="}}));
  // With a delay set, DelaySend comes second, between the numbers and the names. The emptied
  // password still gives a PASS entry.
  start.delay = "07:05";
  start.password = "";
  Options options = faxJobOptions(start, "Dora Dunn");
  EXPECT_EQ(options, (Options{{"SenderPhoneNumber", ";123;456"},
                              {"DelaySend", "07:05"},
                              {"RecipientName", "O2FiYzs8Tk9OQU1FPg=="},
                              {"SenderName", "RG9yYSBEdW5u"},
                              {"PASS", ""}}));

  std::unique_ptr<printing::PrintJobCallback> callback;
  ASSERT_TRUE(printing::PrintJobCallback::openWithPPD({"q", "", ""}, "", {}, callback).ok());
  writeFaxJobOptions(*callback, options);
  EXPECT_EQ(callback->plainOptions(), options);

  std::unique_ptr<printing::PrintJobCallback> mute;
  ASSERT_TRUE(printing::PrintJobCallback::openWithPPD({"q", "", ""}, "", {}, mute).ok());
  // The same options are written to a callback that says it does not respond to the will-change
  // call, and none of them may arrive.
  mute->setRespondsToWillChange(false);
  writeFaxJobOptions(*mute, options);
  EXPECT_TRUE(mute->plainOptions().empty());
}
