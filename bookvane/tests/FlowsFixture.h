// A fixture for the main window's device and file flows: the simulated device over TCP (its own
// loopback address) or on the scripted USB bus, its book seeded by the device's own codec.
#pragma once

// The loopback network of the test program's simulated devices (each program that uses the fixture
// gives its own, as they run at the same time).
#ifndef BOOKVANE_FLOWS_NETWORK
#define BOOKVANE_FLOWS_NETWORK "127.0.53."
#endif

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BookWindowController.h"
#include "BookvaneFixture.h"
#include "Offline.h"
#include "book/BookDevice.h"
#include "book/BookRecords.h"
#include "book/BookServer.h"
#include "book/BookUsb.h"
#include "core/runloop.h"
#include "link/PrinterTransport.h"
#include "link/Protocol.h"
#include "testsupport/LinkLog.h"

enum class Way { Tcp, Usb };

inline std::string wayName(const testing::TestParamInfo<Way>& info) {
  return info.param == Way::Tcp ? "Tcp" : "Usb";
}

using Bytes = std::vector<uint8_t>;
constexpr int kDeviceTables[] = {1, 6, 8, 16};

class FlowsTest : public BookvaneTest, public testing::WithParamInterface<Way> {
 protected:
  void SetUp() override {
    BookvaneTest::SetUp();
    bookvane::setOffline(false);
    bookvane::g_bEnabled_ = true;
    bookvane::BookWindowController::resetFirstRetrieve();
    model::setDeviceWaitLimit(std::chrono::milliseconds(1500));
    seed(device);
    connect(GetParam());
  }
  void TearDown() override {
    controller.reset();
    if (server) server->stop();
    usb::setBackend(nullptr);
    model::setDeviceWaitLimit(std::chrono::milliseconds(35000));
    BookvaneTest::TearDown();
  }

  // People 1-3 and 10, a fax group of 1 and 2, an FTP server, e-mail settings; password 1234.
  static void seed(mfd::BookDevice& d) {
    d.setPassword("1234");
    mfd::BookTables t;
    const mfd::PersonalRecord people[] = {{1, "Ann Lee", "ann@example.com", "0301111"},
                                          {2, "Bo Kim", "", "0302222"},
                                          {3, "Cy Day", "cy@example.com", ""},
                                          {10, "Di Fox", "", "0310000"}};
    for (const auto& p : people) mfd::encodePersonal(p, t.personal.data() + (p.id - 1) * 160, 160);
    mfd::encodeGroup({1, "Team", {1, 2}}, t.groups.data(), 48);
    mfd::encodeServer({1, 21, "Scans", "ftp.example.com", "scan", "pw", "", "/in"}, t.servers.data(), 368);
    mfd::encodeEmail({"Scan", "Attached."}, t.email.data(), 256);
    for (int c : kDeviceTables) d.setTable(c, *t.of(c));
  }

  void connect(Way way) {
    if (way == Way::Tcp) {
      static int next = 1;
      address = BOOKVANE_FLOWS_NETWORK + std::to_string(next++);
      server = std::make_unique<mfd::BookServer>(device, address);
      std::string error;
      ASSERT_TRUE(server->start(error)) << error;
      uri = "socket://" + address;
    } else {
      bus = std::make_shared<usb::ScriptedBackend>();
      function = std::make_shared<mfd::BookUsbFunction>(device);
      bus->plug(mfd::makeUsbDevice(function));
      usb::setBackend(bus);
      uri = mfd::BookDevice::usbUri();
    }
  }

  // Opens the main window, whose set-up retrieves; the script for the retrieve is queued before.
  bookvane::BookWindowController& open(const std::string& withUri) {
    controller = std::make_unique<bookvane::BookWindowController>(withUri, "Q1");
    EXPECT_TRUE(controller->window()) << controller->loadError();
    controller->showWindow();
    return *controller;
  }
  // Opens it with the password typed and the "Retrieval successful" sheet answered.
  bookvane::BookWindowController& openRetrieved() {
    typePassword("1234");
    bookvane::BookWindowController& c = open(uri);
    robot.answer(1);
    robot.drain();
    EXPECT_TRUE(c.isDeviceBookComplete());
    return c;
  }
  // Answers the sheet left up by a flow (a sheet's answer comes after the flow's modal sessions).
  void answerSheet() {
    robot.answer(1);
    robot.drain();
  }
  // Holds the script until the transfer behind the progress window has ended it, so that the next
  // step answers what comes after (a modal session takes every step queued while it runs).
  void letTransferEnd() {
    robot.then("let the transfer end", [] {
      for (int i = 0; i < 2000; ++i) {
        ui::ModalSession* s = ui::engine().currentSession();
        if (!s || s->code != ui::kRunContinues) return;
        core::RunLoop::main().runOnce(0.01, core::RunMode::Modal);
      }
    });
  }
  void typePassword(const std::string& p) { robot.type("passwordTextField", p).press(ui::Key::Return); }

  // The commands the device received since the mark.
  size_t mark() const { return device.commandsSeen().size(); }
  std::vector<uint8_t> since(size_t m) const {
    std::vector<uint8_t> all = device.commandsSeen();
    return {all.begin() + static_cast<long>(std::min(m, all.size())), all.end()};
  }
  // The messages of the alerts and sheets shown since the mark.
  std::vector<std::string> messagesSince(size_t m) const {
    std::vector<std::string> out;
    const auto& shown = ui::engine().shownAlerts();
    for (size_t i = m; i < shown.size(); ++i) out.push_back(shown[i].content.message);
    return out;
  }
  size_t alerts() const { return ui::engine().shownAlerts().size(); }

  // The book's device tables as the client encodes them.
  Bytes encoded(int catalog) {
    Bytes t(model::tableSizeOfCatalog(catalog), 0xFF);
    EXPECT_TRUE(controller->addressBookManager().encodeDeviceFmtData(
        t.data(), static_cast<uint32_t>(t.size()), catalog));
    return t;
  }
  void expectDeviceHoldsTheBook() {
    for (int c : kDeviceTables) EXPECT_EQ(device.table(c), encoded(c)) << "table " << c;
  }

  PrivateHome home;
  testsupport::ScopedLinkLog linkLog;
  mfd::BookDevice device;
  std::unique_ptr<mfd::BookServer> server;
  std::shared_ptr<usb::ScriptedBackend> bus;
  std::shared_ptr<mfd::BookUsbFunction> function;
  std::string uri, address;
  std::unique_ptr<bookvane::BookWindowController> controller;
};

inline const std::string kDisconnect = "Unable to connect to the device.";
