// The data source in a separate host process: the test host loads the bundle, negotiates, scans the
// feeder's pages and writes them as PNM files, which netpbm reads back.
#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "TestSupport.h"
#include "scanner/AccessTocken.h"
#include "twain/twain.h"

using namespace scanner;

namespace {

namespace fs = std::filesystem;

std::string Build(const std::string& path) { return std::string(std::getenv("SUITE_BUILD_DIR")) + path; }
const std::string kSource = "/bundles/halvor7twn.ds/Contents/MacOS/halvor7twn.ds";

std::uint8_t ChartGrey(long x, long y, long p) {
  return static_cast<std::uint8_t>((x + 2 * y + 64 * p) % 256);
}
std::uint8_t ChartRGB(long x, long y, long p, int s) {
  if (s == 0) return static_cast<std::uint8_t>(x % 256);
  if (s == 1) return static_cast<std::uint8_t>(y % 256);
  return static_cast<std::uint8_t>((16 * (x / 256) + y / 256 + 64 * p) % 256);
}

// A page file as netpbm's plain writer spells it out: width, height and every sample.
struct Plain {
  int width = 0, height = 0;
  std::vector<int> samples;
};

std::optional<Plain> ReadWithNetpbm(const fs::path& file) {
  std::optional<std::string> text = lldtest::RunProgram({"pnmtoplainpnm", file.string()});
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  std::string magic;
  Plain p;
  int maxval = 0;
  in >> magic >> p.width >> p.height >> maxval;
  int v;
  while (in >> v) p.samples.push_back(v);
  return p;
}

// The host's two shapes: its source's own manager, or a TWAIN 2 application of our manager library
// (loaded RTLD_LOCAL), hearing of transfers by callback or by polling.
enum class Shape { OwnManager, ManagerCallback, ManagerPolling };

class HostProcess : public ::testing::TestWithParam<Shape> {
 protected:
  void SetUp() override { fs::create_directories(out); }
  void TearDown() override { fs::remove_all(out); }
  // Runs the test host (from `program`) with the simulated scanner configured by `sim`, on the
  // source library `source` (the manager finds it under the bundles' folder `folder`).
  std::optional<std::string> Run(const std::string& program, const std::string& sim,
                                 std::vector<std::string> args, const std::string& source = Build(kSource),
                                 const std::string& folder = Build("/bundles"), int* status = nullptr) {
    lldtest::ScopedEnv config("DXLLD_SIM", sim);
    std::vector<std::string> argv = {program};
    if (GetParam() == Shape::OwnManager) {
      argv.push_back(source);
    } else {
      argv.insert(argv.end(), {"--manager", Build("/lib/libtwainmanager.so"), folder});
      if (GetParam() == Shape::ManagerPolling) argv.push_back("--poll");
    }
    argv.push_back(out.string());
    argv.insert(argv.end(), args.begin(), args.end());
    if (status != nullptr) return testsupport::ProgramStdout(argv, status);
    return lldtest::RunProgram(argv);
  }
  lldtest::PreferencesFolder prefs;
  fs::path out = prefs.root() / "pages";
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Shapes, HostProcess,
                         ::testing::Values(Shape::OwnManager, Shape::ManagerCallback, Shape::ManagerPolling),
                         [](const auto& info) {
                           return std::string(info.param == Shape::OwnManager        ? "OwnManager"
                                              : info.param == Shape::ManagerCallback ? "ManagerCallback"
                                                                                     : "ManagerPolling");
                         });

TEST_P(HostProcess, ThreeFeederPagesInMemoryEqualTheChart) {
  std::optional<std::string> log =
      Run(Build("/bin/twainhost"), "adf=1;pages=3",
          {"--feeder", "--type", "gray", "--dpi", "150", "--frame", "0,0,1,0.5", "--buffer", "100"});
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("Zenta Kestrelbox 4410 (TWAIN)"), std::string::npos) << *log;
  EXPECT_NE(log->find("pages: 3, transfer-ready notices: 1"), std::string::npos) << *log;
  for (long page = 0; page < 3; ++page) {
    std::optional<Plain> p = ReadWithNetpbm(out / ("page-" + std::to_string(page + 1) + ".pnm"));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->width, 150);
    ASSERT_EQ(p->height, 75);
    ASSERT_EQ(p->samples.size(), 150u * 75);
    for (long r = 0; r < 75; ++r)
      for (long c = 0; c < 150; ++c)
        ASSERT_EQ(p->samples[static_cast<std::size_t>(r * 150 + c)], ChartGrey(2 * c, 2 * r, page)) << page;
  }
  EXPECT_FALSE(fs::exists(out / "page-4.pnm"));
}

TEST_P(HostProcess, WithoutADisplayTheWindowsEnableScansAtOnceAsOneWithoutIt) {
  // Many Linux hosts always ask for the window: without a display the source says so and scans the
  // negotiated settings at once, and its own thread is gone after the close.
  lldtest::ScopedEnv noX("DISPLAY", std::string());
  lldtest::ScopedEnv noWayland("WAYLAND_DISPLAY", std::string());
  const std::vector<std::string> settings = {"--type", "gray", "--dpi", "150", "--frame", "0,0,1,0.5"};
  std::vector<std::string> withUi = settings;
  withUi.insert(withUi.end(), {"--ui", "--once", "--wait", "30"});
  std::optional<std::string> log = Run(Build("/bin/twainhost"), "", withUi);
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("page 1: 150x75, 8 bits, 150 dpi"), std::string::npos) << *log;
  EXPECT_NE(log->find("threads after close: 1"), std::string::npos) << *log;
  std::string page = testsupport::ReadFile((out / "page-1.pnm").string());
  fs::remove(out / "page-1.pnm");
  ASSERT_TRUE(Run(Build("/bin/twainhost"), "", settings));
  EXPECT_FALSE(page.empty());
  EXPECT_TRUE(page == testsupport::ReadFile((out / "page-1.pnm").string())) << "the pages differ";
}

TEST_P(HostProcess, NativeColourAt600DpiEqualsTheChart) {
  std::optional<std::string> log =
      Run(Build("/bin/twainhost"), "", {"--native", "--type", "rgb", "--dpi", "600", "--frame", "0,0,1,0.5"});
  ASSERT_TRUE(log);
  std::optional<Plain> p = ReadWithNetpbm(out / "page-1.pnm");
  ASSERT_TRUE(p);
  ASSERT_EQ(p->width, 300);  // handed over at 300 dpi
  ASSERT_EQ(p->height, 150);
  ASSERT_EQ(p->samples.size(), 300u * 150 * 3);
  for (long r = 0; r < 150; ++r)
    for (long c = 0; c < 300; ++c)
      for (int s = 0; s < 3; ++s)
        ASSERT_EQ(p->samples[static_cast<std::size_t>(3 * (r * 300 + c) + s)], ChartRGB(2 * c, 2 * r, 0, s))
            << r << "," << c;
}

// A host inside an application bundle is recognised by its bundle identifier.
TEST_P(HostProcess, PhotoshopHostsAreToldOfEachFeederPage) {
  fs::path app = prefs.root() / "Photoshop.app";
  fs::create_directories(app / "Contents/MacOS");
  fs::copy_file(Build("/bin/twainhost"), app / "Contents/MacOS/twainhost");
  std::ofstream(app / "Contents/Info.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                                "<plist "
                                                "version=\"1.0\"><dict><key>CFBundleIdentifier</"
                                                "key><string>com.adobe.Photoshop</string></dict></plist>\n";
  // LeakSanitizer itself crashes reading the thread-local blocks of the libraries a manager loaded and
  // unloaded (the source's, listed then opened): its own fault, not a leak, so it is off for this run.
  lldtest::ScopedEnv noLeakCheck("ASAN_OPTIONS",
                                 std::string(GetParam() == Shape::OwnManager ? "" : "detect_leaks=0"));
  std::optional<std::string> log = Run((app / "Contents/MacOS/twainhost").string(), "adf=1;pages=2",
                                       {"--feeder", "--type", "bw", "--dpi", "100", "--frame", "0,0,1,1"});
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("pages: 2, transfer-ready notices: 2"), std::string::npos) << *log;
  std::optional<Plain> p = ReadWithNetpbm(out / "page-2.pnm");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->width, 100);
}

// RGB 150, grey 300 and black and white 300 dpi, native and in memory pieces (narrower than a row
// too): every image equals the chart.
TEST_P(HostProcess, EachTypeAndTransferEqualsTheChart) {
  struct Case {
    const char* type;
    int dpi;
    bool native;
    const char* buffer;
  };
  std::vector<int> bw;
  for (const Case& c :
       {Case{"rgb", 150, false, "65536"}, Case{"rgb", 150, true, ""}, Case{"rgb", 150, false, "100"},
        Case{"gray", 300, false, "65536"}, Case{"gray", 300, true, ""}, Case{"gray", 300, false, "77"},
        Case{"bw", 300, false, "65536"}, Case{"bw", 300, true, ""}, Case{"bw", 300, false, "5"}}) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.dpi) + (c.native ? " native" : " memory ") +
                 c.buffer);
    fs::remove_all(out);
    fs::create_directories(out);
    std::vector<std::string> args = {"--type",  c.type,     "--dpi", std::to_string(c.dpi),
                                     "--frame", "0,0,1,0.5"};
    if (c.native) args.push_back("--native");
    if (*c.buffer) args.insert(args.end(), {"--buffer", c.buffer});
    std::optional<std::string> log = Run(Build("/bin/twainhost"), "", args);
    ASSERT_TRUE(log);
    EXPECT_NE(log->find("pages: 1, transfer-ready notices: 1"), std::string::npos) << *log;
    std::optional<Plain> p = ReadWithNetpbm(out / "page-1.pnm");
    ASSERT_TRUE(p);
    const long w = c.dpi, h = c.dpi / 2, step = 300 / c.dpi;  // the chart is drawn at 300 dpi
    ASSERT_EQ(p->width, w);
    ASSERT_EQ(p->height, h);
    const int samples = std::string(c.type) == "rgb" ? 3 : 1;
    if (std::string(c.type) == "bw") {  // the colour library's threshold decides: all transfers agree
      std::ifstream file(out / "page-1.pnm", std::ios::binary);
      std::vector<int> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      if (bw.empty()) bw = bytes;
      ASSERT_EQ(bytes, bw);
      continue;
    }
    ASSERT_EQ(p->samples.size(), static_cast<std::size_t>(w * h * samples));
    for (long r = 0; r < h; ++r)
      for (long x = 0; x < w; ++x)
        for (int s = 0; s < samples; ++s) {
          int got = p->samples[static_cast<std::size_t>((r * w + x) * samples + s)];
          int want = samples == 3 ? ChartRGB(step * x, step * r, 0, s) : ChartGrey(step * x, step * r, 0);
          if (std::string(c.type) != "bw") {
            ASSERT_EQ(got, want) << r << "," << x;
          }
        }
  }
  EXPECT_FALSE(bw.empty());
}

// A failed enable (an empty feeder, a bundle without its driver library) leaves the source open.
TEST_P(HostProcess, AFailedEnableLeavesTheSourceOpen) {
  fs::path bundle = prefs.root() / "nodriver" / "halvor7twn.ds";
  fs::create_directories(bundle);
  fs::copy(Build("/bundles/halvor7twn.ds"), bundle, fs::copy_options::recursive);
  fs::remove(bundle / "Contents/Resources/DXLLD.dylib");
  struct Case {
    const char* name;
    const char* sim;
    std::string source, folder;
  };
  for (const Case& c : {Case{"empty feeder", "adf=1;pages=0", Build(kSource), Build("/bundles")},
                        Case{"no driver library", "", (bundle / "Contents/MacOS/halvor7twn.ds").string(),
                             bundle.parent_path().string()}}) {
    SCOPED_TRACE(c.name);
    lldtest::ScopedEnv quiet("ASAN_OPTIONS", std::string("detect_leaks=0"));  // the headless alert's leak
    int status = 0;
    std::optional<std::string> log =
        Run(Build("/bin/twainhost"), c.sim, {"--feeder"}, c.source, c.folder, &status);
    ASSERT_TRUE(log);
    EXPECT_EQ(status, 1);
    EXPECT_NE(log->find("after the failed enable a capability set answers rc 0"), std::string::npos) << *log;
  }
}

// A host that unloads the library with a scan still open leaves the device and its token free.
TEST(Unload, ClosesAnOpenDevice) {
  lldtest::PreferencesFolder prefs;
  lldtest::ScopedEnv sim("DXLLD_SIM", std::string(""));
  lldtest::Child host([] {
    void* library = dlopen(Build(kSource).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return 10;
    auto entry = reinterpret_cast<DSENTRYPROC>(dlsym(library, "DS_Entry"));
    TW_IDENTITY app{}, id{};
    app.Id = 1;
    id.Id = 2;
    TW_USERINTERFACE ui{};
    if (entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id) != TWRC_SUCCESS) return 11;
    if (entry(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS) return 12;
    std::optional<std::string> path = TockenFilePath(kDeviceAccessTockenName);
    if (!path || GetAccessTocken(*path, [] {}) != -1) return 13;  // the scan holds the token
    dlclose(library);
    int id2 = GetAccessTocken(*path, [] {});
    if (id2 < 0) return 14;
    ReleaseAccessTocken(id2);
    return 0;
  });
  EXPECT_EQ(host.wait(), 0);
}

// An application that ends (returns from main) with a page ready and the source open ends cleanly:
// the source's clean-up stops the scan while its bridges are still alive, under ASan and UBSan.
TEST(Exit, WithAPageReadyEndsCleanly) {
  lldtest::PreferencesFolder prefs;
  lldtest::ScopedEnv sim("DXLLD_SIM", std::string(""));
  std::optional<std::string> log = lldtest::RunProgram(
      {Build("/tests/twain_exit_host"), Build("/lib/libtwainmanager.so"), Build("/bundles")});
  ASSERT_TRUE(log) << "the host did not end with status 0";
  EXPECT_NE(log->find("ready"), std::string::npos);
  // The device and its token are free again.
  std::optional<std::string> path = TockenFilePath(kDeviceAccessTockenName);
  ASSERT_TRUE(path);
  int id = GetAccessTocken(*path, [] {});
  EXPECT_GE(id, 0);
  if (id >= 0) ReleaseAccessTocken(id);
}
