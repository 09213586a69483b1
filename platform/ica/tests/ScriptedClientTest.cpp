// The framework side a module meets: the loop running the client's script, connects, replies, objects.
#include "ica/ScriptedClient.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ica;

namespace {

// A module that, asked for location 0, connects the device at 0x42 instead.
std::vector<std::uint32_t> g_opened;
// Location 0 passes on the result of the nested connect, which comes back into this function with
// 0x42. Location 0x99 is refused before g_opened or the info is touched, so a failed open leaves
// no trace.
ICAError OpenUSB(std::uint32_t location, ScannerObjectInfo* info) {
  if (location == 0) return ICDConnectUSBDevice(0x42);
  if (location == 0x99) return paramErr;
  g_opened.push_back(location);
  info->privateData = &g_opened;
  return noErr;
}

TEST(ScriptedClient, AConnectOpensTheDeviceUnderItsOwnInfo) {
  // The callback table and g_opened are global, so both are reset first, and the table is emptied
  // again at the end to keep this module out of later tests.
  gICDScannerCallbackFunctions = {};
  gICDScannerCallbackFunctions.scannerOpenUSBDevice = OpenUSB;
  g_opened.clear();
  ScriptedClient client;
  ScannerObjectInfo* device = nullptr;
  ASSERT_EQ(client.openUSB(0, &device), noErr);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->privateData, &g_opened);
  EXPECT_EQ(client.devices(), std::vector<ScannerObjectInfo*>{device});  // the asking info is gone
  EXPECT_EQ(g_opened, std::vector<std::uint32_t>{0x42});

  // A failed open must null the caller's pointer and keep the device opened before it.
  EXPECT_EQ(client.openUSB(0x99, &device), paramErr);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(client.devices().size(), 1u);
  gICDScannerCallbackFunctions = {};
}

TEST(ScriptedClient, RepliesGoOnlyToNotificationsThatWaitInOrder) {
  ScriptedClient client;
  client.queueReply(userCanceledErr);
  client.queueReply(-1);
  core::Dict n;
  n.set("n", 1);
  EXPECT_EQ(ICDSendNotification(n), noErr);  // takes no reply
  EXPECT_EQ(ICDSendNotificationAndWaitForReply(n), userCanceledErr);
  EXPECT_EQ(ICDSendNotificationAndWaitForReply(n), -1);
  EXPECT_EQ(ICDSendNotificationAndWaitForReply(n), noErr);  // queue used up
  // Each send is recorded, whether or not it waited for a reply.
  EXPECT_EQ(client.notifications().size(), 4u);
}

TEST(ScriptedClient, NewObjectsAreDistinctAndNeedAParent) {
  ScriptedClient client;
  ScannerObjectInfo parent;
  ICAObject a = 0, b = 0;
  ASSERT_EQ(ICDScannerNewObjectInfoCreated(&parent, 0, &a), noErr);
  ASSERT_EQ(ICDScannerNewObjectInfoCreated(&parent, 0, &b), noErr);
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(ICDScannerNewObjectInfoCreated(nullptr, 0, &a), paramErr);
}

// This relies on no ScriptedClient being alive, so clients in other tests must end with their
// scope. Notifications still succeed then, while connects and new objects fail.
TEST(ScriptedClient, WithoutAClientNothingConnectsAndNoObjectIsMade) {
  ScannerObjectInfo parent;
  ICAObject object = 0;
  EXPECT_EQ(ICDConnectUSBDevice(0x42), paramErr);
  EXPECT_EQ(ICDScannerNewObjectInfoCreated(&parent, 0, &object), paramErr);
  EXPECT_EQ(ICDSendNotification(core::Dict()), noErr);
}

TEST(ScannerMain, RunsTheScriptOnceOnItsThreadAndReturnsItsResult) {
  // The entry counter runs for the whole process, so only the difference from this starting value
  // is checked.
  const int before = ICDScannerMainEntries();
  int runs = 0;
  ica::SetClientScript([&] {
    ++runs;
    return 5;
  });
  char program[] = "module";
  char* argv[] = {program, nullptr};
  EXPECT_EQ(ICD_ScannerMain(1, argv), 5);
  EXPECT_EQ(ICD_ScannerMain(1, argv), 5);  // the loop can be entered again
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(ICDScannerMainEntries(), before + 2);
  // The script captures `runs` by reference, so it has to be dropped before that variable goes out
  // of scope.
  ica::SetClientScript(nullptr);
}

}  // namespace
