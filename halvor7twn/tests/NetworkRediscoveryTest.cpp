// A scan of a network scanner saved by name (mode 2) finds it again before opening it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TestSupport.h"
#include "TwainTestSupport.h"
#include "halvor7twn/NetworkRediscovery.h"
#include "scanner/NetworkDiscovery.h"
#include "scanner/ScanGlobals.h"

using namespace halvor7twn;
using namespace scanner;
using namespace twaintest;

namespace {

// What the scripted search was asked, and the device it answers for: name and current address.
struct Search {
  int calls = 0;
  std::string address, oid, community, hostName, hostIP;
  bool wide = false;
  AgentFoundCallback callback = nullptr;
} g_search;
// Upper case on purpose: the tests save "scanner1", so a match shows that case is ignored.
const char* g_answerName = "SCANNER1";
const char* g_answerAddress = "10.9.9.9";

// Takes the place of the real search through g_pfnFindNetworkDevice. It reports a found device
// only by changing g_HostIP and returns -1 either way, so the caller has to go by the address.
int ScriptedSearch(char* address, char* oid, AgentFoundCallback callback, void*, bool wide, char* community) {
  ++g_search.calls;
  // The globals are copied before an answer overwrites g_HostIP, so hostIP holds what the caller
  // put there. The count is passed along because the assignment replaces the whole record.
  g_search = {g_search.calls, address, oid, community, g_HostName, g_HostIP, wide, callback};
  // A device answering under the saved name moves the address, as the search's callback does.
  if (strcasecmp(g_HostName, g_answerName) == 0) std::strcpy(g_HostIP, g_answerAddress);
  return -1;
}

class RediscoveryTest : public ScanningTest {
 protected:
  void SetUp() override {
    ScanningTest::SetUp();
    g_search = {};
    m_oldSearch = g_pfnFindNetworkDevice;
    g_pfnFindNetworkDevice = ScriptedSearch;
    // mkdtemp writes the final name into its argument, hence a writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "dxlld.XXXXXX").string();
    m_dir = ::mkdtemp(tmpl.data());
  }
  // The real search is put back before the base class tears down, so no later test reaches the
  // scripted one.
  void TearDown() override {
    g_pfnFindNetworkDevice = m_oldSearch;
    std::filesystem::remove_all(m_dir);
    ScanningTest::TearDown();
  }
  // Starts a scan of the port setting with a driver that answers on the address given.
  int StartScanOf(int mode, const char* saved, const char* name, const std::string& answersOn) {
    // The setting lasts until this function returns, which covers the whole of StartScan. The
    // driver answers on that one address, so opening another would fail the scan.
    lldtest::ScopedEnv sim("DXLLD_SIM", "net=" + answersOn + ";log=" + Log());
    _PortSetting& port = MainScanSettingCore::m_MainSettings.basicScanning.portSetting;
    port.nDeviceMode = static_cast<std::uint8_t>(mode);
    std::snprintf(port.szMachineIP, sizeof port.szMachineIP, "%s", saved);
    std::snprintf(port.szLocationIp, sizeof port.szLocationIp, "%s", name);
    std::snprintf(port.szCommunity, sizeof port.szCommunity, "%s", "private");
    // A frame of one by one keeps the scanned page small.
    ImageLayout.Frame = {FloatToFIX32(0), FloatToFIX32(0), FloatToFIX32(1), FloatToFIX32(1)};
    MainScanSettingCore core;
    return core.StartScan();
  }
  std::string Log() const { return (m_dir / "calls.log").string(); }
  // A log that was never written reads as empty text, so the searches in it fail instead of
  // passing by accident.
  std::string LogText() const {
    std::ifstream in(Log());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  decltype(g_pfnFindNetworkDevice) m_oldSearch = nullptr;
  std::filesystem::path m_dir;
};

TEST_F(RediscoveryTest, ModeTwoOpensTheAddressTheNamedDeviceAnswersFrom) {
  Reach(400);
  ASSERT_EQ(StartScanOf(2, "10.1.2.3", "scanner1", "10.9.9.9"), 0);
  EXPECT_EQ(g_search.calls, 1);
  EXPECT_EQ(g_search.address, "255.255.255.255");
  EXPECT_EQ(g_search.oid, oidSNMP);
  EXPECT_EQ(g_search.community, "private");
  EXPECT_TRUE(g_search.wide);
  EXPECT_EQ(g_search.callback, &GetIpByHostname);
  EXPECT_EQ(g_search.hostName, "scanner1");
  EXPECT_EQ(g_search.hostIP, "10.1.2.3") << "the saved address until a device answers";
  EXPECT_NE(LogText().find("FindScannerEx_Scopeid network=1 address=10.9.9.9 "), std::string::npos)
      << LogText();
  EXPECT_EQ(gCurrentState, 600);
}

TEST_F(RediscoveryTest, WithoutAnAnswerTheSavedAddressIsOpened) {
  Reach(400);
  // "OTHER" does not match the scripted name, so g_HostIP keeps the saved address.
  ASSERT_EQ(StartScanOf(2, "10.1.2.3", "OTHER", "10.1.2.3"), 0);
  EXPECT_EQ(g_search.calls, 1);
  EXPECT_NE(LogText().find("FindScannerEx_Scopeid network=1 address=10.1.2.3 "), std::string::npos)
      << LogText();
}

TEST_F(RediscoveryTest, ModeOneOpensTheSavedAddressWithoutASearch) {
  Reach(400);
  ASSERT_EQ(StartScanOf(1, "10.1.2.3", "scanner1", "10.1.2.3"), 0);
  EXPECT_EQ(g_search.calls, 0);
  EXPECT_NE(LogText().find("FindScannerEx_Scopeid network=1 address=10.1.2.3 "), std::string::npos)
      << LogText();
}

TEST_F(RediscoveryTest, ALinkLocalAddressKeepsTheSearchInterface) {
  // The scope and interface are process-wide, so they are saved here and put back at the end. The
  // checks between use EXPECT, because an ASSERT would return before the restore.
  const std::int32_t oldScope = g_scope_id;
  char oldInterface[sizeof g_ifsName];
  std::memcpy(oldInterface, g_ifsName, sizeof oldInterface);
  g_scope_id = 3;
  std::strcpy(g_ifsName, "%eth7");
  _PortSetting port{};
  port.nDeviceMode = 2;
  std::strcpy(port.szMachineIP, "fe80::20");
  std::strcpy(port.szLocationIp, "NOBODY");
  char address[kAddressTextBytes];
  // No device answers to NOBODY, so the saved address comes back, and g_scopeid_ifsName must pair
  // it with the scope 3 and "%eth7" set above.
  FindNetworkDeviceAgain(port, address);
  EXPECT_STREQ(address, "fe80::20");
  EXPECT_STREQ(g_scopeid_ifsName.address, "fe80::20");
  EXPECT_EQ(g_scopeid_ifsName.scope_id, 3);
  EXPECT_STREQ(g_scopeid_ifsName.ifsName, "%eth7");
  g_scope_id = oldScope;
  std::memcpy(g_ifsName, oldInterface, sizeof oldInterface);
  g_scopeid_ifsName = {};
}

}  // namespace
