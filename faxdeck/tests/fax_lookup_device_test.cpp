// The look-up's reads against the simulated device and the PC-fax listing behind the progress panel:
// the command order, the password step, progress values, Cancel, failures, and the rows handed over.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <utility>

#include "appkit/Application.h"
#include "appkit/Robot.h"
#include "book/BookDevice.h"
#include "book/BookProtocol.h"
#include "book/BookRecords.h"
#include "book/BookServer.h"
#include "core/plist.h"
#include "core/runloop.h"
#include "faxdeck/DeviceLink.h"
#include "faxdeck/LookupReads.h"
#include "faxdeck/PDEHelpers.h"
#include "faxdeck/TableView.h"
#include "link/NetPrinter.h"
#include "link/Protocol.h"
#include "model/AddressBookManager.h"
#include "model/BookFile.h"
#include "model/GroupEntry.h"
#include "model/LocalPersonalEntry.h"
#include "model/PersonalEntry.h"
#include "testsupport/TestSupport.h"
#include "ui/Engine.h"

using namespace faxdeck;
using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

namespace {

const std::string kSource = std::getenv("SUITE_SOURCE_DIR");
// An address of the loopback network of this test program's own.
const std::string kAddress = "127.0.57.1";

Names namesOf(const RowList& rows) {
  Names out;
  for (const RowRef& r : rows) out.push_back(r->value("Name"));
  return out;
}

// Puts people (by ID) and fax groups (by slot) into the device's tables, as its own panel would.
void fillDevice(mfd::BookDevice& device, const std::vector<mfd::PersonalRecord>& people,
                const std::vector<mfd::GroupRecord>& groups) {
  std::vector<uint8_t> personal = device.table(mfd::kPersonalTable), grouped = device.table(mfd::kGroupTable);
  for (const mfd::PersonalRecord& p : people)
    ASSERT_TRUE(mfd::encodePersonal(p, personal.data() + (p.id - 1) * 160, 160));
  for (size_t g = 0; g < groups.size(); ++g)
    ASSERT_TRUE(mfd::encodeGroup(groups[g], grouped.data() + g * 48, 48));
  device.setTable(mfd::kPersonalTable, personal);
  device.setTable(mfd::kGroupTable, grouped);
}

class LookupOnDevice : public ::testing::Test {
 protected:
  // The fax windows' tables are faxdeck's, as the plug-in registers them while it lives.
  std::unique_ptr<appkit::ScopedClassRegistration> m_tableClass = registerTableViewClass();

  void SetUp() override {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    ui::engine().reset();
    appkit::NSApp().reset();
    setBPath(kSource + "/resources/faxdeck");
    // Bob, Cleo, Dan; a fax group Team of Cleo and Dan, one of nobody found, an e-mail group.
    fillDevice(device,
               {{1, "Bob Baker", "", "200"}, {2, "Cleo Clark", "", "300"}, {3, "Dan Dove", "", "400"}},
               {{1, "Team", {2, 3}}, {1, "Ghosts", {90}}, {2, "Mailers", {1}}});
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    DeviceLookupReader::setWorkerSleep([](double) {});
    DeviceLookupReader::setProgressObserver([this](double p) { progress.push_back(p); });
    lookup = makeDeviceLookup();
    ASSERT_TRUE(lookup->window());
    lookup->printerSuper = {"Kestrel_Fax", "Zenta Kestrelbox 4410 Fax", "socket://" + kAddress + ":9100"};
  }
  void TearDown() override {
    DeviceLookupReader::setWorkerSleep({});
    DeviceLookupReader::setProgressObserver({});
    lookup.reset();
    server.stop();
    EXPECT_EQ(ui::engine().sessionDepth(), 0u);
  }
  int read(RowList* rows) {
    int result = -9;
    robot.run([&] { result = reader.readDevice(*lookup, rows); });
    return result;
  }
  const std::vector<ui::ShownAlert>& alerts() { return ui::engine().shownAlerts(); }
  // Holds the script inside the progress panel's session until the worker has ended it, so that the
  // answer queued next is left for the alert that follows the panel.
  void waitForThePanel() {
    robot.then("wait for the panel to end", [] {
      for (;;) {
        ui::Window* w = ui::engine().findWindow("Progress");
        if (!w || !w->isVisible()) return;
        core::RunLoop::main().runOnce(0.01, core::RunMode::Modal);
      }
    });
  }
  // The password of every login, in order.
  std::vector<std::string> logins() {
    std::vector<std::string> out;
    for (const Bytes& r : device.requestsSeen())
      if (r.size() >= model::kRequestHeaderSize + 4 && r[6] == model::kCmdLogin)
        out.emplace_back(r.begin() + model::kRequestHeaderSize, r.begin() + model::kRequestHeaderSize + 4);
    return out;
  }

  testsupport::TempFolder m_dir{"faxdeck-device"};
  mfd::BookDevice device;
  mfd::BookServer server{device, kAddress};
  DeviceLookupReader reader;
  std::unique_ptr<addrBookLookup> lookup;
  std::vector<double> progress;
  appkit::Robot robot;
};

TEST_F(LookupOnDevice, ReadsTheBookInOrderWithoutPasswordAndNeverWrites) {
  RowList rows;
  EXPECT_EQ(read(&rows), 0);
  EXPECT_EQ(namesOf(rows), (Names{"Bob Baker", "Cleo Clark", "Dan Dove", "Team"}));
  EXPECT_TRUE(rows[3]->isGroup());
  EXPECT_EQ(device.commandsSeen(), (Bytes{0x1F, 0x10, 0x11, 0x21, 0x22, 0x23, 0x24, 0xD0, 0x1F}));
  const Bytes first = device.requestsSeen().front();
  EXPECT_EQ(Bytes(first.begin() + 12, first.begin() + 16), (Bytes{0, 0, 0, 0}));  // the logout's token 0
  EXPECT_EQ(logins(), (std::vector<std::string>{"0000"}));
  EXPECT_EQ(reader.printerURI(), "socket://" + kAddress + ":9100");
  ASSERT_GE(progress.size(), 4u);
  EXPECT_EQ(progress[0], 0);
  EXPECT_EQ(progress[1], 16.66666603088379);
  EXPECT_EQ(progress[2], 33.333333333333336);
  EXPECT_EQ(progress[3], 50);
  const int count = lookup->deviceBook().getEntryCountOfType(model::kCatalogDeviceBook);
  ASSERT_EQ(progress.size(), 4u + static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    EXPECT_DOUBLE_EQ(progress[4 + static_cast<size_t>(i)], 50 + 50.0 * i / count);
  EXPECT_TRUE(alerts().empty());
}

TEST_F(LookupOnDevice, PasswordStep) {
  device.setPassword("2468");
  RowList rows;
  // The fax dialog's empty password: straight to the prompt, without an alert.
  EXPECT_EQ(read(&rows), 2);
  EXPECT_TRUE(alerts().empty());
  lookup->password = "2468";
  EXPECT_EQ(read(&rows), 0);
  EXPECT_TRUE(lookup->bAuthoritySuccess);
  // A remembered password the device now refuses is sent twice, then said to be wrong.
  device.setPassword("1357");
  const size_t before = logins().size();
  robot.answer(1);
  EXPECT_EQ(read(&rows), 2);
  EXPECT_EQ(logins().size(), before + 2);
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alerts()[0].content.message, "Invalid Password.");
  EXPECT_EQ(alerts()[0].content.informative, "Please re-enter.");
  lookup->password = "12345";
  robot.answer(1);
  EXPECT_EQ(read(&rows), 2);
}

TEST_F(LookupOnDevice, FailuresEndWithTheDisconnectAlert) {
  RowList rows;
  // A failed password query still shows the panel; the first table read then fails. The worker holds
  // at its first progress call a moment, so that the panel's session takes the step that waits for it.
  device.injectFault(mfd::Fault::CloseMidReply, model::kCmdPasswordQuery);
  DeviceLookupReader::setProgressObserver([first = true](double) mutable {
    if (std::exchange(first, false)) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  });
  waitForThePanel();
  robot.answer(1);
  EXPECT_EQ(read(&rows), 1);
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alerts()[0].content.message, "Unable to connect to the device.");
  EXPECT_EQ(std::count_if(ui::engine().sessionLog().begin(), ui::engine().sessionLog().end(),
                          [](const std::string& l) { return l.starts_with("begin ") && l != "begin "; }),
            2);  // the panel's session, then the alert's
  for (uint8_t c : device.commandsSeen()) EXPECT_TRUE(c < 0x41 || c == 0xD0 || c == 0x1F) << int(c);

  // Not a supported fax queue, or a device that does not answer: the alert, result 1.
  lookup->printerSuper.makeAndModel = "Zenta Kestrelbox";
  robot.answer(1);
  EXPECT_EQ(read(&rows), 1);
  lookup->printerSuper = {"Kestrel_Fax", "Zenta Kestrelbox 2280 Fax", "socket://127.0.57.2:9100"};
  robot.answer(1);
  EXPECT_EQ(read(&rows), 1);
  EXPECT_EQ(alerts().size(), 3u);
}

TEST_F(LookupOnDevice, AStalledDeviceEndsWithTheDisconnectAlertAfterSixtySeconds) {
  // faxdeck's link, with short socket waits and a clock that moves 5 s at every look.
  model::NetPrinter::Options options = netPrinterOptions();
  options.selectWait = std::chrono::milliseconds(10);
  auto seconds = std::make_shared<std::atomic<int64_t>>(1000);
  options.wallClock = [seconds] { return seconds->fetch_add(5); };
  model::NetPrinter::setDefaultOptions(options);
  device.injectFault(mfd::Fault::Stall, model::kCmdReadPersonal);
  RowList rows;
  waitForThePanel();
  robot.answer(1);
  EXPECT_EQ(read(&rows), 1);
  model::NetPrinter::setDefaultOptions(model::NetPrinter::Options{});
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alerts()[0].content.message, "Unable to connect to the device.");
  EXPECT_GT(seconds->load() - 1000, 60);
  EXPECT_TRUE(rows.empty());
}

TEST_F(LookupOnDevice, CancelBeforeTheTablesFailsQuietlyAndDuringTheRowsKeepsThem) {
  auto cancelWhen = [this](double at) {
    DeviceLookupReader::setProgressObserver([this, at](double p) {
      progress.push_back(p);
      if (p != at) return;
      appkit::performOnMainThread(
          [] {
            if (ui::Window* w = ui::engine().findWindow("Progress"))
              if (ui::View* b = w->find("CancelBtn")) b->performClick();
          },
          true, true);
    });
  };
  RowList rows;
  cancelWhen(0);
  EXPECT_EQ(read(&rows), 1);
  EXPECT_TRUE(alerts().empty());
  const Bytes seen = device.commandsSeen();
  EXPECT_EQ(seen.back(), 0x1F);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 0x21), 0);

  cancelWhen(50 + 50.0 * 1 / 6);  // after the second entry
  EXPECT_EQ(read(&rows), 0);
  EXPECT_EQ(namesOf(rows), (Names{"Bob Baker", "Cleo Clark"}));
}

TEST_F(LookupOnDevice, PcFaxListingShowsItsProgressAndHandsTheRowsOver) {
  std::vector<model::EntryRef> entries;
  for (std::uint16_t id = 1; id <= 4; ++id) {
    auto e = std::make_shared<model::LocalPersonalEntry>();
    e->setIdentifier(id);
    e->setName("P" + std::to_string(id));
    e->setFaxNumber(id == 3 ? "" : "10" + std::to_string(id));
    entries.push_back(e);
  }
  model::AddressBookManager book;
  RowList rows;
  lookup->setPCFaxBook(&entries, &book);
  robot.run([&] { rows = reader.listLocal(*lookup); });
  EXPECT_EQ(progress, (std::vector<double>{0, 0, 25, 50, 75}));
  EXPECT_EQ(namesOf(rows), (Names{"P1", "P2", "P4"}));

  // Cancelled in its first second: no rows at all (never the other tab's).
  DeviceLookupReader::setProgressObserver([](double p) {
    if (p != 0) return;
    appkit::performOnMainThread(
        [] {
          if (ui::Window* w = ui::engine().findWindow("Progress"))
            if (ui::View* b = w->find("CancelBtn")) b->performClick();
        },
        true, true);
  });
  robot.run([&] { rows = reader.listLocal(*lookup); });
  EXPECT_TRUE(rows.empty());
}

}  // namespace
