// The data source in a separate host process: the test host loads the bundle, negotiates, scans the
// feeder's pages and writes them as PNM files, which netpbm reads back.
#include <dlfcn.h>

#include <filesystem>
#include <fstream>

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

class HostProcess : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(out); }
  void TearDown() override { fs::remove_all(out); }
  // Runs the test host (from `program`) with the simulated scanner configured by `sim`.
  std::optional<std::string> Run(const std::string& program, const std::string& sim,
                                 std::vector<std::string> args) {
    lldtest::ScopedEnv config("DXLLD_SIM", sim);
    std::vector<std::string> argv = {program, Build(kSource), out.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return lldtest::RunProgram(argv);
  }
  lldtest::PreferencesFolder prefs;
  fs::path out = prefs.root() / "pages";
};

}  // namespace

TEST_F(HostProcess, ThreeFeederPagesInMemoryEqualTheChart) {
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

TEST_F(HostProcess, NativeColourAt600DpiEqualsTheChart) {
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
TEST_F(HostProcess, PhotoshopHostsAreToldOfEachFeederPage) {
  fs::path app = prefs.root() / "Photoshop.app";
  fs::create_directories(app / "Contents/MacOS");
  fs::copy_file(Build("/bin/twainhost"), app / "Contents/MacOS/twainhost");
  std::ofstream(app / "Contents/Info.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                                "<plist "
                                                "version=\"1.0\"><dict><key>CFBundleIdentifier</"
                                                "key><string>com.adobe.Photoshop</string></dict></plist>\n";
  std::optional<std::string> log = Run((app / "Contents/MacOS/twainhost").string(), "adf=1;pages=2",
                                       {"--feeder", "--type", "bw", "--dpi", "100", "--frame", "0,0,1,1"});
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("pages: 2, transfer-ready notices: 2"), std::string::npos) << *log;
  std::optional<Plain> p = ReadWithNetpbm(out / "page-2.pnm");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->width, 100);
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
