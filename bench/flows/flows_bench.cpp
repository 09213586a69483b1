// Times Bookvane's flows as the window runs them (progress window, worker, hand-offs): retrieve and
// save of a full book (99 people, 16 groups, 32 servers) over loopback TCP and the scripted USB bus,
// and a 500-line PC-fax CSV import.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "BookWindowController.h"
#include "Formatters.h"
#include "Offline.h"
#include "appkit/Robot.h"
#include "book/BookDevice.h"
#include "book/BookRecords.h"
#include "book/BookServer.h"
#include "book/BookUsb.h"
#include "core/bundle.h"
#include "testsupport/TestSupport.h"

namespace {

// The simulated device holding a full book, reached over TCP or the USB bus.
struct Device {
  // Fills the tables first, hands them to the device, and only then opens the two ways to reach
  // it, so a client never meets a half-filled book.
  Device() {
    mfd::BookTables t;
    for (uint8_t id = 1; id <= 99; ++id)
      mfd::encodePersonal({id, "Person " + std::to_string(id), "p" + std::to_string(id) + "@example.com",
                           "0123456" + std::to_string(id)},
                          t.personal.data() + (id - 1) * 160, 160);
    // Counts from 0 because g also places the record at g * 48; the name and the first member use
    // g + 1. The first six groups get type 1, the other ten type 2.
    for (int g = 0; g < 16; ++g) {
      mfd::GroupRecord r{static_cast<uint8_t>(g < 6 ? 1 : 2), "Group " + std::to_string(g + 1), {}};
      for (uint16_t m = static_cast<uint16_t>(g + 1); m <= 99; m += 7) r.members.push_back(m);
      mfd::encodeGroup(r, t.groups.data() + g * 48, 48);
    }
    for (int s = 0; s < 32; ++s)
      mfd::encodeServer({1, 21, "Server " + std::to_string(s + 1), "192.168.0." + std::to_string(s + 1),
                         "scan", "secret", "", "/in"},
                        t.servers.data() + s * 368, 368);
    mfd::encodeEmail({"Scan", "Attached."}, t.email.data(), 256);
    for (int c : {1, 6, 8, 16}) device.setTable(c, *t.of(c));
    std::string error;
    server = std::make_unique<mfd::BookServer>(device, "127.0.63.1");
    // A server that doesn't start is only reported here; the USB function is still set up and the
    // program goes on.
    if (!server->start(error)) std::fprintf(stderr, "flows_bench: %s\n", error.c_str());
    bus = std::make_shared<usb::ScriptedBackend>();
    function = std::make_shared<mfd::BookUsbFunction>(device);
    bus->plug(mfd::makeUsbDevice(function));
    usb::setBackend(bus);
  }
  // Declared before the server and the USB function, which are both built on it, so it is
  // destroyed after them.
  mfd::BookDevice device;
  std::unique_ptr<mfd::BookServer> server;
  std::shared_ptr<usb::ScriptedBackend> bus;
  std::shared_ptr<mfd::BookUsbFunction> function;
};

// A private home with the bundle, the robot answering the windows, and the device.
struct Fixture {
  // env takes its value from home.path, so home has to stay declared before env: members are
  // initialised in the order of declaration, not in that of this list.
  Fixture() : home("bench-home"), env("HOME", home.path) {
    core::Bundle::setMain(core::Bundle::open(BOOKVANE_APP_DIR));
    bookvane::registerBookvaneClasses();
    // The import benchmark writes its CSV into this folder, and an output stream doesn't create
    // folders.
    std::filesystem::create_directories(home.file("Documents"));
  }
  // A window on the device of the URI, its book retrieved.
  std::unique_ptr<bookvane::BookWindowController> open(const std::string& uri) {
    // These two settings live outside the controller and would carry over from the window opened
    // before, so they are put back before the new one is made.
    bookvane::BookWindowController::resetFirstRetrieve();
    bookvane::setOffline(false);
    auto c = std::make_unique<bookvane::BookWindowController>(uri, "Q1");
    c->window();
    c->showWindow();
    // An empty URI skips the answer; the PC-fax import opens its window that way.
    if (!uri.empty()) answerSheet();  // "Retrieval successful"
    return c;
  }
  void answerSheet() {
    robot.answer(1);
    robot.drain();
  }
  testsupport::TempFolder home;
  testsupport::ScopedEnv env;
  testsupport::PreferencesFolder prefs;
  appkit::Robot robot;
  Device device;
};

// One fixture serves all benchmarks and is made on the first call. It is never deleted, so its
// server and folders aren't torn down during static destruction.
Fixture& fixture() {
  static Fixture* f = new Fixture;
  return *f;
}

// 0 is TCP, with the same address the server was started on; any other value is USB.
std::string uriOf(int way) { return way == 0 ? "socket://127.0.63.1" : mfd::BookDevice::usbUri(); }

void BM_RetrieveFullBook(benchmark::State& state) {
  Fixture& f = fixture();
  // Opening the window already retrieves the book once, outside the timing. The loop therefore
  // measures reloading a filled book, including the answer to the closing sheet.
  auto c = f.open(uriOf(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    c->reloadAddressBookFromDevice(nullptr);
    f.answerSheet();
  }
  state.counters["entries"] = c->addressBookManager().getEntryCountOfType(15);
  state.SetLabel(state.range(0) == 0 ? "tcp" : "usb");
}
BENCHMARK(BM_RetrieveFullBook)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SaveFullBook(benchmark::State& state) {
  Fixture& f = fixture();
  auto c = f.open(uriOf(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    state.PauseTiming();
    // Marks person 1 as changed while the clock is stopped, so each timed save starts from a book
    // with a change in it.
    c->addressBookManager().findAddressEntryByIdentifier(1, 1)->setDirty(true);
    state.ResumeTiming();
    // Zero means success; another result marks the benchmark as failed.
    if (c->saveDeviceAddressBook(false) != 0) state.SkipWithError("the save failed");
  }
  state.SetLabel(state.range(0) == 0 ? "tcp" : "usb");
}
BENCHMARK(BM_SaveFullBook)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PCFaxImport500(benchmark::State& state) {
  Fixture& f = fixture();
  auto c = f.open("");
  const std::string csv = f.home.file("Documents/pc.csv");
  {
    // The inner braces close the stream, and so flush it, before the import opens the file. The
    // first line is "Name 1,04561,Acme,".
    std::ofstream out(csv);
    for (int i = 1; i <= 500; ++i) out << "Name " << i << ",0456" << i << ",Acme,\n";
  }
  for (auto _ : state) {
    // The answers are set up before import is called. The second step waits for the file worker,
    // so the timing covers the worker's job and not just its start.
    f.robot.answerPanel(csv, 0).then("wait for the import", [&] { c->waitForFileWorker(); });
    f.robot.run([&] { c->import(); });
    f.answerSheet();
    state.PauseTiming();
    // Clean-up is untimed. Removing the PC entries makes each import start without those of the
    // last one, and clearing the undo stack keeps its actions from piling up over the iterations.
    c->addressBookManager().removeAllPCEntry();
    c->windowWillReturnUndoManager()->removeAllActions();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PCFaxImport500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
