// faxdeck's forms of Bookvane's device link, printer choice, progress window and table view.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "appkit/Application.h"
#include "appkit/ArrayController.h"
#include "appkit/Robot.h"
#include "appkit/Workspace.h"
#include "core/bundle.h"
#include "faxdeck/DeviceLink.h"
#include "faxdeck/PrinterSelectorController.h"
#include "faxdeck/QVProgressWindowController.h"
#include "faxdeck/TableView.h"
#include "link/Printer.h"
#include "model/Variant.h"
#include "netservice/FakeBackend.h"
#include "ui/Engine.h"
#include "ui/Recorder.h"

using namespace faxdeck;
using namespace std::chrono_literals;

namespace {

const std::string kSource = std::getenv("SUITE_SOURCE_DIR");

// A listener on port 9100 of a loopback address that accepts one peer.
class Device {
 public:
  explicit Device(const char* address) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(9100);
    inet_pton(AF_INET, address, &a.sin_addr);
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    m_ok = bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(m_fd, 2) == 0;
  }
  ~Device() {
    if (m_peer >= 0) close(m_peer);
    close(m_fd);
  }
  bool ok() const { return m_ok; }
  int accept() { return m_peer = ::accept(m_fd, nullptr, nullptr); }

 private:
  int m_fd = -1, m_peer = -1;
  bool m_ok = false;
};

TEST(FaxdeckLink, OptionsOfTheNetworkTransport) {
  model::NetPrinter::Options o = netPrinterOptions();
  EXPECT_EQ(o.bonjour.type, "_pdl-datastream._tcp");
  EXPECT_EQ(o.bonjour.domain, "local.");
  EXPECT_EQ(o.bonjour.resolveTimeout, 1000ms);
  EXPECT_EQ(o.bonjour.wait, 10000ms);
  EXPECT_EQ(o.bonjour.stopCount, 2u);
  EXPECT_FALSE(o.checkLocalFamilies);
  EXPECT_EQ(o.selectWait, 35000ms);
  EXPECT_EQ(o.transferLimitSeconds, 60);

  // Switched on, a link made without options gets them.
  useFaxdeckVariants();
  EXPECT_EQ(model::NetPrinter::defaultOptions().bonjour.type, "_pdl-datastream._tcp");
  EXPECT_TRUE(model::isFaxdeckVariant());
  EXPECT_TRUE(model::LocalPrinter().openPrinter(""));  // any URI, also an empty one
  model::NetPrinter::setDefaultOptions({});
  model::setModelVariant(model::ModelVariant::Bookvane);
  model::setDeviceRecordTrace(nullptr);
  EXPECT_FALSE(model::LocalPrinter().openPrinter(""));
}

// A service with one address is tried only once the whole wait has run out; with two it ends early.
// No family test: the IPv4 address is tried though the machine is said to have IPv6 only.
TEST(FaxdeckLink, BonjourWaitsForTwoAddressesAndTriesEveryFamily) {
  auto fake = std::make_shared<netservice::FakeBackend>();
  fake->publish("local.", "_pdl-datastream._tcp", "ONE", {{{AF_INET, "127.0.62.1", 0}, 0ms}});
  fake->publish("local.", "_pdl-datastream._tcp", "TWO",
                {{{AF_INET, "127.0.62.2", 0}, 100ms}, {{AF_INET6, "::1", 0}, 300ms}});
  netservice::ServiceQuery q = netPrinterOptions().bonjour;
  q.name = "ONE";
  EXPECT_EQ(netservice::resolve(q, *fake).waited, 10000ms);
  q.name = "TWO";
  EXPECT_EQ(netservice::resolve(q, *fake).waited, 300ms);

  Device device("127.0.62.1");
  ASSERT_TRUE(device.ok());
  model::NetPrinter::Options o = netPrinterOptions();
  o.resolver = fake;
  o.localFamilies = [] { return 6; };
  model::NetPrinter printer(o);
  ASSERT_TRUE(printer.openPrinter("dnssd://ONE._pdl-datastream._tcp.local./"));
  EXPECT_GE(device.accept(), 0);
  EXPECT_EQ(fake->queries().back().name, "ONE");
}

// A device that stops answering: waits that time out retry, and once more than 60 whole seconds have
// passed the link closes with the IOKit time-out code and no bytes, whatever was read before.
TEST(FaxdeckLink, AStalledTransferEndsAfterSixtySecondsWithTheLinkClosed) {
  Device device("127.0.62.3");
  ASSERT_TRUE(device.ok());
  std::atomic<int64_t> now{1000};
  model::NetPrinter::Options o = netPrinterOptions();
  o.selectWait = 20ms;
  o.wallClock = [&] { return now.load(); };
  model::NetPrinter printer(o);
  ASSERT_TRUE(printer.openPrinter("socket://127.0.62.3"));
  int peer = device.accept();
  ASSERT_GE(peer, 0);

  // A time-out is no failure: the read goes on and takes what comes later.
  std::thread late([&] {
    std::this_thread::sleep_for(100ms);
    (void)!write(peer, "abcd", 4);
  });
  uint8_t buffer[8] = {};
  model::IOResult r = printer.readDataToBuffer(buffer, 4, {});
  late.join();
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.count, 4);

  ASSERT_EQ(write(peer, "xy", 2), 2);  // then the device stalls mid-read
  std::thread clock([&] {
    for (int i = 0; i < 8; ++i) {
      std::this_thread::sleep_for(30ms);
      now += 10;
    }
  });
  r = printer.readDataToBuffer(buffer, 8, {});
  clock.join();
  EXPECT_EQ(r.error, model::NetPrinter::kIOReturnTimeout);
  EXPECT_EQ(static_cast<uint32_t>(r.error), 0xe00002d6u);
  EXPECT_EQ(r.count, 0);
  EXPECT_FALSE(printer.isPrinterOpen());
  EXPECT_GT(now.load() - 1000, 60);
}

// Writing to a device that went away is EPIPE as a value; the process's SIGPIPE stays as it was.
TEST(FaxdeckLink, APeerGoneIsEpipeAndSigpipeIsLeftAlone) {
  struct sigaction before {};
  sigaction(SIGPIPE, nullptr, &before);
  Device device("127.0.62.4");
  ASSERT_TRUE(device.ok());
  model::NetPrinter printer(netPrinterOptions());
  ASSERT_TRUE(printer.openPrinter("socket://127.0.62.4"));
  close(device.accept());
  std::vector<uint8_t> big(1 << 20, 1);
  model::IOResult w{0, 0};
  for (int i = 0; i < 8 && w.error == 0; ++i)
    w = printer.writeDataOfBuffer(big.data(), uint32_t(big.size()), {});
  EXPECT_TRUE(w.error == EPIPE || w.error == ECONNRESET) << w.error;
  struct sigaction after {};
  sigaction(SIGPIPE, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(FaxdeckSelector, OnlyTheDialogsPrinterOfASupportedFaxModel) {
  struct Case {
    const char* model;
    bool supported;
  } cases[] = {
      {"Zenta Kestrelbox 4410 Fax", true},
      {"Zenta Kestrelbox 2280 Fax, 1.2", true},
      {"Zenta Kestrelbox 4410 fax", false},  // case-sensitive
      {"Zenta Kestrelbox 4410", false},      // shorter than both names
      {"", false},
      {"Zenta Kestrelbox 9999 Fax", false},
  };
  PrinterSelectorController selector;
  for (const Case& c : cases) {
    EXPECT_EQ(selector.isSupportedFax(c.model), c.supported) << c.model;
    printing::PMPrinter printer{"Kestrel_Fax", c.model, "socket://10.0.0.9"};
    EXPECT_EQ(selector.selectPrinter(true, printer), c.supported) << c.model;
    EXPECT_EQ(selector.printerInfoArray().size(), c.supported ? 1u : 0u);
  }
  ASSERT_TRUE(selector.selectPrinter(false, {"Office", "Zenta Kestrelbox 4410 Fax", "socket://10.0.0.7"}));
  EXPECT_EQ(selector.selectedPrinterLocation(), "socket://10.0.0.7");
  EXPECT_EQ(selector.selectedPrinterName(), "Office");
  EXPECT_EQ(selector.printerSuper()->queue, "Office");
  EXPECT_FALSE(selector.isWindowLoaded());  // never a window

  // A queue without its device URI is skipped: no row, the first-pass flag kept.
  EXPECT_FALSE(selector.selectPrinter(true, {"Office", "Zenta Kestrelbox 4410 Fax", ""}));
  EXPECT_TRUE(selector.isFirstTimeToShowSelector());
  EXPECT_EQ(selector.selectedPrinterLocation(), "socket://10.0.0.7");
}

class FaxdeckWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::engine().reset();
    appkit::NSApp().reset();
    m_bundle = core::Bundle::open(kSource + "/resources/faxdeck");
    ASSERT_TRUE(m_bundle);
  }
  void TearDown() override { EXPECT_EQ(ui::engine().sessionDepth(), 0u); }
  std::shared_ptr<core::Bundle> m_bundle;
  appkit::Robot robot;
};

// Escape presses Cancel; the window keeps its file's titles; the end takes it off the screen at once.
TEST_F(FaxdeckWindows, ProgressWindowEscapeCancelsAndTheEndOrdersItOut) {
  QVProgressWindowController progress(m_bundle);
  progress.setActDesc("Reading the device book");
  bool visibleAtEnd = true, cancelled = false;
  robot.press(ui::Key::Escape).then("the worker ends", [&] {
    cancelled = progress.isCancelled();
    progress.setProgressValue(50.0);
    progress.terminateProgressWindow();
    visibleAtEnd = progress.window()->isVisible();
  });
  robot.run([&] { progress.showProgress(); });
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(visibleAtEnd);
  EXPECT_FALSE(progress.window()->isVisible());
  EXPECT_EQ(progress.btnCancel->title(), "Cancel");
  EXPECT_EQ(progress.window()->title(), "Reading the address book\u2026");
  EXPECT_EQ(progress.actTypeTextField->stringValue(), "Reading the device book");
  EXPECT_EQ(progress.descriptTextField->stringValue(), "50%");
}

// A delegate that would take Return: faxdeck's table never passes it on.
class ReturnTaker : public appkit::NSTableViewDelegate, public bookvane::TableViewKeyDownDelegate {
 public:
  void tableViewKeyDown(bookvane::TableView&, const appkit::NSEvent&) override { ++returns; }
  int returns = 0;
};

TEST_F(FaxdeckWindows, DeleteRemovesTheSelectedRecipientsFromTheBoundController) {
  appkit::NSWindow w;
  w.setTitle("Recipients");
  w.setFrame({0, 0, 300, 200});
  auto t = std::make_unique<TableView>();
  t->setIdentifier("recipients");
  t->setFrame({10, 10, 280, 150});
  t->setAllowsMultipleSelection(true);
  auto column = std::make_unique<appkit::NSTableColumn>();
  column->setColumnIdentifier("Name");
  column->setFrame({0, 0, 280, 150});
  t->addSubview(std::move(column));
  auto* table = static_cast<TableView*>(w.contentView().addSubview(std::move(t)));
  ReturnTaker delegate;
  table->setDelegate(&delegate);
  w.makeKeyAndOrderFront();
  w.makeFirstResponder(table);

  appkit::NSArrayController recipients;
  recipients.setContent({core::Value(std::string("Ann")), core::Value(std::string("Bob")),
                         core::Value(std::string("Cy")), core::Value(std::string("Dee"))});
  int beeps = appkit::beepCount();
  robot.press(ui::Key::Delete).drain();  // not bound: nothing at all
  EXPECT_EQ(appkit::beepCount(), beeps);

  table->bind("content", &recipients, "arrangedObjects");
  EXPECT_EQ(table->tableContentController(), &recipients);
  EXPECT_EQ(table->tableContentKey(), "arrangedObjects");
  ASSERT_EQ(table->numberOfRows(), 4);
  robot.press(ui::Key::Delete).drain();  // nothing selected: a beep
  EXPECT_EQ(appkit::beepCount(), beeps + 1);
  EXPECT_EQ(recipients.content().size(), 4u);

  table->selectRowIndexes({1, 3}, false);
  robot.press(ui::Key::Delete, ui::kShift).drain();  // a modifier: the standard handling
  EXPECT_EQ(recipients.content().size(), 4u);
  robot.press(ui::Key::Return).drain();
  EXPECT_EQ(delegate.returns, 0);
  robot.press(ui::Key::Delete).drain();
  ASSERT_EQ(recipients.content().size(), 2u);
  EXPECT_EQ(recipients.content()[0].stringValue(), "Ann");
  EXPECT_EQ(recipients.content()[1].stringValue(), "Cy");
  EXPECT_EQ(table->numberOfRows(), 2);

  table->unbind("content");
  EXPECT_EQ(table->tableContentController(), nullptr);
  EXPECT_EQ(table->tableContentKey(), "");
}

// Rows "0", "1", ...; row 1 is changed since the last save.
class ChangedRowSource : public appkit::NSTableViewDataSource,
                         public bookvane::TableViewModifiedRowDataSource {
 public:
  int numberOfRowsInTableView(appkit::NSTableView&) override { return rows; }
  core::Value tableView(appkit::NSTableView&, appkit::NSTableColumn*, int row) override {
    return core::Value(std::to_string(row));
  }
  bool tableViewIsModifiedRow(bookvane::TableView&, int row) override { return row == 1; }
  int rows = 0;
};

TEST_F(FaxdeckWindows, RecordCommandsFollowTheSelectionAndChangedRowsLieOnYellow) {
  TableView table;
  table.setIdentifier("recipients");
  table.setFrame({0, 0, 200, 120});
  table.setAllowsMultipleSelection(true);
  ChangedRowSource source;
  table.setDataSource(&source);
  appkit::NSMenuItem selectAll("Select All", "selectAll:");
  EXPECT_TRUE(table.validateMenuItem(selectAll)) << "no rule of its own: an empty table too";

  source.rows = 3;
  table.reloadData();
  struct Case {
    std::set<int> selected;
    bool edit, others;
  };
  for (const Case& c : {Case{{}, false, false}, Case{{2}, true, true}, Case{{0, 2}, false, true}}) {
    table.selectRowIndexes(c.selected, false);
    SCOPED_TRACE(c.selected.size());
    appkit::NSMenuItem edit("Edit", "editRecord:");
    appkit::NSToolbarItem editTool("edit");
    editTool.setAction("editRecord:");
    EXPECT_EQ(table.validateMenuItem(edit), c.edit);
    EXPECT_EQ(table.validateToolbarItem(editTool), c.edit);
    for (const char* action : {"deleteRecords:", "copy:", "cut:"}) {
      appkit::NSMenuItem item(action, action);
      EXPECT_EQ(table.validateMenuItem(item), c.others) << action;
    }
    EXPECT_TRUE(table.validateMenuItem(selectAll));
  }

  auto yellowRows = [&] {
    ui::Recorder r;
    table.draw(r);
    std::vector<std::string> out;
    for (const ui::DrawOp& op : r.ops())
      if (op.kind == "fill" && op.text == "#ffff00") out.push_back(op.view);
    return out;
  };
  table.deselectAll();
  EXPECT_EQ(yellowRows(), std::vector<std::string>{"recipients[1]"});
  table.selectRowIndexes({1}, false);
  EXPECT_TRUE(yellowRows().empty()) << "a selected row shows the selection";
}

// A delegate that takes some of the table's record commands, counting what reaches it and from whom.
struct RecordTaker : public appkit::NSTableViewDelegate,
                     public TableViewCopyDelegate,
                     public TableViewDeleteRecordsDelegate {
  void tableViewCopy(TableView& t, appkit::NSObject* sender) override {
    calls.push_back({"copy", &t, sender});
  }
  void tableViewDeleteRecords(TableView& t, appkit::NSObject* sender) override {
    calls.push_back({"delete", &t, sender});
  }
  struct Call {
    std::string what;
    TableView* table;
    appkit::NSObject* sender;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
};

// A delegate that takes every record command.
struct AllRecordsTaker : public RecordTaker, public TableViewEditRecordDelegate {
  void tableViewEditRecord(TableView& t, appkit::NSObject* sender) override {
    calls.push_back({"edit", &t, sender});
  }
};

TEST_F(FaxdeckWindows, RecordCommandsGoToTheDelegateThatTakesThemAndNoFurther) {
  appkit::NSWindow w;
  w.setTitle("Recipients");
  w.setFrame({0, 0, 300, 200});
  // The window's delegate would take the commands too: the table stands before it in the chain.
  struct Controller : public appkit::NSResponder, public appkit::NSWindowDelegate {
  } controller;
  int controllerCalls = 0;
  for (const char* action : {"copy:", "editRecord:", "deleteRecords:"})
    controller.addAction(action, [&](appkit::NSObject*) { ++controllerCalls; });
  w.setDelegate(&controller);
  auto t = std::make_unique<TableView>();
  t->setIdentifier("recipients");
  t->setFrame({10, 10, 280, 150});
  auto* table = static_cast<TableView*>(w.contentView().addSubview(std::move(t)));
  w.makeKeyAndOrderFront();
  w.makeFirstResponder(table);
  appkit::NSMenuItem sender("Copy", "copy:");

  // No delegate, then one without the commands: nothing happens, and nothing reaches the controller.
  for (const char* action : {"copy:", "editRecord:", "deleteRecords:"})
    EXPECT_TRUE(appkit::NSApp().sendAction(action, nullptr, &sender)) << action;
  ReturnTaker other;
  table->setDelegate(&other);
  EXPECT_TRUE(appkit::NSApp().sendAction("editRecord:", nullptr, &sender));

  RecordTaker some;
  table->setDelegate(&some);
  for (const char* action : {"copy:", "editRecord:", "deleteRecords:"})
    EXPECT_TRUE(appkit::NSApp().sendAction(action, nullptr, &sender)) << action;
  EXPECT_EQ(some.calls,
            (std::vector<RecordTaker::Call>{{"copy", table, &sender}, {"delete", table, &sender}}));

  AllRecordsTaker all;
  table->setDelegate(&all);
  EXPECT_TRUE(appkit::NSApp().sendAction("editRecord:", nullptr, &sender));
  robot.shortcut("c").drain();  // Command-C sends copy: along the chain from the table
  EXPECT_EQ(all.calls, (std::vector<RecordTaker::Call>{{"edit", table, &sender}, {"copy", table, table}}));
  EXPECT_EQ(controllerCalls, 0);
  w.setDelegate(nullptr);
  table->setDelegate(nullptr);
}

}  // namespace
