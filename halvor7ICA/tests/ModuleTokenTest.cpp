// Tests of the device access token around the module's callbacks: a close gives a held token back,
// a scan without it reports the scanner busy, the USB manager's life, and the button poll under it.
#include "halvor7ICA/ModuleMain.h"
#include "halvor7ICA/UsbManager.h"

#include "ModuleTestSupport.h"
#include "ScannerTestSupport.h"

#include <testsupport/TestSupport.h>
#include "scanner/AccessTocken.h"

#include <gtest/gtest.h>

#include <sys/sem.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

using namespace ica;

namespace halvor7ica {

using scanner::GetAccessTocken;
using scanner::ReleaseAccessTocken;

namespace {

using ica::ScriptedClient;

// The token's value as `ipcs -s -i` reports it (row "0" under "semnum"), or -1.
int IpcsTokenCount(int semid) {
  int status = -1;
  const std::string text = testsupport::ProgramOutput({"ipcs", "-s", "-i", std::to_string(semid)}, &status);
  if (status != 0) return -1;
  std::istringstream lines(text.substr(std::min(text.size(), text.find("semnum"))));
  std::string header;
  std::getline(lines, header);
  int semnum = -1, value = -1;
  return lines >> semnum >> value && semnum == 0 ? value : -1;
}

TEST_F(Module, ClosingReturnsAHeldTokenEvenWithoutAnObjectInfo) {
  Run([this](ScriptedClient& client) {
    ScannerObjectInfo* device = nullptr;
    ASSERT_EQ(client.openUSB(kLocation, &device), noErr);
    ASSERT_TRUE(TakeDeviceOpenToken());
    const int semid = nDeviceOpenToken;
    EXPECT_EQ(TokenCount(semid), 0);
    EXPECT_EQ(IpcsTokenCount(semid), 0);
    // Another holder of the machine now waits for it.
    EXPECT_EQ(GetAccessTocken(m_tokenFile, [] {}), -1);

    ScannerObjectInfo empty;
    EXPECT_EQ(client.close(&empty), paramErr);
    EXPECT_EQ(nDeviceOpenToken, -1);
    EXPECT_EQ(TokenCount(semid), 1);
    EXPECT_EQ(IpcsTokenCount(semid), 1);    // as the system's own tool sees it
    EXPECT_EQ(NumberOfOpenScanners(), 1u);  // nothing else happened

    EXPECT_EQ(client.close(device), noErr);  // not held: given back by +1 only, never twice
    EXPECT_EQ(TokenCount(semid), 1);

    ASSERT_EQ(client.openUSB(kLocation, &device), noErr);
    ASSERT_TRUE(TakeDeviceOpenToken());
    EXPECT_EQ(client.close(device), noErr);
    EXPECT_EQ(TokenCount(semid), 1);
  });
}

TEST_F(Module, AScanWithoutTheTokenReportsTheScannerBusy) {
  const int other = GetAccessTocken(m_tokenFile, [] {});  // the TWAIN data source scans
  ASSERT_NE(other, -1);
  Run([&](ScriptedClient& client) {
    ScannerObjectInfo* device = nullptr;
    ASSERT_EQ(client.openUSB(kLocation, &device), noErr);
    EXPECT_EQ(client.start(device), noErr);
    ASSERT_EQ(client.notifications().size(), 2u);
    EXPECT_EQ(client.notifications()[0].find(kICANotificationTypeKey)->stringValue(),
              kICANotificationTypeDeviceStatusError);
    EXPECT_EQ(client.notifications()[0].find(kICANotificationSubTypeKey)->stringValue(),
              kICAErrStrScannerBusyErr);
    EXPECT_EQ(client.notifications()[1].find(kICANotificationTypeKey)->stringValue(),
              kICANotificationTypeTransactionCanceled);
    EXPECT_EQ(nDeviceOpenToken, -1);
    EXPECT_EQ(m_paused, 3 * 10 * 1.0 + 3 * 3.0);  // three takes of ten tries, 3 s between takes
  });
  ReleaseAccessTocken(other);
}

TEST_F(Module, TheUsbManagerLivesWhileAnyScannerUsesIt) {
  Run([](ScriptedClient& client) {
    EXPECT_EQ(UsbManager::current(), nullptr);
    ScannerObjectInfo* a = nullptr;
    ScannerObjectInfo* b = nullptr;
    ASSERT_EQ(client.openUSB(0x100, &a), noErr);
    ASSERT_EQ(client.openUSB(0x200, &b), noErr);
    std::shared_ptr<UsbManager> manager = UsbManager::current();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->locationID(), 0x100u);  // made by the first open
    EXPECT_EQ(ScannerOf(b)->m_usbManager, manager);
    manager.reset();
    EXPECT_EQ(client.close(a), noErr);
    ASSERT_NE(UsbManager::current(), nullptr);
    EXPECT_TRUE(TakeDeviceOpenToken());  // b still scans under it
    ReleaseDeviceOpenToken();
    EXPECT_EQ(client.close(b), noErr);
    EXPECT_EQ(UsbManager::current(), nullptr);
    ASSERT_EQ(client.openUSB(0x300, &a), noErr);
    EXPECT_EQ(UsbManager::current()->locationID(), 0x300u);
  });
}

TEST_F(Module, ThePeriodicTaskPollsOnceUnderTheToken) {
  std::vector<int> countsDuringPoll;
  std::vector<std::uint32_t> polled;
  g_buttonListenPeriod = [&](std::uint32_t location) {
    polled.push_back(location);
    countsDuringPoll.push_back(nDeviceOpenToken == -1 ? -1 : TokenCount(nDeviceOpenToken));
  };
  Run([&](ScriptedClient& client) {
    ScannerObjectInfo* device = nullptr;
    ASSERT_EQ(client.openUSB(kLocation, &device), noErr);
    EXPECT_EQ(client.periodic(device), noErr);
    EXPECT_EQ(nDeviceOpenToken, -1);
    EXPECT_EQ(m_paused, 1.0);  // a second's rest after the token is back
    ScannerOf(device)->devicePollsForButtonPresses = false;
    EXPECT_EQ(client.periodic(device), noErr);
  });
  EXPECT_EQ(polled, std::vector<std::uint32_t>{kLocation});
  EXPECT_EQ(countsDuringPoll, std::vector<int>{0});
}

TEST_F(Module, ThePollListensOnlyUnderATokenItTookItself) {
  int polls = 0;
  g_buttonListenPeriod = [&](std::uint32_t) { ++polls; };
  Run([&](ScriptedClient& client) {
    ScannerObjectInfo* device = nullptr;
    ASSERT_EQ(client.openUSB(kLocation, &device), noErr);

    // The module's own token, held by a scan: the poll leaves it held and does not listen.
    ASSERT_TRUE(TakeDeviceOpenToken());
    const int held = nDeviceOpenToken;
    EXPECT_EQ(client.periodic(device), noErr);
    EXPECT_EQ(nDeviceOpenToken, held);
    EXPECT_EQ(TokenCount(held), 0);
    EXPECT_EQ(polls, 0);
    EXPECT_EQ(m_paused, 0.0);
    ReleaseDeviceOpenToken();
    EXPECT_EQ(TokenCount(held), 1);

    // Another program's token: the poll gives up after its tries, never listens, never gives it back.
    const int other = GetAccessTocken(m_tokenFile, [] {});
    ASSERT_NE(other, -1);
    EXPECT_EQ(client.periodic(device), noErr);
    EXPECT_EQ(nDeviceOpenToken, -1);
    EXPECT_EQ(TokenCount(other), 0);
    EXPECT_EQ(polls, 0);
    ReleaseAccessTocken(other);

    // Free again: one poll under its own token, given back once.
    EXPECT_EQ(client.periodic(device), noErr);
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(nDeviceOpenToken, -1);
    EXPECT_EQ(TokenCount(other), 1);
  });
}

}  // namespace

}  // namespace halvor7ica
