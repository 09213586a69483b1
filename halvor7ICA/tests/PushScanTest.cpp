// Tests of the button-started scan: the press decoded, destinations and names, every file type read
// back by real tools, alerts, opening the result, and a cancel in the middle of a feeder scan.
#include "halvor7ICA/ButtonListen.h"
#include "halvor7ICA/ProgressBarController.h"
#include "halvor7ICA/PushScanEvent.h"
#include "halvor7ICA/ScannerLLD.h"

#include "ModuleTestSupport.h"

#include <SimUsbFunction.h>
#include <appkit/Robot.h>
#include <carbon/CarbonSystem.h>
#include <core/defaults.h>
#include <core/folders.h>
#include <testsupport/TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace halvor7ica {
namespace {

namespace fs = std::filesystem;
using testsupport::ProgramStdout;

// A press: resolution code, colour mode, paper, file type, quality, source.
PushButtonBytes Press(int resolution, int colour, int paper, int type, int quality = 2, int source = 1) {
  // Twelve bytes, matched by position: 'H','D' at 0 and 1, the five parameters at 2 to 5 and 9 and
  // 10 in that order, and a 1 at byte 11. The decoding test spoils bytes 1 and 11 to show that
  // either one alone gets a press ignored. The defaults, quality 2 and source 1, give a scan from
  // the feeder.
  return {'H',
          'D',
          std::uint8_t(resolution),
          std::uint8_t(colour),
          std::uint8_t(paper),
          std::uint8_t(type),
          0,
          0,
          0,
          std::uint8_t(quality),
          std::uint8_t(source),
          1};
}

// HOME and the config folder point into a temporary folder before the first decode, because
// GetEventData also picks and creates the destination folder, which must not be the real user's
// Desktop.
TEST(PushScanDecoding, SizesEdgesAndIgnoredPresses) {
  testsupport::TempFolder home("push-home");
  testsupport::ScopedEnv homeEnv("HOME", home.path);
  testsupport::ScopedEnv config("XDG_CONFIG_HOME", home.file("config"));
  struct Case {
    const char* name;
    PushButtonBytes bytes;
    bool valid;
    std::uint32_t width, height;
    int colour;
  };
  PushButtonBytes notHD = Press(3, 1, 0, 2);
  notHD[1] = 'X';
  PushButtonBytes noRequest = Press(3, 1, 0, 2);
  noRequest[11] = 0;
  // Resolution codes 1 and 3 stand for 150 and 300 dpi: Letter is 8.5 by 11 inches, so 8.5 * 300 =
  // 2550 and 11 * 150 = 1650. Colour byte 5 is decoded to mode 2. The zeros in the rejected rows
  // are fillers that are not compared.
  const Case cases[] = {
      {"A4 300", Press(3, 1, 0, 2), true, 2481, 3507, 1},
      {"Letter 300", Press(3, 1, 4, 2), true, 2550, 3300, 1},
      {"colour mode 5", Press(1, 5, 4, 2), true, 1275, 1650, 2},
      {"code 0", Press(0, 1, 0, 2), false, 0, 0, 0},
      {"code 7", Press(7, 1, 0, 2), false, 0, 0, 0},
      {"byte 11 = 0", noRequest, false, 0, 0, 0},
      {"not HD", notHD, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PushScanEvent e;
    // The return value is the verdict on the press. The fields are compared just for accepted
    // presses, as a rejected one promises nothing about them.
    ASSERT_EQ(e.GetEventData(kLocation, c.bytes.data()), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(e.m_pixelWidth, c.width);
    EXPECT_EQ(e.m_pixelHeight, c.height);
    EXPECT_EQ(e.m_colorMode, c.colour);
  }
  EXPECT_EQ(FeederLeftEdge(300, 2481), 34);
  EXPECT_EQ(JpegQualityOfCode(0), 40);
  // 32773 is the TIFF tag value for PackBits, the scheme tiffinfo has to report for quality 1 in
  // the TIFF test below.
  EXPECT_EQ(TiffCompressionOfCode(1), 32773);
  // Codes without an alert give an empty optional, not an empty key, so a caller can tell "nothing
  // to show" from a real alert.
  EXPECT_EQ(AlertKeyForCode(7), std::nullopt);
  EXPECT_EQ(AlertKeyForCode(26), std::nullopt);
  EXPECT_EQ(AlertKeyForCode(19), "POWER_OFF");
}

TEST(PushScanDestination, TheAgentsFolderElseTheDesktopMadeWhenMissing) {
  testsupport::TempFolder home("push-home");
  testsupport::ScopedEnv homeEnv("HOME", home.path);
  testsupport::ScopedEnv config("XDG_CONFIG_HOME", home.file("config"));
  core::PreferencesDomain agent(kScanButtonAgentDomain, core::preferencesFolder());
  // Three destinations that cannot be used: no preference at all, a path that does not exist, and
  // a path that names a plain file. Each has to fall back to the Desktop, so a check for mere
  // existence would fail on the third.
  for (const std::string& dest : {std::string(), home.file("missing"), home.file("file")}) {
    SCOPED_TRACE(dest);
    // Desktop is removed in each round, so the event has to create it again and cannot pass on the
    // folder left by the round before.
    fs::remove_all(home.file("Desktop"));
    std::ofstream(home.file("file")) << "x";
    if (dest.empty())
      agent.removeObjectForKey(kDestPathKey);
    else
      agent.setObject(dest.c_str(), kDestPathKey);
    PushScanEvent e;
    ASSERT_TRUE(e.GetEventData(kLocation, Press(1, 1, 4, 2).data()));
    EXPECT_EQ(e.m_folder, home.file("Desktop"));
    EXPECT_TRUE(fs::is_directory(home.file("Desktop")));
    const std::string name = fs::path(e.m_filePath).filename().string();
    EXPECT_EQ(name.size(), 20u) << name;  // "img-" YYMMDDhhmmss ".jpg"
    EXPECT_EQ(name.rfind("img-", 0), 0u) << name;
    EXPECT_TRUE(std::all_of(name.begin() + 4, name.begin() + 16, ::isdigit)) << name;
  }
  // The opposite case: a folder that exists is used as it is. File type 3 also shows that the
  // extension follows the press, .pdf here against .jpg for type 2 above.
  fs::create_directory(home.file("scans"));
  agent.setObject(home.file("scans").c_str(), kDestPathKey);
  PushScanEvent e;
  ASSERT_TRUE(e.GetEventData(kLocation, Press(1, 1, 4, 3).data()));
  EXPECT_EQ(fs::path(e.m_filePath).parent_path(), home.file("scans"));
  EXPECT_EQ(fs::path(e.m_filePath).extension(), ".pdf");
}

// Records alerts and openings, and presses Cancel at a row of a page when asked.
class TestPresenter : public PushScanPresenter {
 public:
  void showProgress() override { ++shown; }
  void setProgressValue(int) override {}
  // Called once per scanned row, which is what makes the row count a position in the scan. The
  // count runs on across pages and is never reset, and the cancel stays set once it is reached. A
  // second scan with its own cancel point therefore needs a new presenter. With cancelAtRow 0 the
  // scan is never cancelled.
  bool runModalSessionOnce() override {
    ++rows;
    if (cancelAtRow && rows == cancelAtRow) m_cancel = true;
    return !m_cancel;
  }
  bool cancelled() override { return m_cancel; }
  void closeProgress() override { ++closed; }
  void showAlert(const std::string& title, const std::string& message, const std::string& button) override {
    alerts.push_back(message);
    // Title and button are checked here, so each test that raises an alert through this presenter
    // covers them and has just the message left to compare.
    EXPECT_EQ(title, "Scanner");
    EXPECT_EQ(button, "OK");
  }
  long rows = 0, cancelAtRow = 0;
  int shown = 0, closed = 0;
  std::vector<std::string> alerts;

 private:
  bool m_cancel = false;
};

// The module with a simulated feeder of three sheets, a fresh home and the agent's folder.
class PushScan : public Module {
 protected:
  // The environment is set before the preferences domain is made, so that the folder is looked up
  // under the temporary home. The fixed clock makes file names predictable: a test can decode a
  // press itself and know the name the next scan will try first.
  void SetUp() override {
    Module::SetUp();
    ::setenv("HOME", m_home.path.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", m_home.file("config").c_str(), 1);
    ::setenv("DXLLD_SIM", "adf=1;pages=3;location=0x14100000", 1);
    fs::create_directory(m_dest);
    m_agent = std::make_unique<core::PreferencesDomain>(kScanButtonAgentDomain, core::preferencesFolder());
    m_agent->setObject(m_dest.c_str(), kDestPathKey);
    SetPushScanPresenter(m_presenter);
    g_pushScanSystem.now = [] { return std::time_t(1766140000); };
    g_pushScanSystem.open = [this](const std::string& path) { m_opened.push_back(path); };
  }
  // The hooks are global and their lambdas capture the fixture or locals of a test, so they are
  // cleared here before those objects go away. This also drops the writable and freeSpace hooks
  // that the alert test leaves set after its last case.
  void TearDown() override {
    g_pushScanSystem = {};
    SetPushScanPresenter(nullptr);
    ::unsetenv("DXLLD_SIM");
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    Module::TearDown();
  }

  // Runs the button scan of a press inside the module: the files it left, sorted.
  std::vector<std::string> Scan(const PushButtonBytes& press) {
    // A new text makes the simulated driver read its feeder afresh.
    static int loads = 0;
    ::setenv("DXLLD_SIM",
             (m_sim + ";log=" + m_home.file("driver-" + std::to_string(++loads) + ".log")).c_str(), 1);
    // The scan is started through the event handler from inside the module's run, and the folder
    // is read only after Run has returned. The list holds whatever lies in the folder, not just
    // new files, so tests that scan twice empty it in between.
    Run([&](ica::ScriptedClient&) { UsbEventHandle(kLocation, press.data()); });
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(m_dest)) files.push_back(entry.path().string());
    // In the order written: a name, then its "-001", "-002" ...
    auto key = [](std::string name) {
      // '!' sorts before '-', while '.' sorts after it. With plain names "img-1-001.jpg" would
      // come before "img-1.jpg"; with the key "img-1!jpg" comes first, so files[0] is the name
      // without a suffix.
      std::replace(name.begin(), name.end(), '.', '!');
      return name;
    };
    std::sort(files.begin(), files.end(),
              [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
    return files;
  }

  // A non-zero exit status fails the test but does not stop it, so a bare call such as the one to
  // qpdf is a check in itself. The arguments must not be empty, since the first and last are named
  // in the message.
  std::string Tool(const std::vector<std::string>& args) {
    int status = -1;
    std::string out = ProgramStdout(args, &status);
    EXPECT_EQ(status, 0) << args[0] << " " << args.back();
    return out;
  }

  // Must stay declared before m_dest, whose initialiser calls m_home.file(); members are built in
  // the order of declaration.
  testsupport::TempFolder m_home{"push-scan"};
  std::string m_dest = m_home.file("button");
  std::string m_sim = "adf=1;pages=3;location=0x14100000";
  std::unique_ptr<core::PreferencesDomain> m_agent;
  std::shared_ptr<TestPresenter> m_presenter = std::make_shared<TestPresenter>();
  std::vector<std::string> m_opened;
};

// The grey value expected at a sensor position, counted from the left end of the feeder line and
// not of the page. The first pixel of a page at x 684 is 684 % 256 = 172 on page 0 and (684 + 64)
// % 256 = 236 on page 1, so pages in the wrong order show up as mismatches.
std::uint8_t ChartGrey(long x, long y, long page) { return std::uint8_t((x + 2 * y + 64 * page) % 256); }

TEST_F(PushScan, BmpPagesAtOneEightAndTwentyFourBitsWithTheirResolution) {
  struct Case {
    int colour;
    const char* depth;
  };
  for (const Case& c : {Case{0, "1"}, Case{1, "8"}, Case{2, "24"}}) {
    SCOPED_TRACE(c.depth);
    for (const auto& entry : fs::directory_iterator(m_dest)) fs::remove(entry.path());
    const std::vector<std::string> files = Scan(Press(3, c.colour, 3, 0));  // A6 at 300 dpi, feeder
    ASSERT_EQ(files.size(), 3u);
    // front() is reached only when the expectation fails, which is when the list has an element,
    // because the macro evaluates the streamed message on failure alone.
    EXPECT_TRUE(m_presenter->alerts.empty()) << m_presenter->alerts.front();
    for (const std::string& f : files) {
      int status = -1;
      const std::string pnm = testsupport::ProgramOutput({"bmptopnm", "-verbose", f}, &status);
      ASSERT_EQ(status, 0) << f;
      EXPECT_NE(pnm.find("Width: 1182 pixels"), std::string::npos) << pnm.substr(0, 300);
      EXPECT_NE(pnm.find("Height: 1749 pixels"), std::string::npos) << pnm.substr(0, 300);
      EXPECT_NE(pnm.find(std::string("Bits per pixel in raster: ") + c.depth), std::string::npos)
          << pnm.substr(0, 400);
    }
    if (c.colour == 1) {
      // Lossless: the rows the driver delivered, page by page (the feeder's page starts at x 684).
      for (long page = 0; page < 3; ++page) {
        testsupport::Pnm image;
        int status = -1;
        ASSERT_TRUE(testsupport::ParsePnm(testsupport::DecodeToPnm(files[page], "bmp", &status), image));
        long mismatches = 0;
        // Every 97th row is compared in full: rows 0 to 1746, 19 rows of 1182 samples. A row order
        // turned upside down, a wrong row padding or a shifted left edge would each show up
        // without going through the whole page.
        for (long y = 0; y < 1749; y += 97)
          for (long x = 0; x < 1182; ++x)
            mismatches += image.samples[y * 1182 + x] != ChartGrey(x + 684, y, page);
        EXPECT_EQ(mismatches, 0) << "page " << page;
      }
    }
  }
  std::ifstream bmp(Scan(Press(3, 1, 3, 0, 2, 0)).front(), std::ios::binary);
  char header[54];
  bmp.read(header, sizeof header);
  std::uint32_t ppm = 0;
  // Offset 38 in a BMP file is the horizontal resolution in pixels per metre: 14 bytes of file
  // header and 24 into the info header. 300 / 0.0254 = 11811.02, stored as 11811. The copy avoids
  // a misaligned read and takes the host to be little-endian, as the file is.
  std::memcpy(&ppm, header + 38, 4);
  EXPECT_EQ(ppm, 11811u);  // 300 dpi in pixels a metre
}

TEST_F(PushScan, TiffPagesCarryTheCompressionOfByteNine) {
  // The index is the quality code of the press: for TIFF, byte 9 selects the compression instead
  // of a JPEG quality.
  const char* expected[] = {"LZW", "PackBits", "None"};
  for (int quality = 0; quality < 3; ++quality) {
    SCOPED_TRACE(expected[quality]);
    for (const auto& entry : fs::directory_iterator(m_dest)) fs::remove(entry.path());
    const std::vector<std::string> files = Scan(Press(1, 1, 3, 1, quality));
    ASSERT_EQ(files.size(), 3u);
    for (const std::string& f : files) {
      const std::string info = Tool({"tiffinfo", f});
      EXPECT_NE(info.find(std::string("Compression Scheme: ") + expected[quality]), std::string::npos)
          << info;
      EXPECT_NE(info.find("min-is-black"), std::string::npos) << info;
    }
  }
}

TEST_F(PushScan, JpegPagesGetANameEachAndATakenNameMovesToItsSuffix) {
  // Decoding a press under the same fixed clock yields the name the scan will want, without
  // scanning. substr(4) drops "img-", which is then put back along with the folder and extension.
  const std::string taken = m_dest + "/img-" + [] {
    PushScanEvent e;
    g_pushScanSystem.now = [] { return std::time_t(1766140000); };
    e.GetEventData(kLocation, Press(1, 1, 4, 2).data());
    return fs::path(e.m_filePath).stem().string().substr(4);
  }() + ".jpg";
  std::ofstream(taken) << "mine";
  const std::vector<std::string> files = Scan(Press(1, 1, 4, 2));
  // The file already there plus three pages. As the bare name is taken, page 1 moves to -001 and
  // the pages end at -003.
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0], taken);
  const std::string stem = fs::path(taken).stem().string();
  for (int i = 1; i <= 3; ++i) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%03d", i);
    EXPECT_EQ(files[i], m_dest + "/" + stem + suffix + ".jpg");
    int status = -1;
    testsupport::Pnm image;
    ASSERT_TRUE(testsupport::ParsePnm(testsupport::DecodeToPnm(files[i], "public.jpeg", &status), image));
    EXPECT_EQ(image.width, 1275u);
    EXPECT_EQ(image.height, 1650u);
  }
  // The taken file must still hold its own text: a name in use is passed over, never overwritten.
  std::ifstream mine(taken);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine");
  EXPECT_TRUE(m_opened.empty());  // "OpenImage" absent
}

TEST_F(PushScan, OnePdfOfThreeJpegPagesInPointsVersionOnePointSeven) {
  m_agent->setObject(1, kOpenImageKey);
  const std::vector<std::string> files = Scan(Press(1, 1, 4, 3));  // Letter at 150 dpi
  ASSERT_EQ(files.size(), 1u);
  Tool({"qpdf", "--check", files[0]});
  const std::string info = Tool({"pdfinfo", files[0]});
  EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
  EXPECT_NE(info.find("PDF version:     1.7"), std::string::npos) << info;
  // The page size in points comes from pixels and resolution: 1275 / 150 * 72 = 612 and 1650 / 150
  // * 72 = 792.
  EXPECT_NE(info.find("612 x 792 pts"), std::string::npos) << info;
  const std::string images = Tool({"pdfimages", "-list", files[0]});
  // pdfimages prints two heading lines before its table, so five line ends mean three images, one
  // for each page.
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n') - 2, 3);
  EXPECT_NE(images.find("jpeg"), std::string::npos) << images;
  // One opening for the whole document, although three pages went into it.
  EXPECT_EQ(m_opened, std::vector<std::string>{files[0]});
}

TEST_F(PushScan, TheSuitesOpenerGetsTheResultOnceAsOneArgumentAndNothingWithOpenImageZero) {
  // A fake opener program that records its arguments, one line each.
  const std::string opener = m_home.file("opener"), record = m_home.file("opened");
  // The script appends one line per argument and never truncates. A path split at a space, an
  // extra argument or a second call would each add a line and break the exact comparison at the
  // end.
  std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" << record << "'; done\n";
  fs::permissions(opener, fs::perms::owner_all);
  carbon::SetOpenerProgram(opener);
  // Removes the recording hook from SetUp, so that the result goes through the real opener call
  // and reaches the fake program.
  g_pushScanSystem.open = nullptr;
  m_agent->setObject(0, kOpenImageKey);
  EXPECT_EQ(Scan(Press(1, 1, 4, 2, 2, 0)).size(), 1u);
  // The opener runs as a process of its own. Without the wait, the missing record could just mean
  // that it had not got round to writing yet.
  carbon::WaitForOpeners();
  EXPECT_FALSE(fs::exists(record));
  m_agent->setObject(1, kOpenImageKey);
  for (const auto& entry : fs::directory_iterator(m_dest)) fs::remove(entry.path());
  const std::vector<std::string> files = Scan(Press(1, 1, 4, 3, 2, 0));
  carbon::WaitForOpeners();
  carbon::SetOpenerProgram("");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(testsupport::ReadFile(record), files[0] + "\n");
}

TEST_F(PushScan, OneMultiPageTiffOfThreeDirectories) {
  const std::vector<std::string> files = Scan(Press(1, 0, 3, 4));
  ASSERT_EQ(files.size(), 1u);
  const std::string dump = Tool({"tiffdump", files[0]});
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n') > 0, true);
  std::size_t directories = 0;
  // Counts the headings tiffdump prints, one for each directory. The ++at steps past the start of
  // the last match; without it find would return the same place for ever.
  for (std::size_t at = 0; (at = dump.find("Directory ", at)) != std::string::npos; ++at) ++directories;
  EXPECT_EQ(directories, 3u);
}

TEST_F(PushScan, AlertsForADeviceThatIsOffAFolderThatCannotBeWrittenAndAFullDisk) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string alert;
  };
  const Case cases[] = {
      {"off", [this] { m_sim = "usb=0"; }, "The scanner cannot be reached."},
      {"read-only", [] { g_pushScanSystem.writable = [](const std::string&) { return false; }; },
       "The output folder cannot be written to."},
      {"full", [] { g_pushScanSystem.freeSpace = [](const std::string&) { return std::uint64_t(4096); }; },
       "There is not enough memory or disk space."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Everything a case may change is put back before the next one arranges its own fault, so each
    // alert has a single cause. Changing m_sim is enough to alter the device, because Scan builds
    // the driver's settings from it.
    m_sim = "adf=1;pages=3;location=0x14100000";
    g_pushScanSystem.writable = nullptr;
    g_pushScanSystem.freeSpace = nullptr;
    m_presenter->alerts.clear();
    c.arrange();
    // A failed scan must leave no file at all, not even a partial or empty one.
    EXPECT_TRUE(Scan(Press(1, 1, 4, 2)).empty());
    ASSERT_EQ(m_presenter->alerts.size(), 1u);
    // rfind with position 0 tests for a prefix, so the alert may go on after the expected
    // sentence.
    EXPECT_EQ(m_presenter->alerts[0].rfind(c.alert, 0), 0u) << m_presenter->alerts[0];
  }
}

TEST_F(PushScan, WhenEveryNameIsTakenNothingIsWrittenAndTheFilesStayAsTheyWere) {
  PushScanEvent e;
  e.GetEventData(kLocation, Press(1, 1, 4, 2).data());
  const std::string stem = fs::path(e.m_filePath).stem().string();
  std::ofstream(m_dest + "/" + stem + ".jpg") << "base";
  // Fills the bare name and each suffix up to the limit, kMaxNameSuffix + 1 files in all. Each
  // holds its own number, so an overwritten file could be told by its content.
  for (int i = 1; i <= kMaxNameSuffix; ++i) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%03d", i);
    std::ofstream(m_dest + "/" + stem + suffix + ".jpg") << i;
  }
  const std::vector<std::string> files = Scan(Press(1, 1, 4, 2, 2, 0));
  EXPECT_EQ(files.size(), std::size_t(kMaxNameSuffix + 1));
  ASSERT_EQ(m_presenter->alerts.size(), 1u);
  // Running out of names raises the alert about a folder that was not found; there is no separate
  // message for it.
  EXPECT_EQ(m_presenter->alerts[0], "The output folder was not found.");
  std::ifstream last(m_dest + "/" + stem + "-998.jpg");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(last), {}), "998");
}

TEST_F(PushScan, CancelOnPageTwoKeepsAOnePagePdfOrPageOnesJpeg) {
  m_agent->setObject(1, kOpenImageKey);
  m_presenter->cancelAtRow = 1650 + 10;  // Letter at 150 dpi: row 10 of page 2
  std::vector<std::string> files = Scan(Press(1, 1, 4, 3));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(Tool({"pdfinfo", files[0]}).find("Pages:           1"), std::string::npos);
  // A cancelled scan still counts as a result: the PDF is finished with the complete page 1, the
  // begun page 2 is dropped, the file is opened, and no alert appears.
  EXPECT_EQ(m_opened, files);
  EXPECT_TRUE(m_presenter->alerts.empty());
  EXPECT_EQ(m_presenter->closed, 1);

  fs::remove(files[0]);
  m_opened.clear();
  // The first presenter has its cancel set and its rows used up, so it would stop the next scan at
  // once. The new one has to be registered too, since changing m_presenter alone does not alter
  // what the module uses.
  m_presenter = std::make_shared<TestPresenter>();
  m_presenter->cancelAtRow = 1650 + 10;
  SetPushScanPresenter(m_presenter);
  files = Scan(Press(1, 1, 4, 2));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(fs::path(files[0]).extension(), ".jpg");
  EXPECT_EQ(m_opened, files);  // page 1's, opened when it was written
  EXPECT_TRUE(m_presenter->alerts.empty());
}

// The progress window as the module shows it, with the robot pressing Cancel once page 2 has begun.
class CancelOnPageTwo : public AppKitPushScanPresenter {
 public:
  explicit CancelOnPageTwo(appkit::Robot& robot) : m_robot(robot) {}
  void setProgressValue(int percent) override {
    // The base class goes first, so the window already shows this percentage when its title or
    // text is read or its button is pressed below.
    AppKitPushScanPresenter::setProgressValue(percent);
    // A page starts at 0 after the last one came to more (the first rows show 0 as well).
    const bool pageStart = percent == 0 && m_last != 0;
    m_last = percent;
    if (pageStart && ++m_pageStarts == 2) {
      title = controller()->window()->title();
      m_robot.click("ProgressBarController", "cancelButton");
    }
    if (percent == 50) text = controller()->textField->stringValue();
  }
  std::string title, text;

 private:
  appkit::Robot& m_robot;
  int m_pageStarts = 0;
  int m_last = -1;
};

TEST_F(PushScan, TheRobotCancelsInTheProgressWindowOnPageTwoAndAnswersTheAlert) {
  appkit::Robot robot;
  m_agent->setObject(1, kOpenImageKey);
  auto window = std::make_shared<CancelOnPageTwo>(robot);
  SetPushScanPresenter(window);
  std::vector<std::string> files;
  // The scan runs inside robot.run so that the click made from setProgressValue is handled by the
  // real window while the scan is going on.
  robot.run([&] { files = Scan(Press(1, 1, 4, 3)); });
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(Tool({"pdfinfo", files[0]}).find("Pages:           1"), std::string::npos);
  EXPECT_EQ(m_opened, files);
  EXPECT_EQ(window->title, "Scan Progress");
  EXPECT_EQ(window->text, "Scanning 50%");
  EXPECT_FALSE(window->controller()->window()->isVisible());

  // An alert panel, answered by its one button.
  fs::remove(files[0]);
  SetPushScanPresenter(std::make_shared<AppKitPushScanPresenter>());
  m_sim = "usb=0";
  // The answer is lined up beforehand, because the alert comes up inside Scan and nothing after
  // that call runs until it is dismissed.
  robot.answer("OK");
  robot.run([&] { EXPECT_TRUE(Scan(Press(1, 1, 4, 2)).empty()); });
}

// The other tests hand the press straight to the event handler. Here it arrives from the simulated
// device, is latched, and is acted on when the client polls.
TEST_F(PushScan, APressOnTheInterruptPipeScansDuringThePollUnderItsToken) {
  auto function = std::make_shared<dxlld::SimUsbFunction>();
  m_bus->plug(dxlld::SimUsbScanner(kLocation, function));
  const PushButtonBytes press = Press(1, 1, 4, 2, 2, 0);
  function->addPresses({dxlld::SimPress{1, -1, {press.begin(), press.end()}, 12}});
  // -2 is neither the "no token" value -1 nor a count, so it would remain if the opening hook
  // never ran.
  int tokenDuringScan = -2;
  m_agent->setObject(1, kOpenImageKey);
  g_pushScanSystem.open = [&](const std::string& path) {
    m_opened.push_back(path);
    tokenDuringScan = nDeviceOpenToken == -1 ? -1 : TokenCount(nDeviceOpenToken);
  };
  const std::thread::id main = std::this_thread::get_id();
  // The main thread waits here until the press is latched, so the poll is sure to find it. The
  // limit of 2000 steps of a millisecond keeps a lost press from hanging the test, and other
  // threads pass straight through.
  UsbManager::setPause([&](double) {
    if (std::this_thread::get_id() == main) {
      for (int i = 0; i < 2000 && !ButtonPressLatched(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  Run([&](ica::ScriptedClient& client) {
    ica::ScannerObjectInfo* device = nullptr;
    ASSERT_EQ(client.openUSB(kLocation, &device), ica::noErr);
    EXPECT_EQ(client.periodic(device), ica::noErr);
  });
  ASSERT_EQ(m_opened.size(), 1u);
  EXPECT_EQ(tokenDuringScan, 0);  // the poll's token, held for the scan
  // Once the run is over no token may be left open.
  EXPECT_EQ(nDeviceOpenToken, -1);
}

}  // namespace
}  // namespace halvor7ica
