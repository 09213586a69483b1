// Bookvane's start-up: the selection loop, the connection test, Offline, Close and termination.
#include "BookvaneFixture.h"

#include "AppDelegate.h"
#include "MainWindowController.h"
#include "Offline.h"
#include "link/Protocol.h"

using namespace bookvane;
using namespace model;

namespace {

// The device end of a link: opens as the test says and logs what the link does to it. Like a real
// transport, a closed one refuses writes and reads.
class FakeDevice : public PrinterTransport {
 public:
  FakeDevice(std::vector<std::string>& log, const bool& up) : m_log(log), m_up(up) {}
  bool openPrinter(const std::string& uri) override {
    m_log.push_back("open " + uri);
    return m_open = m_up;
  }
  void closePrinter() override {
    m_log.push_back("close");
    m_open = false;
  }
  bool isPrinterOpen() const override { return m_open; }
  IOResult writeDataOfBuffer(const uint8_t* buffer, uint32_t length, const LogMask&) override {
    bool logout = length == 16 && buffer[6] == kCmdLogout;
    m_log.push_back(logout ? "logout token " + std::to_string(buffer[12] | buffer[13] << 8) : "request");
    return m_open ? MakeIOResult(0, static_cast<int32_t>(length)) : MakeIOResult(kIOReturnNoDeviceResult, 0);
  }
  IOResult readDataToBuffer(uint8_t* buffer, uint32_t length, const LogMask&) override {
    if (!m_open) return MakeIOResult(kIOReturnNoDeviceResult, 0);
    std::fill(buffer, buffer + length, 0);  // a success reply with no data
    return MakeIOResult(0, static_cast<int32_t>(length));
  }

 private:
  std::vector<std::string>& m_log;
  const bool& m_up;
  bool m_open = false;
};

// The real link over the fake device: its own release (logout, then close) runs.
class FakePrinter : public Printer {
 public:
  FakePrinter(std::vector<std::string>& log, const bool& up)
      : Printer(std::make_unique<FakeDevice>(log, up)) {}
  // Opens the given device rather than one made from the URI's scheme.
  bool openPrinter(const std::string& uri) override { return transport()->openPrinter(uri); }
};

// What the link does to the device for one test open and its release.
std::vector<std::string> testOpen(const std::string& uri) {
  return {"open " + uri, "logout token 0", "close"};
}

// The main window as start-up sees it, with an answer for the close check.
class MainWindow : public MainWindowController {
 public:
  using MainWindowController::MainWindowController;
  bool windowShouldClose(appkit::NSWindow&) override { return mayClose; }
  bool mayClose = true;
};

class Startup : public BookvaneTest {
 protected:
  void SetUp() override {
    BookvaneTest::SetUp();
    setOffline(false);
    g_launchError.clear();
    app.queues = &queues;
    app.makePrinter = [this] { return std::make_unique<FakePrinter>(link, deviceUp); };
    app.makeMainWindow = [this](const std::string& uri, const std::string& name) {
      made.push_back({uri, name});
      linkAtMainWindow = link;
      auto w = std::make_unique<MainWindow>(uri, name);
      mainWindow = w.get();
      return w;
    };
  }

  PrivateHome home;
  printing::FakePrintQueues queues;
  AppDelegate app;
  std::vector<std::string> link;              // what the links did to the device, in order
  std::vector<std::string> linkAtMainWindow;  // the same when the main window was made
  bool deviceUp = true;
  std::vector<std::pair<std::string, std::string>> made;
  MainWindow* mainWindow = nullptr;
};

const printing::PrintQueue kFax{"Fax_4410", "Zenta Kestrelbox 4410 Fax", "socket://192.0.2.7:9100"};
const printing::PrintQueue kOther{"Fax_2280", "Zenta Kestrelbox 2280 Fax", "usb://Zenta/Kestrelbox%202280"};

TEST_F(Startup, OneSupportedQueueOpensWithoutTheSelector) {
  queues.add(kFax);
  queues.add({"laser", "Generic PostScript Printer", "socket://192.0.2.9"});
  EXPECT_TRUE(app.connectToPrinter());
  EXPECT_TRUE(ui::engine().sessionLog().empty());
  EXPECT_EQ(link, testOpen(kFax.deviceUri));
  EXPECT_EQ(linkAtMainWindow, testOpen(kFax.deviceUri));  // released before the main window exists
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0], std::make_pair(kFax.deviceUri, kFax.id));
  ASSERT_EQ(app.mainWindow(), mainWindow);
  EXPECT_TRUE(mainWindow->window()->isVisible());
  EXPECT_FALSE(isOffline());
}

TEST_F(Startup, DeviceDownAlertsThenShowsTheSelectorAgainAndOfflineOpensWithoutDevice) {
  queues.add(kFax);
  deviceUp = false;
  robot.answer(1);
  robot.then("selector again", [&] {
    EXPECT_EQ(link, testOpen(kFax.deviceUri));  // the failed link is already released
    EXPECT_EQ(robot.current().title(), kDisplayName);
    EXPECT_EQ(robot.view("tableView").window()->firstResponder(), &robot.view("tableView"));
  });
  robot.click("btnOffline");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(app.connectToPrinter());
  std::string console = testing::internal::GetCapturedStderr();
  ASSERT_EQ(ui::engine().shownAlerts().size(), 1u);
  EXPECT_EQ(ui::engine().shownAlerts()[0].content.message, "Unable to connect to the device.");
  EXPECT_EQ(ui::engine().shownAlerts()[0].content.informative,
            "The USB or Network may be disconnected, or the power may be off.");
  EXPECT_EQ(link, testOpen(kFax.deviceUri));
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0], std::make_pair(std::string(), std::string()));
  EXPECT_TRUE(isOffline());
  EXPECT_NE(console.find("Offline!"), std::string::npos);
  // The alert came before the second selector.
  EXPECT_EQ(ui::engine().sessionLog(),
            (std::vector<std::string>{
                "begin Unable to connect to the device.", "end Unable to connect to the device.",
                std::string("begin ") + kDisplayName, std::string("end ") + kDisplayName}));
}

TEST_F(Startup, DoubleClickedRowIsSelectedAgainAfterAFailedTest) {
  queues.add(kFax);
  queues.add(kOther);
  deviceUp = false;
  robot.doubleClick("tableView", 1).answer(1);
  robot.then("row 1 again", [&] {
    EXPECT_EQ(link, testOpen(kOther.deviceUri));
    auto& table = dynamic_cast<appkit::NSTableView&>(robot.view("tableView"));
    EXPECT_EQ(table.selectedRow(), 1);
    deviceUp = true;
  });
  robot.press(ui::Key::Return);
  EXPECT_TRUE(app.connectToPrinter());
  std::vector<std::string> twice = testOpen(kOther.deviceUri), again = twice;
  twice.insert(twice.end(), again.begin(), again.end());
  EXPECT_EQ(link, twice);
  EXPECT_EQ(linkAtMainWindow, twice);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0], std::make_pair(kOther.deviceUri, kOther.id));
}

TEST_F(Startup, AMainWindowThatCannotBeLoadedEndsStartUpAsAFailure) {
  queues.add(kFax);
  app.makeMainWindow = [](const std::string&, const std::string&) {
    return std::make_unique<appkit::NSWindowController>("NoSuchWindow");
  };
  testing::internal::CaptureStderr();
  EXPECT_FALSE(app.connectToPrinter());
  std::string console = testing::internal::GetCapturedStderr();
  EXPECT_EQ(app.mainWindow(), nullptr);
  EXPECT_NE(g_launchError.find("\"NoSuchWindow\" is not among the bundle's resources"), std::string::npos)
      << g_launchError;
  EXPECT_NE(console.find("Bookvane cannot start: " + g_launchError), std::string::npos) << console;
}

TEST_F(Startup, CloseQuitsAndTerminationAsksTheMainWindow) {
  appkit::NSApp().setDelegate(&app);
  robot.click("btnClose");
  app.applicationDidFinishLaunching(appkit::NSApp());
  EXPECT_TRUE(appkit::NSApp().isTerminated());
  EXPECT_TRUE(made.empty());

  appkit::NSApp().reset();
  appkit::NSApp().setDelegate(&app);
  queues.add(kFax);
  EXPECT_TRUE(app.connectToPrinter());
  mainWindow->mayClose = false;
  appkit::NSApp().terminate();
  EXPECT_FALSE(appkit::NSApp().isTerminated());
  mainWindow->mayClose = true;
  appkit::NSApp().terminate();
  EXPECT_TRUE(appkit::NSApp().isTerminated());
  EXPECT_EQ(app.mainWindow(), nullptr);  // released as the application ends
  EXPECT_TRUE(app.applicationShouldTerminateAfterLastWindowClosed(appkit::NSApp()));
  appkit::NSApp().reset();
}

}  // namespace
