// The device name's address for a scan by name, the status text's name, and the search's settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <netclient/PrinterName.h>
#include <smbutil/SmbStatus.h>

#include "scanner/NetworkDiscovery.h"
#include "testsupport/Peers.h"

using namespace scanner;

namespace {

using Answers = std::vector<std::optional<std::string>>;

// The status query answers in turn from a script (the last answer repeats); waits go on a fake clock.
class NameQuery : public ::testing::Test {
 protected:
  // The name and the saved address are globals that the code under test reads and may change, so
  // each test starts from the same pair.
  void SetUp() override {
    std::snprintf(g_HostName, sizeof g_HostName, "scanner1");
    std::snprintf(g_HostIP, sizeof g_HostIP, "10.0.0.9");
  }
  // May be called again within a test; emplace removes the old runner before it installs the new
  // one. The script needs at least one answer, or the index below would wrap around.
  void script(Answers answers) {
    m_answers = std::move(answers);
    m_runner.emplace([this](const std::string& host) {
      m_hosts.push_back(host);
      // The host is recorded first, so the count includes this query. With three answers, query 2
      // takes index min(2, 3) - 1 = 1 and query 5 stays at 2. The count runs on across scripts
      // until a test clears m_hosts.
      size_t i = std::min(m_hosts.size(), m_answers.size()) - 1;
      return m_answers[i];
    });
  }
  // The function takes a writable char pointer, so the literal is copied into a string first.
  bool found(const char* address) {
    std::string text = address;
    return GetIpByHostname(text.data(), nullptr, nullptr);
  }
  Answers m_answers;
  std::vector<std::string> m_hosts;
  std::vector<std::chrono::milliseconds> m_waits;
  std::optional<smbutil::ScopedStatusRunner> m_runner;
  // Declared after m_waits, which its callback fills, so it is destroyed first. m_runner likewise
  // follows the answers and hosts that its callback uses.
  netclient::ScopedNameQueryWait m_clock{[this](std::chrono::milliseconds d) { m_waits.push_back(d); }};
};

TEST_F(NameQuery, ServerNameMovesTheAddressCaseBlind) {
  script({"Workgroup: WORKGROUP\nServer: SCANNER1\n"});
  EXPECT_TRUE(found("10.0.0.5"));
  EXPECT_STREQ(g_HostIP, "10.0.0.5");
  EXPECT_EQ(m_hosts, std::vector<std::string>{"10.0.0.5"});
  EXPECT_TRUE(m_waits.empty());
}

TEST_F(NameQuery, TwoFailuresThenSuccessWaitTwiceOneSecond) {
  // The tool not started, then no server line, then the name on a last line without its line end.
  script({std::nullopt, "Workgroup: WORKGROUP\n", "Server: Scanner1"});
  EXPECT_TRUE(found("10.0.0.6"));
  EXPECT_STREQ(g_HostIP, "10.0.0.6");
  EXPECT_EQ(m_hosts.size(), 3u);
  // Two waits for three queries: one after each failure that is followed by another try, none
  // before the first query or after the answer.
  EXPECT_EQ(m_waits,
            (std::vector<std::chrono::milliseconds>{std::chrono::seconds(1), std::chrono::seconds(1)}));
}

TEST_F(NameQuery, NoAnswerOrAnotherNameKeepsTheSavedAddress) {
  // The one empty answer repeats, so all three tries fail. The result is still true: it does not
  // tell whether the address was changed, which is why g_HostIP is checked.
  script({""});
  EXPECT_TRUE(found("10.0.0.7"));
  EXPECT_STREQ(g_HostIP, "10.0.0.9");
  EXPECT_EQ(m_hosts.size(), 3u);
  EXPECT_EQ(m_waits.size(), 2u);

  // SCANNER10 begins with the wanted name, so a comparison of the prefix alone would wrongly move
  // the address.
  script({"Server: SCANNER10\n"});
  EXPECT_TRUE(found("10.0.0.8"));
  EXPECT_STREQ(g_HostIP, "10.0.0.9");
  // An address text without its end within the buffer is no address of ours: nothing asked.
  m_hosts.clear();
  // The script would give the right name, so an unchanged address can only come from the text
  // being rejected before the query.
  script({"Server: SCANNER1\n"});
  std::string longText(kAddressTextBytes + 10, '1');
  EXPECT_TRUE(GetIpByHostname(longText.data(), nullptr, nullptr));
  EXPECT_TRUE(m_hosts.empty());
  EXPECT_STREQ(g_HostIP, "10.0.0.9");
}

// The first search result, fe80::3, is another device and leaves the zeroed scope alone. FE80::2
// matches the saved fe80::2 despite its capitals, and takes over scope 7 and interface %br1 from
// the globals.
TEST_F(NameQuery, SavedLinkLocalDeviceTakesTheSearchedInterface) {
  script({"Server: SCANNER1\n"});
  std::memset(&g_scopeid_ifsName, 0, sizeof g_scopeid_ifsName);
  std::snprintf(g_scopeid_ifsName.address, sizeof g_scopeid_ifsName.address, "fe80::2");
  std::snprintf(g_scopeid_ifsName.ifsName, sizeof g_scopeid_ifsName.ifsName, "%%en0");
  g_scope_id = 7;
  std::snprintf(g_ifsName, sizeof g_ifsName, "%%br1");
  EXPECT_TRUE(found("fe80::3"));
  EXPECT_EQ(g_scopeid_ifsName.scope_id, 0);
  EXPECT_TRUE(found("FE80::2"));
  EXPECT_EQ(g_scopeid_ifsName.scope_id, 7);
  EXPECT_STREQ(g_scopeid_ifsName.ifsName, "%br1");
  EXPECT_STREQ(g_HostIP, "10.0.0.9");  // IPv6 answers never ask for a name
  EXPECT_TRUE(m_hosts.empty());
}

// Gives 0 and the name, or -1 when no line yields one. The size counts the terminator: with 5,
// ABCDEFGH is cut to ABCD.
TEST(PrinterName, StatusTextGivesTheServerName) {
  struct Case {
    const char* what;
    std::string text;
    int size;
    int result;
    const char* name;
  } cases[] = {
      {"line end stripped", "Workgroup: W\nServer: SCANNER1\nUser: x\n", 256, 0, "SCANNER1"},
      {"last line without line end keeps its whole name", "Server: SCANNER1", 256, 0, "SCANNER1"},
      {"CR LF line end", "Server: SCANNER1\r\n", 256, 0, "SCANNER1"},
      {"inside a line", "  Server: MFD 4410\n", 256, 0, "MFD 4410"},
      {"empty remainder is no name", "Server: \n", 256, -1, ""},
      {"first line that gives a name", "Server: \nServer: SECOND\n", 256, 0, "SECOND"},
      {"cut to the buffer", "Server: ABCDEFGH\n", 5, 0, "ABCD"},
      {"no server line", "Workgroup: W\n", 256, -1, ""},
      {"nothing", "", 256, -1, ""},
      {"a line longer than the reader's is read in pieces", std::string(1023, 'x') + "Server: NAME\n", 256, 0,
       "NAME"},
  };
  for (const Case& c : cases) {
    char name[256] = {};
    EXPECT_EQ(netclient::printerNameFromStatus(c.text, name, c.size), c.result) << c.what;
    // The buffer is compared on success alone; the empty name in the -1 cases is a filler.
    if (c.result == 0) {
      EXPECT_STREQ(name, c.name) << c.what;
    }
  }
  // A buffer of one byte has room for just the terminator. The name was found, so the result is
  // still 0 although no letter fits.
  char one[1] = {'x'};
  EXPECT_EQ(netclient::printerNameFromStatus("Server: A\n", one, 1), 0);
  EXPECT_EQ(one[0], '\0');
}

// Both the empty and the null host must fail before the status tool is run; the counter proves
// that by staying 0.
TEST(PrinterName, UnresolvableHostAsksNothing) {
  int runs = 0;
  smbutil::ScopedStatusRunner runner([&](const std::string&) {
    ++runs;
    return std::optional<std::string>("Server: X\n");
  });
  char name[16];
  EXPECT_EQ(netclient::CNetIO::BriscaNetworkGetPrinterName("", 4, name, sizeof name), -1);
  EXPECT_EQ(netclient::CNetIO::BriscaNetworkGetPrinterName(nullptr, 4, name, sizeof name), -1);
  EXPECT_EQ(runs, 0);
}

TEST(ScannerSearch, ParametersAndSettings) {
  peers::TempDir dir;
  const std::string path = dir.path() + "/snmp.conf";
  setenv("SUITE_SNMP_CONFIG", path.c_str(), 1);
  // The settings file does not exist yet, so these are the built-in values.
  netclient::SearchOptions o = ScannerSearchOptions();
  EXPECT_EQ(o.receiveTimeout, std::chrono::milliseconds(200));
  EXPECT_TRUE(o.sendToInterfaceBroadcast);
  EXPECT_EQ(o.v1ReplySize, 256u);
  EXPECT_EQ(o.v3MessageSize, 1024u);
  EXPECT_TRUE(o.scopeFromEveryReply);
  EXPECT_EQ(o.credentials.user, ScannerUsmDefaults().user);
  EXPECT_EQ(o.credentials.user.size(), 8u);
  EXPECT_EQ(o.credentials.authPassphrase.size(), 20u);
  EXPECT_EQ(o.credentials.privPassphrase.size(), 20u);
  EXPECT_NE(o.credentials.enginePrefix, netclient::tonerwatchDefaults().enginePrefix);

  peers::writeFile(path,
                   "[tonerwatch]\nuser = Other\n[scanner]\nuser = Wscanner2\nengine-id-prefix = 8000b86d\n");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);  // it holds pass phrases: the user's eyes only
  // The user comes from the [scanner] section, although [tonerwatch] stands first with its own.
  // Keys the section leaves out, here the privacy pass phrase, keep their built-in values.
  o = ScannerSearchOptions();
  EXPECT_EQ(o.credentials.user, "Wscanner2");
  EXPECT_EQ(o.credentials.enginePrefix, (std::array<uint8_t, 4>{0x80, 0x00, 0xB8, 0x6D}));
  EXPECT_EQ(o.credentials.privPassphrase, ScannerUsmDefaults().privPassphrase);

  // A refused file leaves no version 3 credentials: the search then asks by version 1 only.
  for (auto [text, mode] : {std::pair<const char*, mode_t>{"[scanner]\nuser = Wscanner2\n", 0644},
                            {"[scanner]\npriv-passphrase =\n", 0600}}) {
    // The first file is refused because others can read it, the second, with correct permissions,
    // for its empty pass phrase. Neither falls back to the built-in credentials.
    peers::writeFile(path, text);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    o = ScannerSearchOptions();
    EXPECT_TRUE(o.credentials.user.empty() && o.credentials.privPassphrase.empty()) << text;
  }
  // The environment belongs to the whole process, so the variable would otherwise stay set for
  // later tests.
  unsetenv("SUITE_SNMP_CONFIG");
}

}  // namespace
