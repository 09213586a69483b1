// The raw cache, page-file names and page files made from the cache, read back by real tools.
#include "halvor7ICA/VirtualScanner.h"

#include "ScannerTestSupport.h"

#include <imageio/ImageIO.h>
#include <testsupport/TestSupport.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace ica;

namespace halvor7ica {

// While set, flushing a file to disk fails as a failing disk does (this program's fsync).
bool g_failFsync = false;
extern "C" int fsync(int fd) {
  if (g_failFsync) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

namespace fs = std::filesystem;
using testsupport::Chart;
using testsupport::FilesIn;
using testsupport::ProgramOutput;
using testsupport::ReadFile;
using testsupport::TempFolder;

// Every test of this program runs with its own $TMPDIR, set before the module first asks for it.
std::string g_tmpdir;
const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::TmpdirEnvironment("ica-pages-test", &g_tmpdir));

// A scanner object with a flatbed unit at 300 dpi, as the property list and the client leave it.
std::unique_ptr<VirtualScanner> makeScanner(ScannerObjectInfo* info, double resolution = 300) {
  auto s = std::make_unique<VirtualScanner>();
  core::Dict unit;
  unit.set("ICAP_XRESOLUTION", OneValue(resolution));
  unit.set("ICAP_YRESOLUTION", OneValue(resolution));
  s->functionalUnitSettings.set("0", unit);
  s->selectedFunctionalUnitTypeString = "0";
  s->deviceObjectInfo = info;
  return s;
}

// Points the scanner's page file at a folder, with its name, extension and document type.
void setDocument(VirtualScanner& s, const std::string& folder, const std::string& name,
                 const std::string& extension, const std::string& uti) {
  s.documentFolderPath = folder;
  s.documentName = name;
  s.documentExtension = extension;
  s.documentUTI = uti;
}

// Descriptors this program has open.
std::size_t openDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(RawHeader, ExampleIsByteExact) {
  ScannerObjectInfo info;
  auto s = makeScanner(&info);
  core::Dict metadata;
  metadata.set("Orientation", 8);
  s->scannedImageMetadata = metadata;
  s->colorSyncMode = "Best";
  RawImageHeader h = s->newRawImageHeader(1000, 100, 8, 24, imageio::ColorSpaceModel::RGB);
  std::uint8_t bytes[kRawImageHeaderSize];
  std::memset(bytes, 0xaa, sizeof bytes);
  EncodeRawImageHeader(h, bytes);
  std::uint8_t expect[kRawImageHeaderSize] = {
      112,  0,    0,   0,  1, 0, 0, 0, 0xe8, 3, 0, 0, 100,  0, 0, 0,  //
      0xb8, 0x0b, 0,   0,  3, 0, 0, 0, 8,    0, 0, 0, 24,   0, 0, 0,  //
      1,    0,    0,   0,  0, 0, 0, 0, 8,    0, 0, 0, 0x2c, 1, 0, 0,  //
      'B',  'e',  's', 't'};
  EXPECT_EQ(0, std::memcmp(bytes, expect, sizeof bytes));

  // Without metadata the orientation is 1; a ColorSync mode is cut to 63 bytes and terminated.
  s->scannedImageMetadata.reset();
  s->colorSyncMode = std::string(80, 'm');
  EncodeRawImageHeader(s->newRawImageHeader(1000, 100, 8, 24, imageio::ColorSpaceModel::RGB), bytes);
  EXPECT_EQ(bytes[40], 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 48)), std::string(63, 'm'));
  EXPECT_EQ(bytes[111], 0);
  std::optional<RawImageHeader> back = DecodeRawImageHeader(bytes, sizeof bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->bytesPerRow, 3000u);
  EXPECT_EQ(back->colorSyncMode, std::string(63, 'm'));
}

TEST(RawHeader, DecodeRefusesHeadersThatDoNotAddUp) {
  RawImageHeader good;
  good.width = 10, good.height = 2, good.bytesPerRow = 30, good.numberOfComponents = 3;
  good.bitsPerComponent = 8, good.bitsPerPixel = 24, good.colorSpaceModel = 1;
  struct Row {
    const char* what;
    void (*spoil)(RawImageHeader&);
  };
  const Row rows[] = {
      {"offset", [](RawImageHeader& h) { h.dataOffset = 113; }},
      {"version", [](RawImageHeader& h) { h.version = 2; }},
      {"width", [](RawImageHeader& h) { h.width = 0; }},
      {"height", [](RawImageHeader& h) { h.height = 0; }},
      {"row bytes", [](RawImageHeader& h) { h.bytesPerRow = 32; }},
      {"bits per pixel", [](RawImageHeader& h) { h.bitsPerPixel = 32; }},
      // 2^31 components of 2 bits: their product wraps to 0 bits in 32 bits.
      {"bits per pixel wrapping",
       [](RawImageHeader& h) {
         h.numberOfComponents = 0x80000000u, h.bitsPerComponent = 2, h.bitsPerPixel = 0;
         h.width = 1, h.bytesPerRow = 0x80000000u;
       }},
  };
  std::uint8_t bytes[kRawImageHeaderSize];
  EncodeRawImageHeader(good, bytes);
  EXPECT_TRUE(DecodeRawImageHeader(bytes, sizeof bytes));
  EXPECT_FALSE(DecodeRawImageHeader(bytes, sizeof bytes - 1));
  for (const Row& r : rows) {
    RawImageHeader h = good;
    r.spoil(h);
    EncodeRawImageHeader(h, bytes);
    EXPECT_FALSE(DecodeRawImageHeader(bytes, sizeof bytes)) << r.what;
  }
}

// Names with and without a folder; a taken name (even a link to elsewhere) is skipped, and the
// file there is never touched.
TEST(OutputPath, NamesWithAndWithoutAFolderNeverOverwrite) {
  TempFolder docs("ica-pages-doc");
  ScannerObjectInfo info;
  info.icaObject = 0x1a2b;
  auto s = makeScanner(&info);
  setDocument(*s, docs.path, "scan", "jpg", "public.jpeg");
  { std::ofstream(docs.file("scan.jpg")) << "mine"; }
  { std::ofstream(docs.file("victim")) << "victim"; }
  fs::create_symlink(docs.file("victim"), docs.file("scan 2.jpg"));

  ASSERT_TRUE(s->setOutputFilePath());
  EXPECT_EQ(s->documentFilePath, docs.file("scan 1.jpg"));
  ASSERT_TRUE(s->setOutputFilePath());  // the unfinished first page is given up
  EXPECT_EQ(s->documentFilePath, docs.file("scan 1.jpg"));
  s->m_pageFiles.documentComplete = true;  // as if written
  ASSERT_TRUE(s->setOutputFilePath());
  EXPECT_EQ(s->documentFilePath, docs.file("scan 3.jpg"));
  EXPECT_EQ(ReadFile(docs.file("scan.jpg")), "mine");
  EXPECT_EQ(ReadFile(docs.file("victim")), "victim");
  EXPECT_TRUE(fs::is_symlink(docs.file("scan 2.jpg")));

  // The raw cache: in the temporary folder, made by mkstemps, private.
  std::string cache = s->rawImageFileCachePath;
  ASSERT_EQ(cache.rfind(g_tmpdir + "/icaRawImage", 0), 0u) << cache;
  EXPECT_EQ(cache.size(), g_tmpdir.size() + std::strlen("/icaRawImageXXXXXX.ica"));
  EXPECT_EQ(cache.substr(cache.size() - 4), ".ica");
  struct stat st {};
  ASSERT_EQ(stat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  s->discardPageFiles();
  EXPECT_FALSE(fs::exists(cache));
  EXPECT_FALSE(fs::exists(docs.file("scan 3.jpg")));

  // Without a folder: the object's identifier in 8 lower-case hexadecimal digits, in $TMPDIR.
  s->documentFolderPath.clear();
  s->documentExtension = "tiff";
  s->documentUTI = "public.tiff";
  ASSERT_TRUE(s->setOutputFilePath());
  EXPECT_EQ(s->documentFilePath, g_tmpdir + "/00001a2b_scan.tiff");
  s->m_pageFiles.documentComplete = true;
  ASSERT_TRUE(s->setOutputFilePath());
  EXPECT_EQ(s->documentFilePath, g_tmpdir + "/00001a2b_scan 1.tiff");
  s->discardPageFiles();
  fs::remove(g_tmpdir + "/00001a2b_scan.tiff");
  EXPECT_TRUE(FilesIn(g_tmpdir).empty());

  // The raw type makes no cache: the raw file is the document.
  s->documentUTI = std::string(kICUTTypeRaw);
  s->documentExtension = "ica";
  ASSERT_TRUE(s->setOutputFilePath());
  EXPECT_EQ(s->rawImageFileCachePath[0], '\0');
  // The name is taken, and the page is written beside it until it is whole.
  const std::vector<std::string> during = FilesIn(g_tmpdir);
  ASSERT_EQ(during.size(), 2u) << ::testing::PrintToString(during);
  EXPECT_EQ(during[1], "00001a2b_scan.ica");
  EXPECT_EQ(during[0].rfind(".00001a2b_scan-", 0), 0u) << during[0];
  EXPECT_EQ(fs::file_size(g_tmpdir + "/00001a2b_scan.ica"), 0u);
  s->discardPageFiles();
  EXPECT_TRUE(FilesIn(g_tmpdir).empty());
}

TEST(OutputPath, RefusesNamesThatLeaveTheirFolderAndFullNumbering) {
  TempFolder docs("ica-pages-doc");
  ScannerObjectInfo info;
  auto s = makeScanner(&info);
  s->documentFolderPath = docs.path;
  s->documentUTI = "public.png";
  const std::pair<std::string, std::string> bad[] = {
      {"../escape", "png"}, {"a/b", "png"}, {"..", "png"},
      {"scan", "p/ng"},     {"", "png"},    {std::string("a\0b", 3), "png"},
  };
  for (const auto& [name, ext] : bad) {
    s->documentName = name, s->documentExtension = ext;
    EXPECT_FALSE(s->setOutputFilePath()) << name << "." << ext;
    EXPECT_TRUE(s->documentFilePath.empty());
  }
  EXPECT_TRUE(FilesIn(docs.path).empty());
  EXPECT_TRUE(FilesIn(g_tmpdir).empty());

  // Every numbered name taken: the page fails, no name is reused.
  s->documentName = "scan", s->documentExtension = "png";
  for (int n = 0; n <= kMaxPageFileNumber; ++n)
    std::ofstream(docs.file(n == 0 ? "scan.png" : "scan " + std::to_string(n) + ".png"));
  EXPECT_FALSE(s->setOutputFilePath());
  EXPECT_TRUE(s->documentFilePath.empty());
  EXPECT_EQ(FilesIn(docs.path).size(), size_t(kMaxPageFileNumber) + 1);
  EXPECT_EQ(ReadFile(docs.file("scan 9999.png")), "");
  EXPECT_TRUE(FilesIn(g_tmpdir).empty());

  // A folder that is not there.
  s->documentFolderPath = docs.file("missing");
  EXPECT_FALSE(s->setOutputFilePath());
}

TEST(OutputPath, TildeIsTheHomeFolder) {
  TempFolder home("ica-pages-doc");
  const char* old = std::getenv("HOME");
  std::string saved = old ? old : "";
  ::setenv("HOME", home.path.c_str(), 1);
  fs::create_directory(home.file("Pictures"));
  ScannerObjectInfo info;
  auto s = makeScanner(&info);
  s->documentFolderPath = "~/Pictures";
  s->documentName = "page";
  s->documentExtension = "bmp";
  s->documentUTI = "com.microsoft.bmp";
  EXPECT_TRUE(s->setOutputFilePath());
  EXPECT_EQ(s->documentFilePath, home.file("Pictures/page.bmp"));
  s->discardPageFiles();
  if (old)
    ::setenv("HOME", saved.c_str(), 1);
  else
    ::unsetenv("HOME");
}

TEST(TemporaryFolder, PrivateFolderWithoutTmpdir) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::unsetenv("TMPDIR");
        std::string f = ScanTemporaryFolder();
        struct stat st {};
        bool ok = f.rfind("/tmp/halvor7ICA-", 0) == 0 && f.size() == std::strlen("/tmp/halvor7ICA-XXXXXX") &&
                  ::lstat(f.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700 &&
                  st.st_uid == ::getuid() && ScanTemporaryFolder() == f;
        ::rmdir(f.c_str());
        fs::remove_all(g_tmpdir);  // the child's own, set up before this test ran
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Writes a page into the raw cache as the band scan does: header, then bands of rows.
void writePage(VirtualScanner& s, std::uint32_t w, std::uint32_t h, std::uint32_t components,
               const std::vector<std::uint8_t>& rows, std::uint32_t rowsPerBand) {
  ASSERT_TRUE(s.openRawFileForWriting());
  std::uint8_t header[kRawImageHeaderSize];
  EncodeRawImageHeader(s.newRawImageHeader(w, h, 8, components * 8,
                                           components == 1 ? imageio::ColorSpaceModel::Monochrome
                                                           : imageio::ColorSpaceModel::RGB),
                       header);
  ASSERT_TRUE(s.writeRawFileWithBuffer(header, sizeof header));
  const std::size_t rowBytes = std::size_t(w) * components;
  for (std::uint32_t y = 0; y < h; y += rowsPerBand) {
    const std::uint32_t n = std::min(rowsPerBand, h - y);
    ASSERT_TRUE(s.writeRawFileWithBuffer(rows.data() + y * rowBytes, n * rowBytes));
  }
  ASSERT_TRUE(s.closeRawFile());
}

struct PageCase {
  const char* uti;
  const char* ext;
  std::uint32_t components;
  const char* name;
};
class PageFromCache : public ::testing::TestWithParam<PageCase> {};

// A page from the raw cache in every type, read back by its real tool; lossless types equal
// the raw rows. The cache is gone afterwards, the page file stays.
TEST_P(PageFromCache, RealToolsReadTheRawRows) {
  const PageCase c = GetParam();
  TempFolder docs("ica-pages-doc");
  ScannerObjectInfo info;
  auto s = makeScanner(&info);
  setDocument(*s, docs.path, "page", c.ext, c.uti);
  core::Dict metadata, tiff;
  metadata.set("Orientation", 6);
  tiff.set("Orientation", 6);
  metadata.set("{TIFF}", tiff);
  s->scannedImageMetadata = metadata;
  const std::uint32_t w = 257, h = 90;
  std::vector<std::uint8_t> rows = Chart(w, h, c.components);
  ASSERT_TRUE(s->setOutputFilePath());
  const std::string cache = s->rawImageFileCachePath;
  writePage(*s, w, h, c.components, rows, 13);
  EXPECT_EQ(fs::file_size(cache), kRawImageHeaderSize + rows.size());
  ASSERT_TRUE(s->saveImageWithWidth(w, h));
  EXPECT_FALSE(fs::exists(cache));
  EXPECT_EQ(s->rawImageFileCachePath[0], '\0');
  const std::string path = docs.file(std::string("page.") + c.ext);
  EXPECT_EQ(s->documentFilePath, path);
  s.reset();  // the finished page stays when the scanner goes
  ASSERT_TRUE(fs::exists(path));

  int status = 0;
  const std::string type = c.uti;
  if (type == "public.tiff") {
    std::string out = ProgramOutput({"tiffinfo", path}, &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Image Width: 257 Image Length: 90"), std::string::npos) << out;
    EXPECT_NE(out.find("Bits/Sample: 8"), std::string::npos) << out;
    EXPECT_NE(out.find("Resolution: 300, 300 pixels/inch"), std::string::npos) << out;
    EXPECT_NE(out.find("Orientation: row 0 rhs, col 0 top"), std::string::npos) << out;
  } else if (type == "public.png") {
    std::string out = ProgramOutput({"pngcheck", "-v", path}, &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("(300 dpi)"), std::string::npos) << out;
  }
  const std::string pnm = testsupport::DecodeToPnm(path, type, &status);
  ASSERT_EQ(status, 0) << pnm.substr(0, 200);
  testsupport::Pnm img;
  ASSERT_TRUE(testsupport::ParsePnm(pnm, img));
  EXPECT_EQ(img.width, w);
  EXPECT_EQ(img.height, h);
  ASSERT_EQ(img.components, c.components);
  if (type == "public.jpeg") {
    EXPECT_LT(testsupport::MeanDifference(img.samples, rows), 24.0);
  } else {
    EXPECT_TRUE(img.samples == rows);
  }
}

INSTANTIATE_TEST_SUITE_P(Types, PageFromCache,
                         ::testing::Values(PageCase{"public.tiff", "tiff", 3, "TiffRgb"},
                                           PageCase{"public.tiff", "tif", 1, "TiffGrey"},
                                           PageCase{"public.jpeg", "jpg", 3, "JpegRgb"},
                                           PageCase{"public.png", "png", 3, "PngRgb"},
                                           PageCase{"public.png", "png", 1, "PngGrey"},
                                           PageCase{"com.microsoft.bmp", "bmp", 3, "BmpRgb"},
                                           PageCase{"com.microsoft.bmp", "bmp", 1, "BmpGrey"}),
                         [](const auto& p) { return std::string(p.param.name); });

// A page file whose flush to disk fails is not kept, and its descriptor is closed all the same.
TEST(PageFile, AFailedFlushClosesAndRemovesThePage) {
  TempFolder docs("ica-pages-doc");
  ScannerObjectInfo info;
  auto s = makeScanner(&info);
  setDocument(*s, docs.path, "page", "png", "public.png");
  const std::size_t open = openDescriptors();
  ASSERT_TRUE(s->setOutputFilePath());
  writePage(*s, 16, 4, 3, Chart(16, 4, 3), 4);
  g_failFsync = true;
  EXPECT_FALSE(s->saveImageWithWidth(16, 4));
  g_failFsync = false;
  EXPECT_EQ(openDescriptors(), open);
  EXPECT_TRUE(FilesIn(docs.path).empty());
  EXPECT_TRUE(FilesIn(g_tmpdir).empty());
}

// Pages that fail leave neither a page file nor a cache: no destination for the type, a cache
// with fewer rows than its header, a cancelled page, a scanner that goes mid-page.
TEST(PageFile, FailuresLeaveNothingBehind) {
  TempFolder docs("ica-pages-doc");
  ScannerObjectInfo info;
  struct Row {
    const char* what;
    const char* uti;
    int rowsWritten;  // of 20
    std::uint32_t saveHeight;
  };
  const Row rows[] = {
      {"type without a destination", "com.adobe.pdf", 20, 20},
      {"cache shorter than its header says", "public.png", 15, 20},
      {"size other than the cache's", "public.tiff", 20, 21},
  };
  for (const Row& r : rows) {
    auto s = makeScanner(&info);
    setDocument(*s, docs.path, "page", "x", r.uti);
    ASSERT_TRUE(s->setOutputFilePath()) << r.what;
    const std::string cache = s->rawImageFileCachePath;
    std::vector<std::uint8_t> px = Chart(16, 20, 3);
    ASSERT_TRUE(s->openRawFileForWriting());
    std::uint8_t header[kRawImageHeaderSize];
    EncodeRawImageHeader(s->newRawImageHeader(16, 20, 8, 24, imageio::ColorSpaceModel::RGB), header);
    s->writeRawFileWithBuffer(header, sizeof header);
    s->writeRawFileWithBuffer(px.data(), std::size_t(r.rowsWritten) * 48);
    ASSERT_TRUE(s->closeRawFile());
    EXPECT_FALSE(s->saveImageWithWidth(16, r.saveHeight)) << r.what;
    EXPECT_FALSE(fs::exists(cache)) << r.what;
    EXPECT_TRUE(FilesIn(docs.path).empty()) << r.what;
  }
  // Cancelled after some bands, and a scanner destroyed in the middle of a page.
  for (bool destroy : {false, true}) {
    auto s = makeScanner(&info);
    setDocument(*s, docs.path, "page", "tiff", "public.tiff");
    ASSERT_TRUE(s->setOutputFilePath());
    ASSERT_TRUE(s->openRawFileForWriting());
    s->writeRawFileWithBuffer("0123456789", 10);
    if (destroy)
      s.reset();
    else
      s->discardPageFiles();
    EXPECT_TRUE(FilesIn(docs.path).empty()) << destroy;
    EXPECT_TRUE(FilesIn(g_tmpdir).empty()) << destroy;
  }
}

// The raw type: the document is the raw file itself, header and rows, kept once closed; a cancel
// after the last band still removes it.
TEST(PageFile, RawTypeDocumentIsTheRawFile) {
  TempFolder docs("ica-pages-doc");
  ScannerObjectInfo info;
  auto s = makeScanner(&info);
  setDocument(*s, docs.path, "page", "ica", std::string(kICUTTypeRaw));
  std::vector<std::uint8_t> px = Chart(10, 4, 1);
  ASSERT_TRUE(s->setOutputFilePath());
  writePage(*s, 10, 4, 1, px, 3);
  EXPECT_TRUE(s->saveImageWithWidth(10, 4));
  const std::string bytes = ReadFile(docs.file("page.ica"));
  ASSERT_EQ(bytes.size(), kRawImageHeaderSize + px.size());
  auto header = DecodeRawImageHeader(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  ASSERT_TRUE(header);
  EXPECT_EQ(header->colorSpaceModel, 0u);
  EXPECT_EQ(0, std::memcmp(bytes.data() + kRawImageHeaderSize, px.data(), px.size()));
  EXPECT_TRUE(FilesIn(g_tmpdir).empty());
  s.reset();
  EXPECT_TRUE(fs::exists(docs.file("page.ica")));

  s = makeScanner(&info);
  setDocument(*s, docs.path, "page", "ica", std::string(kICUTTypeRaw));
  ASSERT_TRUE(s->setOutputFilePath());
  EXPECT_EQ(s->documentFilePath, docs.file("page 1.ica"));
  writePage(*s, 10, 4, 1, px, 4);
  s->discardPageFiles();
  EXPECT_EQ(FilesIn(docs.path), std::vector<std::string>{"page.ica"});
}

// The data-provider callbacks read the cache's rows, skip forward and rewind to the first row.
TEST(DataProvider, CallbacksReadSkipAndRewindTheCache) {
  ScannerObjectInfo info;
  auto s = makeScanner(&info);
  s->documentName = "p";
  s->documentExtension = "png";
  s->documentUTI = "public.png";
  ASSERT_TRUE(s->setOutputFilePath());
  std::vector<std::uint8_t> px = Chart(8, 3, 1);
  writePage(*s, 8, 3, 1, px, 3);
  ASSERT_TRUE(s->openRawFileForReading());
  std::uint8_t buf[8];
  EXPECT_EQ(dpGetBytes(s.get(), buf, 8), 8u);
  EXPECT_EQ(0, std::memcmp(buf, px.data(), 8));
  EXPECT_EQ(dpSkipBytes(s.get(), 8), 8);
  EXPECT_EQ(dpGetBytes(s.get(), buf, 8), 8u);
  EXPECT_EQ(0, std::memcmp(buf, px.data() + 16, 8));
  EXPECT_EQ(dpGetBytes(s.get(), buf, 8), 0u);
  EXPECT_EQ(dpSkipBytes(s.get(), -1), 0);
  dpRewind(s.get());
  EXPECT_EQ(dpGetBytes(s.get(), buf, 4), 4u);
  EXPECT_EQ(0, std::memcmp(buf, px.data(), 4));
  dpReleaseProvider(s.get());
  ASSERT_TRUE(s->newRawImage());
  EXPECT_EQ(s->rawCGImageRef->width(), 8u);
  EXPECT_EQ(s->rawCGImageRef->colorSpace()->model(), imageio::ColorSpaceModel::Monochrome);
  s->discardPageFiles();
  EXPECT_TRUE(FilesIn(g_tmpdir).empty());
}

}  // namespace

}  // namespace halvor7ica
