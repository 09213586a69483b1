// Test helpers of the TWAIN core: a host identity, a recording source manager, requests by name.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "halvor7twn/ScanSettingCore.h"
#include "halvor7twn/TwainContainer.h"
#include "halvor7twn/TwainDS.h"
#include "halvor7twn/TwainSession.h"
#include "halvor7twn/TwainTransfer.h"
#include "scanner/BundleHelpers.h"
#include "scanner/CautionAlert.h"
#include "scanner/LLDOperator.h"
#include "twain/platform.h"

namespace twaintest {

using namespace halvor7twn;
using namespace scanner;

// A request the source sent to the manager.
struct Sent {
  TW_UINT32 originId;
  TW_UINT32 destId;
  TW_UINT16 dat;
  TW_UINT16 msg;
};

inline std::vector<Sent>& SentRequests() {
  static std::vector<Sent> sent;
  return sent;
}

inline TW_UINT16 RecordingManager(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32, TW_UINT16 dat,
                                  TW_UINT16 msg, TW_MEMREF) {
  SentRequests().push_back({origin ? origin->Id : 0xFFFFFFFF, dest ? dest->Id : 0xFFFFFFFF, dat, msg});
  return TWRC_SUCCESS;
}

inline constexpr TW_UINT32 kHostId = 7;
inline constexpr TW_UINT32 kSourceId = 42;

// Drives the source as one host would, straight through DS_Entry.
class Source {
 public:
  Source() {
    host.Id = kHostId;
    twain::CopyString(host.ProductName, sizeof host.ProductName, "test host");
  }
  TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return DS_Entry(&host, dg, dat, msg, data);
  }
  TW_UINT16 Open() {
    TW_IDENTITY id{};
    id.Id = kSourceId;
    return Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id);
  }
  TW_UINT16 Close() {
    TW_IDENTITY id{};
    return Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &id);
  }
  TW_UINT16 Enable(bool showUI) {
    TW_USERINTERFACE ui{};
    ui.ShowUI = showUI;
    return Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
  }
  TW_UINT16 Disable() {
    TW_USERINTERFACE ui{};
    return Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
  }
  // The condition code (DAT_STATUS clears it).
  TW_UINT16 Condition() {
    TW_STATUS s{};
    Call(DG_CONTROL, DAT_STATUS, MSG_GET, &s);
    return s.ConditionCode;
  }
  TW_UINT16 SetOne(TW_UINT16 capId, TW_UINT16 type, TW_UINT32 value) {
    TW_CAPABILITY cap{};
    cap.Cap = capId;
    SetupOneValue(&cap, type, value);
    TW_UINT16 rc = Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
    FreeContainer(&cap);
    return rc;
  }
  // One memory-transfer request into `mem`; `x` holds what the source answered with.
  TW_UINT16 MemoryPiece(std::vector<std::uint8_t>& mem, TW_IMAGEMEMXFER& x) {
    x = {};
    x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    x.Memory.Length = static_cast<TW_UINT32>(mem.size());
    x.Memory.TheMem = mem.data();
    return Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
  }
  TW_IDENTITY host{};
};

// The transfer a host that cannot close the source is given instead: a 100 x 100 description, then a
// sequence error for the pixels, the source back in state 5.
inline void ExpectStandInTransfer(Source& src) {
  TW_IMAGEINFO info{};
  ASSERT_EQ(src.Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
  EXPECT_EQ(info.ImageWidth, 100);
  EXPECT_EQ(info.ImageLength, 100);
  std::vector<std::uint8_t> mem(4096);
  TW_IMAGEMEMXFER x{};
  EXPECT_EQ(src.MemoryPiece(mem, x), TWRC_FAILURE);
  EXPECT_EQ(src.Condition(), TWCC_SEQERROR);
  EXPECT_EQ(gCurrentState, 500);
}

// A scan-settings core whose scan start only announces the transfer (the device is not needed), and
// whose window shows when asked for, so that an enable with the window waits for the user.
class AnnouncingCore : public MainScanSettingCore {
 public:
  bool DisplayUserInterface(bool show, bool modal) override {
    MainScanSettingCore::DisplayUserInterface(show, modal);
    return show;
  }
  int StartScan() override {
    DS_StartScan();
    return 0;
  }
};

// Every test starts from a freshly loaded source with a recording manager and a private host.
class TwainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The bundle the build makes, with the driver library's stand-in in its Resources.
    SetDataSourceBundle(
        core::Bundle::open(std::string(std::getenv("SUITE_BUILD_DIR")) + "/bundles/halvor7twn.ds"));
    ResetDataSourceForTests();
    SentRequests().clear();
    twain::SetSourceManagerEntry(RecordingManager);
    g_pfnCreateMainScanSettingDlg = [] { return static_cast<MainScanSettingCore*>(new AnnouncingCore()); };
    SetHostBundleIdentifier(std::string("org.example.host"));
  }
  void TearDown() override {
    ResetDataSourceForTests();
    twain::SetSourceManagerEntry(nullptr);
  }
  // Brings the source into state 300 to 700 (700 as a transfer leaves it).
  void Reach(int state) {
    if (state >= 400) {
      ASSERT_EQ(src.Open(), TWRC_SUCCESS);
    }
    if (state == 500) {
      ASSERT_EQ(src.Enable(true), TWRC_SUCCESS);
    }
    if (state >= 600) {
      ASSERT_EQ(src.Enable(false), TWRC_SUCCESS);
    }
    if (state == 700) gCurrentState = 700;
    ASSERT_EQ(gCurrentState, state);
  }
  Source src;
};

// A test that scans: its own Preferences folder, alerts recorded, no waits, the real scan start.
class ScanningTest : public TwainTest {
 protected:
  void SetUp() override {
    TwainTest::SetUp();
    g_pfnCreateMainScanSettingDlg = [] { return new MainScanSettingCore(); };
    g_LLD.SetWaits({[] {}, [] {}});
    g_pfnTransferPause = [](unsigned) {};
  }
  void TearDown() override {
    g_LLD.DevMon_StopScan(true);
    g_LLD.DevMon_Close();
    TwainTest::TearDown();
  }
  lldtest::PreferencesFolder prefs;
  CRecordingCautionAlert alerts;
  CCautionAlertScope alertScope{alerts};
};

}  // namespace twaintest
