// The band scan through a scripted client against the simulated scanner: bands, notifications in
// order, sizes, feeder pages, cancels, failures, the token, and page files equal to the chart.
#include "halvor7ICA/BridgeRevisions.h"
#include "halvor7ICA/ScannerLLD.h"
#include "halvor7ICA/VirtualScanner.h"

#include "ScannerTestSupport.h"

#include <core/bundle.h>
#include <core/date.h>
#include <ica/ICDImageInfo.h>
#include <ica/ScriptedClient.h>
#include <imageio/ImageIO.h>
#include <testsupport/TestSupport.h>
#include "scanner/AccessTocken.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace halvor7ica {

using scanner::g_LLD;
using scanner::g_RvdCms;
using scanner::GetAccessTocken;
using scanner::ReleaseAccessTocken;

using namespace ica;

namespace {

namespace fs = std::filesystem;
using testsupport::FilesIn;
using testsupport::ReadFile;
using testsupport::TempFolder;

// A private $TMPDIR for the whole program, set before the module first asks for it.
std::string g_tmpdir;
// The registration runs while the program's statics are initialised, before any test starts. The
// framework owns the environment object; this pointer only gives the call a place to run.
const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::TmpdirEnvironment("ica-band-test", &g_tmpdir));

// The simulated scanner's chart at 300 dpi: RGB (x, y, 16 (x / 256) + y / 256 + 64 page), grey
// x + 2y + 64 page, all modulo 256, in pixels of the page from the bed's corner.
std::uint8_t ChartRGB(long x, long y, long page, int component) {
  switch (component) {
    case 0:
      return std::uint8_t(x % 256);
    case 1:
      return std::uint8_t(y % 256);
    default:
      // The third component tells apart places where the first two repeat. At x 300, y 700 on page
      // 1 the values are 44, 188 and 16 + 2 + 64 = 82, so a shift by exactly 256 pixels, or a page
      // taken for another, still shows.
      return std::uint8_t((16 * (x / 256) + y / 256 + 64 * page) % 256);
  }
}
// A row weighs twice as much as a column, so swapped axes are noticed: (1, 0) gives 1 and (0, 1)
// gives 2.
std::uint8_t ChartGrey(long x, long y, long page) { return std::uint8_t((x + 2 * y + 64 * page) % 256); }

// The module's callbacks as the scan needs them: open, parameters, start, close.
std::map<const ScannerObjectInfo*, std::unique_ptr<VirtualScanner>> g_scanners;
// The map owns each scanner and the device info holds only a plain pointer to it. That pointer
// stays good after the move into the map, because the object itself does not move, and it ends
// when scannerCloseDevice erases the entry. Closing an info that is not in the map gives paramErr.
void InstallCallbacks() {
  gICDScannerCallbackFunctions = {};
  gICDScannerCallbackFunctions.scannerOpenUSBDevice = [](std::uint32_t location, ScannerObjectInfo* info) {
    std::unique_ptr<VirtualScanner> scanner = VirtualScanner::initWithLocationID(location);
    if (!scanner) return paramErr;
    scanner->deviceObjectInfo = info;
    info->privateData = scanner.get();
    g_scanners[info] = std::move(scanner);
    return noErr;
  };
  gICDScannerCallbackFunctions.scannerCloseDevice = [](ScannerObjectInfo* info) {
    return g_scanners.erase(info) ? noErr : paramErr;
  };
  gICDScannerCallbackFunctions.scannerSetParameters = [](const ScannerObjectInfo* info,
                                                         ICD_ScannerSetParametersPB* block) {
    VirtualScanner* s = ScannerOf(info);
    return s ? s->setSelectedFunctionalUnitParams(block) : paramErr;
  };
  gICDScannerCallbackFunctions.scannerStart = [](const ScannerObjectInfo* info, ICD_ScannerStartPB* block) {
    VirtualScanner* s = ScannerOf(info);
    return s ? s->startScanningWithParams(block) : paramErr;
  };
}

// What a client asks for: area, mode, resolution, how progress is reported and where pages go.
struct Request {
  // Width and height are pixels at the scan resolution, while the offsets are pixels at the native
  // one. A width below 2 or a height of 0 makes the scan fall back to its default area.
  double width = 0, height = 0, offsetX = 0, offsetY = 0;
  int pixelType = 2;
  double resolution = 300;
  bool feeder = false;
  // This text is itself the settings key that Scan sets to true, so it must be spelled exactly as
  // the client would send it.
  const char* progress = "progressNotificationNoData";  // or WithData, WithScanData, "" for none
  std::uint32_t bandSize = 524288;
  std::string folder;  // empty: the temporary folder
  std::string format = std::string(imageio::kUTTypePNG);
  std::string extension = "png";
  std::optional<core::Dict> metadata;
};

// Runs whole scans from the client's side: Scan sends a Request as parameters, starts the device
// and leaves the notifications in m_client, where Kinds, OfType and Progress read them. The scan's
// hooks are lambdas on the fixture, so a test steers the button state through a member and reads
// announced pages from another, while the token is a real one on a file of the test's own. The
// notification list grows over all scans of a test, so tests with several cases note a count
// before each scan.
class BandScan : public ::testing::Test {
 protected:
  // The two function tables are filled once for the whole suite, from the folder named by
  // DXLLD_LIBRARY_DIR. If that folder cannot be opened or a table cannot be bound, the suite stops
  // here.
  static void SetUpTestSuite() {
    std::shared_ptr<core::Bundle> libraries = core::Bundle::open(std::getenv("DXLLD_LIBRARY_DIR"));
    ASSERT_TRUE(libraries && icabridge::InitInterface(g_LLD, libraries.get()) &&
                icabridge::InitDllInterface(g_RvdCms, libraries.get()));
  }

  void SetUp() override {
    ::unsetenv("DXLLD_SIM");
    const char* source = std::getenv("SUITE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    // The temporary folder poses as the main bundle, with its Contents linked to the source
    // resources, so bundle lookups work without an installed module.
    fs::create_symlink(fs::path(source) / "resources/halvor7ICA", m_root / "Contents");
    core::Bundle::setMain(core::Bundle::open(m_root.string()));
    m_tokenFile = (m_root / "QV 4410").string();
    // The file must exist before a token is asked for: the key of its semaphore set comes from
    // ftok, which fails on a missing path.
    std::ofstream(m_tokenFile).put('\n');

    g_pScannerLLD = std::make_unique<ScannerLLD>();
    g_pScannerLLD->m_timeFilePath = (m_root / "ICAOldTime.dat").string();
    g_pScannerLLD->m_now = [this] { return m_now; };
    // Sleeping only moves the fixture's clock forward, so waits between scans pass at once.
    g_pScannerLLD->m_sleep = [this](double s) { m_now += s; };

    g_scanModule.buttonPressPending = [this] { return m_buttonPending; };
    g_scanModule.takeDeviceOpenToken = [this] {
      // The handle is kept because the release hook needs it later; -1 means that no token was
      // obtained, and the scan is then refused.
      m_token = GetAccessTocken(m_tokenFile, [] {});
      return m_token != -1;
    };
    g_scanModule.releaseDeviceOpenToken = [this] {
      ReleaseAccessTocken(m_token);
      m_token = -1;
    };
    // Stands in for the module's own announcement: it asks for a real object but records path and
    // size instead of storing an image. A returned object makes the scan send an object-added
    // notification; 0 suppresses it.
    g_scanModule.announceScannedImage = [this](VirtualScanner& s, const std::string& path, std::uint32_t w,
                                               std::uint32_t h) {
      ICAObject object = 0;
      if (ICDScannerNewObjectInfoCreated(s.deviceObjectInfo, 0, &object) != noErr) return ICAObject(0);
      m_announced.push_back({path, w, h});
      return object;
    };
    InstallCallbacks();
    // The callbacks have to be in place first, since opening the device creates the scanner
    // through scannerOpenUSBDevice.
    ASSERT_EQ(m_client.openUSB(0x14100000, &m_device), noErr);
  }

  void TearDown() override {
    // Done for every test, so a test on virtual time that stops early at a failed assertion does
    // not hand that clock on to the next one.
    core::Clock::useRealTime();
    m_client.close(m_device);
    // The hooks capture this fixture, so they must be gone before it is destroyed.
    g_scanModule = {};
    g_pScannerLLD.reset();
    core::Bundle::setMain(nullptr);
    ::unsetenv("DXLLD_SIM");
    // The token's set outlives its holders; a later file on the same inode must not find it.
    if (const int set = ::semget(::ftok(m_tokenFile.c_str(), 'a'), 0, 0); set != -1)
      ::semctl(set, 0, IPC_RMID);
    // All tests share this folder, and many of them expect it to be empty or to hold exactly one
    // file. Anything left behind would fail a later test.
    for (const std::string& name : FilesIn(g_tmpdir)) fs::remove_all(fs::path(g_tmpdir) / name);
  }

  VirtualScanner& scanner() { return *ScannerOf(m_device); }
  // A feeder loaded with sheets: a configuration text not seen before starts a fresh simulation.
  void FreshFeeder(int sheets) {
    static int loads = 0;
    // The log name is what makes each configuration text new: two loads of 2 sheets differ only in
    // driver-1.log and driver-2.log. The counter is static, so it does not restart with each
    // fixture.
    const std::string log = (m_root / ("driver-" + std::to_string(++loads) + ".log")).string();
    ::setenv("DXLLD_SIM", ("adf=1;pages=" + std::to_string(sheets) + ";log=" + log).c_str(), 1);
  }
  // Gives the live settings of the open scanner, so a change applies directly and stays for later
  // scans of the same test. The key must exist, because the lookup is dereferenced unchecked.
  core::Dict& unit(const char* key) { return *scanner().functionalUnitSettings.find(key)->dict(); }
  // The notifications since `before`, as kinds.
  std::vector<std::string> KindsSince(std::size_t before) const {
    // Kinds yields one entry for each notification, so a count of notifications taken earlier is
    // also the position where the new kinds begin.
    std::vector<std::string> kinds = Kinds();
    kinds.erase(kinds.begin(), kinds.begin() + long(before));
    return kinds;
  }

  // Sends the settings as a client does and then starts the scan. A feeder request first selects
  // the feeder in a call of its own. A flatbed request sends no selection at all, so a test that
  // uses both must scan from the flatbed first. The result is that of the start call; a refused or
  // cancelled scan also returns noErr when its cancel notification was sent, so tests must look at
  // the notifications.
  ICAError Scan(const Request& r) {
    core::Dict area;
    if (r.feeder) {
      core::Dict select;
      select.set("selectedFunctionalUnitType", 3);
      core::Dict d;
      d.set("userScanArea", select);
      EXPECT_EQ(m_client.setParameters(m_device, &d), noErr);
    }
    area.set("ICAP_PIXELTYPE", OneValue(r.pixelType));
    area.set("ICAP_XRESOLUTION", OneValue(r.resolution));
    area.set("ICAP_YRESOLUTION", OneValue(r.resolution));
    // An empty text sets no progress key at all, instead of a key with an empty name.
    if (*r.progress) area.set(r.progress, true);
    area.set("progressNotificationWithScanDataMaxBandSize", static_cast<std::int64_t>(r.bandSize));
    area.set("width", r.width);
    area.set("height", r.height);
    area.set("offsetX", r.offsetX);
    area.set("offsetY", r.offsetY);
    area.set("document name", "scan");
    if (!r.folder.empty()) area.set("document folder", r.folder);
    area.set("document format", r.format);
    area.set("document extension", r.extension);
    if (r.metadata) area.set("metadata", *r.metadata);
    core::Dict d;
    d.set("userScanArea", area);
    EXPECT_EQ(m_client.setParameters(m_device, &d), noErr);
    m_now += 100;  // well past the spacing of scans
    return m_client.start(m_device);
  }

  // Each notification as its type, with the sub-type of status notifications.
  std::vector<std::string> Kinds() const {
    std::vector<std::string> kinds;
    for (const core::Dict& n : m_client.notifications()) {
      std::string kind = Text(n, kICANotificationTypeKey);
      if (n.contains(kICANotificationSubTypeKey)) kind += "/" + Text(n, kICANotificationSubTypeKey);
      kinds.push_back(kind);
    }
    return kinds;
  }
  // The notifications of one type, oldest first.
  std::vector<core::Dict> OfType(std::string_view type) const {
    std::vector<core::Dict> out;
    for (const core::Dict& n : m_client.notifications())
      if (Text(n, kICANotificationTypeKey) == type) out.push_back(n);
    return out;
  }
  std::vector<core::Dict> Progress() const { return OfType(kICANotificationTypeScanProgressStatus); }

  struct Announced {
    std::string path;
    std::uint32_t width, height;
  };

  ica::ScriptedClient m_client;
  ScannerObjectInfo* m_device = nullptr;
  TempFolder m_folder{"ica-band-bundle"};
  // Initialised from m_folder, which therefore has to be declared above it. Members are destroyed
  // in reverse order, so the folder also outlives the path.
  fs::path m_root = m_folder.path;
  std::string m_tokenFile;
  int m_token = -1;
  bool m_buttonPending = false;
  double m_now = 1e6;
  std::vector<Announced> m_announced;
};

// These names are spelled as Kinds spells them, with a slash between type and sub-type, so that a
// whole notification sequence can be compared as one list.
const std::string kWarmUpStarted = std::string(kICANotificationTypeDeviceStatusInfo) + "/" +
                                   std::string(kICANotificationSubTypeWarmUpStarted);
const std::string kWarmUpDone =
    std::string(kICANotificationTypeDeviceStatusInfo) + "/" + std::string(kICANotificationSubTypeWarmUpDone);
const std::string kProgress(kICANotificationTypeScanProgressStatus);
const std::string kPageDone(kICANotificationTypeScannerPageDone);
const std::string kScanDone(kICANotificationTypeScannerScanDone);
const std::string kCancelled(kICANotificationTypeTransactionCanceled);
const std::string kAdded(kICANotificationTypeObjectAdded);
std::string ErrorKind(std::string_view key) {
  return std::string(kICANotificationTypeDeviceStatusError) + "/" + std::string(key);
}

TEST_F(BandScan, AFlatbedPageInBandsBetweenWarmUpAndPageDoneIntoAPageFileEqualToTheChart) {
  Request r;
  r.width = 1000;
  r.height = 3300;
  ASSERT_EQ(Scan(r), noErr);

  // An RGB row takes 4 bytes a pixel in the band's bitmap, so 1000 pixels make 4000 bytes and the
  // default limit of 524288 holds 131 rows. 3300 rows are 25 bands of 131 and a last one of 25,
  // which gives 26 progress notifications.
  std::vector<std::string> expected = {kWarmUpStarted, kWarmUpDone};
  expected.insert(expected.end(), 26, kProgress);
  expected.insert(expected.end(), {kPageDone, kAdded, kScanDone});
  EXPECT_EQ(Kinds(), expected);
  const std::vector<core::Dict> progress = Progress();
  ASSERT_EQ(progress.size(), 26u);
  for (std::size_t i = 0; i < progress.size(); ++i) {
    EXPECT_EQ(Number(progress[i], kICANotificationImageNumberOfRowsKey), i < 25 ? 131 : 25) << "band " << i;
    EXPECT_EQ(Number(progress[i], kICANotificationImageStartRowKey), std::int64_t(131 * i));
    // The reported row is the packed one of 3 bytes a pixel, not the 4000 bytes that set the band
    // height.
    EXPECT_EQ(Number(progress[i], kICANotificationImageBytesPerRowKey), 3000);
    EXPECT_FALSE(progress[i].contains(kICANotificationImageDataKey));
  }

  // Without a folder the page lies in the temporary folder, named by the device object, alone.
  ASSERT_EQ(m_announced.size(), 1u);
  char name[32];
  std::snprintf(name, sizeof name, "%08x_scan.png", unsigned(m_device->icaObject));
  EXPECT_EQ(m_announced[0].path, g_tmpdir + "/" + name);
  EXPECT_EQ(FilesIn(g_tmpdir), std::vector<std::string>{name});
  // Two warm-up notifications and 26 bands come first, so page done is at position 28.
  const core::Dict& pageDone = m_client.notifications()[28];
  EXPECT_EQ(Text(pageDone, kICANotificationScannerDocumentNameKey), m_announced[0].path);

  std::unique_ptr<imageio::ImageSource> source = imageio::ImageSource::createWithURL(m_announced[0].path);
  ASSERT_TRUE(source);
  imageio::ImageRef image = source->createImageAtIndex(0);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width(), 1000u);
  ASSERT_EQ(image->height(), 3300u);
  ASSERT_EQ(image->bitsPerPixel(), 24u);
  imageio::RowReader rows(*image);
  // Differences are counted and checked once: one assertion for each of the 9.9 million samples
  // could bury the log under a single shifted row.
  long mismatches = 0;
  for (long y = 0; y < 3300; ++y) {
    const std::uint8_t* row = rows.next();
    ASSERT_NE(row, nullptr);
    for (long x = 0; x < 1000; ++x)
      for (int k = 0; k < 3; ++k) mismatches += row[3 * x + k] != ChartRGB(x, y, 0, k);
  }
  EXPECT_EQ(mismatches, 0);

  // The token was given back: the next taker gets it at once.
  int again = GetAccessTocken(m_tokenFile, [] {});
  EXPECT_NE(again, -1);
  ReleaseAccessTocken(again);
}

TEST_F(BandScan, ScanDataBandsCarryTheirRowsAndAreSizedByTheLimit) {
  struct Case {
    int pixelType;
    double width, height;
    std::uint32_t bandSize;
    std::vector<std::int64_t> rows;
  };
  const Case cases[] = {
      {1, 300, 10, 1200, {4, 4, 2}},  // grey rows of 300 bytes
      {2, 300, 3, 1199, {1, 1, 1}},   // a limit below one bitmap row (1200 bytes) gives rows one by one
      {1, 300, 7, 0x7fffffff, {7}},   // a limit beyond the page gives one band of the page
      {0, 300, 3, 600, {2, 1}},       // black and white: one byte a pixel
  };
  for (const Case& c : cases) {
    // Progress returns the bands of all cases so far. Those counted here are cut off below, so
    // that each case is compared with its own bands only.
    const std::size_t before = Progress().size();
    Request r;
    r.pixelType = c.pixelType;
    r.width = c.width;
    r.height = c.height;
    r.bandSize = c.bandSize;
    r.progress = "progressNotificationWithScanData";
    ASSERT_EQ(Scan(r), noErr);
    std::vector<core::Dict> progress = Progress();
    progress.erase(progress.begin(), progress.begin() + long(before));
    std::vector<std::int64_t> rows;
    const std::int64_t components = c.pixelType == 2 ? 3 : 1;
    for (const core::Dict& n : progress) {
      rows.push_back(Number(n, kICANotificationImageNumberOfRowsKey));
      EXPECT_EQ(Number(n, kICANotificationImageBitsPerPixelKey), 8 * components);
      EXPECT_EQ(Number(n, kICANotificationImageNumberOfComponentsKey), components);
      EXPECT_EQ(Number(n, kICANotificationImagePixelDataTypeKey), c.pixelType == 2 ? 2 : 1);
      const core::Value* data = n.find(kICANotificationImageDataKey);
      ASSERT_TRUE(data && data->data());
      const std::int64_t first = Number(n, kICANotificationImageStartRowKey), count = rows.back();
      // The data holds packed rows without the fourth byte: one RGB row of 300 pixels is 900
      // bytes, although its bitmap row of 1200 decided the band height.
      ASSERT_EQ(std::int64_t(data->data()->size()), count * components * 300);
      for (std::int64_t y = 0; y < count; ++y)
        for (long x = 0; x < 300; ++x) {
          const std::size_t at = std::size_t((y * 300 + x) * components);
          if (c.pixelType == 2) {
            // The second component follows y alone, so it shows that the band's rows really begin
            // at the start row it reports.
            ASSERT_EQ((*data->data())[at + 1], ChartRGB(x, first + y, 0, 1)) << x << "," << first + y;
          } else if (c.pixelType == 1) {
            ASSERT_EQ((*data->data())[at], ChartGrey(x, first + y, 0)) << x << "," << first + y;
          } else {
            const std::uint8_t v = (*data->data())[at];
            // The chart has no formula for black and white, so only the two permitted values are
            // checked.
            ASSERT_TRUE(v == 0 || v == 255);
          }
        }
    }
    EXPECT_EQ(rows, c.rows) << "pixel type " << c.pixelType << ", limit " << c.bandSize;
  }
  EXPECT_TRUE(FilesIn(g_tmpdir).empty());  // no raw file without raw-file mode
}

// The refused cases each break one rule: 30001 exceeds the longest side, 30000 x 7267 is
// 218,010,000 pixels and above the limit, and a height of -3 is neither 0, which would bring the
// default area, nor at least 1. 30000 x 7266 is 217,980,000 and passes. The error tells how far a
// scan got: a refusal reports the scan's own failure, while the accepted size reaches startScan
// and reports the device's code.
TEST_F(BandScan, RefusedSizesNeverReachTheScanner) {
  struct Case {
    double w, h;
    std::string first;  // the first notification
  };
  // An accepted size goes on to the scanner, which is unplugged here: its kept code (not found).
  const Case cases[] = {{30001, 100, ErrorKind(kICAErrStrScanErr)},
                        {30000, 7267, ErrorKind(kICAErrStrScanErr)},
                        {100, -3, ErrorKind(kICAErrStrScanErr)},
                        {30000, 7266, ErrorKind("kICAErrStrAccessDeniedErr")}};
  ::setenv("DXLLD_SIM", "usb=0", 1);
  for (const Case& c : cases) {
    const std::size_t before = m_client.notifications().size();
    Request r;
    r.width = c.w;
    r.height = c.h;
    EXPECT_EQ(Scan(r), noErr);  // the result of the transaction-cancelled notification
    std::vector<std::string> kinds = Kinds();
    kinds.erase(kinds.begin(), kinds.begin() + long(before));
    EXPECT_EQ(kinds, (std::vector<std::string>{c.first, kCancelled})) << c.w << " x " << c.h;
  }
}

TEST_F(BandScan, NoAreaOrAWidthOfOneScansTheDefaultArea) {
  for (double width : {0.0, 1.0}) {
    const std::size_t before = Progress().size();
    Request r;
    r.width = width;
    r.height = 500;
    r.pixelType = 1;
    r.progress = "progressNotificationWithData";
    // Must be queued before the scan starts, because the scan runs to its end inside Scan and
    // takes the reply while it waits on the first band.
    m_client.queueReply(userCanceledErr);  // one band is enough to see its size
    EXPECT_EQ(Scan(r), noErr);             // the result of the transaction-cancelled notification
    std::vector<core::Dict> progress = Progress();
    ASSERT_EQ(progress.size(), before + 1);
    // 8.49 and 11 inches at 300 dpi give 2547 x 3300. The requested height of 500 is dropped as
    // well, since a width below 2 replaces both sides.
    EXPECT_EQ(Number(progress.back(), kICANotificationImageWidthKey), 2547);
    EXPECT_EQ(Number(progress.back(), kICANotificationImageHeightKey), 3300);
  }
}

TEST_F(BandScan, ACancelOnTheFirstBandOfATwoPageFeederScanLeavesNothing) {
  struct Case {
    bool folder;
    std::string format, extension;
  };
  // The first case has a document folder and a format that needs converting, so only the raw cache
  // would lie in the temporary folder. In the second the raw document itself belongs there. Both
  // places must be empty after the cancel.
  const Case cases[] = {{true, std::string(imageio::kUTTypePNG), "png"},
                        {false, std::string(kICUTTypeRaw), "ica"}};
  for (const Case& c : cases) {
    FreshFeeder(2);
    const TempFolder docs("ica-band-docs");
    const std::string& folder = docs.path;
    const std::size_t before = m_client.notifications().size();
    Request r;
    r.feeder = true;
    r.width = 600;
    r.height = 700;
    // 240000 bytes hold 100 rows, so the page has seven bands and the cancel comes with six still
    // unread.
    r.bandSize = 600 * 4 * 100;
    r.folder = c.folder ? folder : "";
    r.format = c.format;
    r.extension = c.extension;
    m_client.queueReply(userCanceledErr);
    EXPECT_EQ(Scan(r), noErr);  // the result of the transaction-cancelled notification
    std::vector<std::string> kinds = Kinds();
    kinds.erase(kinds.begin(), kinds.begin() + long(before));
    // A single warm-up pair shows that the second sheet is never started. The cancelled
    // notification comes last, after page done and scan done.
    EXPECT_EQ(kinds, (std::vector<std::string>{kWarmUpStarted, kWarmUpDone, kProgress, kPageDone, kScanDone,
                                               kCancelled}))
        << c.format;
    EXPECT_TRUE(FilesIn(folder).empty()) << c.format;
    EXPECT_TRUE(FilesIn(g_tmpdir).empty()) << c.format;  // no cache, no raw document
    EXPECT_TRUE(m_announced.empty());
    // The page's file is gone, so page done names none.
    const std::vector<core::Dict> pageDone = OfType(kICANotificationTypeScannerPageDone);
    ASSERT_FALSE(pageDone.empty());
    EXPECT_FALSE(pageDone.back().contains(kICANotificationScannerDocumentNameKey)) << c.format;
  }
}

TEST_F(BandScan, ACancelOnTheLastBandLeavesNoFileAndPageDoneNamesNone) {
  const TempFolder docs("ica-band-docs");
  Request r;
  r.width = 600;
  r.height = 250;
  r.bandSize = 600 * 4 * 100;  // bands of 100, 100 and 50 rows
  r.folder = docs.path;
  // Only progress notifications wait for a reply, so the three replies fall on the three bands in
  // order and the cancel meets the 50-row band. By then all rows have been read and the raw file
  // is closed, yet the page must not be saved.
  m_client.queueReply(noErr);
  m_client.queueReply(noErr);
  m_client.queueReply(userCanceledErr);
  EXPECT_EQ(Scan(r), noErr);
  EXPECT_EQ(Kinds(), (std::vector<std::string>{kWarmUpStarted, kWarmUpDone, kProgress, kProgress, kProgress,
                                               kPageDone, kScanDone, kCancelled}));
  const std::vector<core::Dict> pageDone = OfType(kICANotificationTypeScannerPageDone);
  ASSERT_EQ(pageDone.size(), 1u);
  EXPECT_FALSE(pageDone[0].contains(kICANotificationScannerDocumentNameKey));
  EXPECT_TRUE(FilesIn(docs.path).empty());
  EXPECT_TRUE(FilesIn(g_tmpdir).empty());
}

TEST_F(BandScan, EachPageWarmsUpFor163840MicrosecondsOfTheClock) {
  // On virtual time the warm-up is a step of the clock: the test never waits for it.
  core::Clock::useVirtualTime(core::Date{5000});
  struct Case {
    int sheets;  // 0: the flatbed
    double warmUp;
  };
  // The flatbed comes first because Scan never switches back from the feeder. Two sheets warm up
  // twice, which makes 0.32768 seconds.
  const Case cases[] = {{0, 0.16384}, {2, 2 * 0.16384}};
  for (const Case& c : cases) {
    Request r;
    r.width = 100;
    r.height = 10;
    if (c.sheets) {
      FreshFeeder(c.sheets);
      r.feeder = true;
    }
    const double before = core::Clock::monotonic();
    EXPECT_EQ(Scan(r), noErr);
    // This clock is not m_now, so the 100 seconds that Scan adds between scans do not enter the
    // difference.
    EXPECT_NEAR(core::Clock::monotonic() - before, c.warmUp, 1e-9) << c.sheets << " sheets";
  }
  for (const Announced& a : m_announced) fs::remove(a.path);
}

// (The simulated feeder scans one side only, as the feeder unit's duplex capability says.)
TEST_F(BandScan, FeederPagesAreCentredInTheFeederAndEachIsItsOwnFile) {
  struct Case {
    double width;
    long firstX, lastX;  // the chart's x of the page's first and last pixel
  };
  // 2,000 pixels start 275 right of the bed's edge; 2,600 are wider than the feeder and start at it.
  const Case cases[] = {{2000, 275, 275 + 1999}, {2600, 0, 2549}};
  for (const Case& c : cases) {
    FreshFeeder(2);
    // The list grows with each announced page, so it is emptied to let positions 0 and 1 mean this
    // case's two sheets.
    m_announced.clear();
    Request r;
    r.feeder = true;
    r.width = c.width;
    r.height = 40;
    r.format = std::string(kICUTTypeRaw);
    r.extension = "ica";
    core::Dict metadata;
    metadata.set("Orientation", 3);
    r.metadata = metadata;
    ASSERT_EQ(Scan(r), noErr);
    ASSERT_EQ(m_announced.size(), 2u) << ::testing::PrintToString(Kinds());
    for (std::size_t page = 0; page < 2; ++page) {
      const std::string raw = ReadFile(m_announced[page].path);
      const std::size_t rowBytes = 3 * std::size_t(c.width);
      ASSERT_EQ(raw.size(), kRawImageHeaderSize + 40 * rowBytes);
      std::optional<RawImageHeader> h =
          DecodeRawImageHeader(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
      ASSERT_TRUE(h);
      // The pages are one-sided, so no orientation is swapped in for a back side and both files
      // carry the client's value.
      EXPECT_EQ(h->orientation, 3u);
      const auto* row = reinterpret_cast<const std::uint8_t*>(raw.data()) + kRawImageHeaderSize;
      EXPECT_EQ(row[0], ChartRGB(c.firstX, 0, long(page), 0)) << c.width;
      EXPECT_EQ(row[rowBytes - 3], ChartRGB(c.lastX, 0, long(page), 0)) << c.width;
      // The page number enters only the third component: at x 275 it is 16 on the first sheet and
      // 16 + 64 = 80 on the second. Without this check the same sheet stored twice would pass.
      EXPECT_EQ(row[2], ChartRGB(c.firstX, 0, long(page), 2)) << "page " << page;
    }
    // Both files must exist at the same time, so the second page may not reuse the first one's
    // name.
    EXPECT_NE(m_announced[0].path, m_announced[1].path);
    for (const Announced& a : m_announced) fs::remove(a.path);
  }
}

TEST_F(BandScan, WithoutTheTokenOrWhileAButtonPressWaitsNothingIsScanned) {
  const int other = GetAccessTocken(m_tokenFile, [] {});
  ASSERT_NE(other, -1);
  Request r;
  r.width = 100;
  r.height = 10;
  std::size_t before = m_client.notifications().size();
  EXPECT_EQ(Scan(r), noErr);  // the result of the transaction-cancelled notification
  EXPECT_EQ(KindsSince(before), (std::vector<std::string>{ErrorKind(kICAErrStrScannerBusyErr), kCancelled}));
  // Given back before the second half, so that the waiting button press is the only thing left to
  // stop the scan. That check comes before the token is asked for and reports no busy error.
  ReleaseAccessTocken(other);

  m_buttonPending = true;
  before = m_client.notifications().size();
  EXPECT_EQ(Scan(r), noErr);  // the result of the transaction-cancelled notification
  EXPECT_EQ(KindsSince(before), std::vector<std::string>{kCancelled});
  EXPECT_TRUE(FilesIn(g_tmpdir).empty());
}

TEST_F(BandScan, SettingsWithoutAColourSpaceAreRefusedBeforeTheScanner) {
  struct Case {
    const char* key;
    double value;
  };
  const Case cases[] = {{"ICAP_BITDEPTH", 16}, {"ICAP_PIXELTYPE", 5}, {"ICAP_PIXELTYPE", 3}};
  for (const Case& c : cases) {
    // Both settings go back to accepted values before one is spoiled, so each case fails for its
    // own reason and not for the one before it.
    unit("0").set("ICAP_BITDEPTH", OneValue(8));
    unit("0").set("ICAP_PIXELTYPE", OneValue(2));
    unit("0").set(c.key, OneValue(c.value));
    const std::size_t before = m_client.notifications().size();
    Request r;
    r.width = 100;
    r.height = 10;
    // Scan always sends a pixel type, which would replace the one just set in the unit, so the
    // request has to repeat it. It sends no bit depth; that value comes from the unit alone.
    r.pixelType = std::string(c.key) == "ICAP_PIXELTYPE" ? int(c.value) : 2;
    EXPECT_EQ(Scan(r), noErr);  // the result of the transaction-cancelled notification
    EXPECT_EQ(KindsSince(before), (std::vector<std::string>{ErrorKind(kICAErrStrScanErr), kCancelled}))
        << c.key;
  }
  EXPECT_TRUE(FilesIn(g_tmpdir).empty());
}

TEST_F(BandScan, ABandTheScannerCannotReadEndsTheScanWithoutPageDoneOrFiles) {
  ::setenv("DXLLD_SIM", "failline=150", 1);
  const TempFolder docs("ica-band-docs");
  const std::string& folder = docs.path;
  Request r;
  r.width = 1000;
  r.height = 300;
  r.folder = folder;
  ASSERT_EQ(Scan(r), noErr);  // the result of the transaction-cancelled notification
  const std::vector<std::string> kinds = Kinds();
  ASSERT_EQ(kinds.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(kinds.begin(), kinds.begin() + 3),
            (std::vector<std::string>{kWarmUpStarted, kWarmUpDone, kProgress}));
  // Only the type is compared, because the sub-type depends on the error code the driver kept.
  EXPECT_EQ(kinds[3].rfind(std::string(kICANotificationTypeDeviceStatusError) + "/", 0), 0u) << kinds[3];
  EXPECT_EQ(kinds[4], kCancelled);
  EXPECT_TRUE(FilesIn(folder).empty());
  EXPECT_TRUE(FilesIn(g_tmpdir).empty());
}

TEST_F(BandScan, APageFileThatCannotBeWrittenIsReportedBeforePageDone) {
  const TempFolder docs("ica-band-docs");
  const std::string& folder = docs.path;
  Request r;
  r.width = 200;
  r.height = 20;
  r.folder = folder;
  r.format = "public.no-such-image-type";  // no destination can be made for it
  r.extension = "xyz";
  ASSERT_EQ(Scan(r), noErr);
  // All 20 rows fit in one band, and its raw data is written without trouble; the failure comes
  // when the page is saved in its final format. Unlike a failed read it does not cancel the scan,
  // so page done and scan done still follow.
  EXPECT_EQ(Kinds(), (std::vector<std::string>{kWarmUpStarted, kWarmUpDone, kProgress,
                                               ErrorKind(kICAErrStrScanErr), kPageDone, kScanDone}));
  const std::vector<core::Dict> pageDone = OfType(kICANotificationTypeScannerPageDone);
  ASSERT_EQ(pageDone.size(), 1u);
  EXPECT_FALSE(pageDone[0].contains(kICANotificationScannerDocumentNameKey));  // done, but without a file
  EXPECT_TRUE(FilesIn(folder).empty());
  EXPECT_TRUE(FilesIn(g_tmpdir).empty());
  EXPECT_TRUE(m_announced.empty());
}

TEST_F(BandScan, PageFilesOfEveryLosslessTypeAndTheRawDocumentEqualTheChart) {
  struct Case {
    std::string format, extension;
    int pixelType;
  };
  const Case cases[] = {{std::string(imageio::kUTTypeTIFF), "tiff", 2},
                        {std::string(imageio::kUTTypeBMP), "bmp", 2},
                        {std::string(imageio::kUTTypePNG), "png", 1},
                        {std::string(kICUTTypeRaw), "ica", 2},
                        {std::string(kICUTTypeRaw), "ica", 1}};
  // An RGB row has 999 bytes, which is no multiple of four, so padding bytes, such as those BMP
  // adds to each row, would show up as shifted pixels. The offset of 80 native pixels at 600 dpi
  // becomes 40 at 300 dpi, which is x0.
  const long w = 333, h = 257, x0 = 40, y0 = 30;  // odd sizes, bands of 100 rows, off the corner
  for (const Case& c : cases) {
    const TempFolder docs("ica-band-docs");
    const std::string& folder = docs.path;
    Request r;
    r.width = double(w);
    r.height = double(h);
    r.offsetX = 2.0 * x0;  // offsets come at the native 600 dpi
    r.offsetY = 2.0 * y0;
    r.pixelType = c.pixelType;
    // The limit counts bitmap bytes, so RGB needs 4 a pixel for the same 100 rows that grey gets
    // with 1. The page then splits into 100, 100 and 57 rows, and the comparison crosses two band
    // borders.
    r.bandSize = std::uint32_t(w * (c.pixelType == 2 ? 4 : 1) * 100);
    r.folder = folder;
    r.format = c.format;
    r.extension = c.extension;
    ASSERT_EQ(Scan(r), noErr) << c.format;
    const std::string path = folder + "/scan." + c.extension;
    // The document must be alone in its folder: the raw file the bands were collected in may not
    // stay beside it.
    ASSERT_EQ(FilesIn(folder), std::vector<std::string>{"scan." + c.extension}) << c.format;
    const std::size_t components = c.pixelType == 2 ? 3 : 1;
    std::vector<std::uint8_t> pixels;
    if (c.format == kICUTTypeRaw) {
      const std::string raw = ReadFile(path);
      std::optional<RawImageHeader> header =
          DecodeRawImageHeader(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
      ASSERT_TRUE(header);
      EXPECT_EQ(header->width, std::uint32_t(w));
      EXPECT_EQ(header->height, std::uint32_t(h));
      EXPECT_EQ(header->numberOfComponents, components);
      EXPECT_EQ(header->resolution, 300u);
      pixels.assign(raw.begin() + kRawImageHeaderSize, raw.end());
    } else {
      std::unique_ptr<imageio::ImageSource> source = imageio::ImageSource::createWithURL(path);
      ASSERT_TRUE(source) << c.format;
      imageio::ImageRef image = source->createImageAtIndex(0);
      ASSERT_TRUE(image);
      ASSERT_EQ(image->width(), std::size_t(w));
      ASSERT_EQ(image->bitsPerPixel(), 8 * components) << c.format;
      imageio::RowReader rows(*image);
      while (const std::uint8_t* row = rows.next()) pixels.insert(pixels.end(), row, row + components * w);
    }
    // Checked before the pixels are indexed, so that a short file stops the test instead of being
    // read past its end. An RGB page has 3 x 333 x 257 = 256743 bytes.
    ASSERT_EQ(pixels.size(), components * w * h) << c.format;
    long mismatches = 0;
    for (long y = 0; y < h; ++y)
      for (long x = 0; x < w; ++x)
        for (std::size_t k = 0; k < components; ++k) {
          const std::uint8_t want =
              components == 3 ? ChartRGB(x0 + x, y0 + y, 0, int(k)) : ChartGrey(x0 + x, y0 + y, 0);
          mismatches += pixels[(y * w + x) * components + k] != want;
        }
    EXPECT_EQ(mismatches, 0) << c.format << ", pixel type " << c.pixelType;
    EXPECT_TRUE(FilesIn(g_tmpdir).empty()) << c.format;  // the cache is gone
  }
}

TEST_F(BandScan, WithoutTheFrameworkLibraryScanDataBandsCarryNoBandInfo) {
  // Copied into a string, because a later setenv may invalidate the pointer that getenv returned.
  const std::string saved = std::getenv("ICADEVICES_FRAMEWORK") ? std::getenv("ICADEVICES_FRAMEWORK") : "";
  ::setenv("ICADEVICES_FRAMEWORK", (m_root / "no-such-framework").c_str(), 1);
  Request r;
  r.width = 100;
  r.height = 20;
  r.progress = "progressNotificationWithScanData";
  // An expectation and not an assertion: returning here would leave the variable on the missing
  // library for all later tests.
  EXPECT_EQ(Scan(r), noErr);
  ::setenv("ICADEVICES_FRAMEWORK", saved.c_str(), 1);
  const std::vector<core::Dict> progress = Progress();
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].size(), 2u);  // the object and the type only
  // A band without its info is still sent and answered, so the scan runs to its normal end.
  EXPECT_EQ(Kinds().back(), kScanDone);
}

}  // namespace

}  // namespace halvor7ica
