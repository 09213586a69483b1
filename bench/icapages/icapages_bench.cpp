// Saves a 5100 x 7000 RGB page (107 MB of rows) from the raw cache into TIFF, PNG, BMP and JPEG,
// each in a child process, and prints the time and the child's peak resident memory: the page
// goes through the sequential provider a row at a time, so memory stays far below the page's size.
#include "halvor7ICA/VirtualScanner.h"

#include <imageio/ImageIO.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace ica;

namespace fs = std::filesystem;

namespace bench {
namespace {

constexpr std::uint32_t kWidth = 5100, kHeight = 7000;
constexpr std::uint32_t kBandBytes = 524288;

core::Dict oneValue(double v) {
  core::Dict d;
  d.set("type", "TWON_ONEVALUE");
  d.set("value", v);
  return d;
}

// One page as the band scan writes it: header, then bands of a scanned-looking chart.
bool scanAndSave(const std::string& folder, const char* uti, const char* ext) {
  ScannerObjectInfo info;
  halvor7ica::VirtualScanner s;
  core::Dict unit;
  unit.set("ICAP_XRESOLUTION", oneValue(600));
  unit.set("ICAP_YRESOLUTION", oneValue(600));
  s.functionalUnitSettings.set("0", unit);
  s.selectedFunctionalUnitTypeString = "0";
  s.deviceObjectInfo = &info;
  s.documentFolderPath = folder;
  s.documentName = "page";
  s.documentExtension = ext;
  s.documentUTI = uti;
  if (!s.setOutputFilePath() || !s.openRawFileForWriting()) return false;
  std::uint8_t header[halvor7ica::kRawImageHeaderSize];
  halvor7ica::EncodeRawImageHeader(s.newRawImageHeader(kWidth, kHeight, 8, 24, imageio::ColorSpaceModel::RGB),
                                   header);
  if (!s.writeRawFileWithBuffer(header, sizeof header)) return false;
  const std::uint32_t rowBytes = kWidth * 3, rows = kBandBytes / (kWidth * 4);
  std::vector<std::uint8_t> band(std::size_t(rowBytes) * rows);
  for (std::uint32_t top = 0; top < kHeight; top += rows) {
    const std::uint32_t n = std::min(rows, kHeight - top);
    for (std::uint32_t y = 0; y < n; ++y)
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        std::uint8_t* p = &band[std::size_t(y) * rowBytes + x * 3];
        const std::uint32_t r = top + y;
        const bool ink = (r / 40) % 3 == 0 && (x / 9 + r / 13) % 5 < 3;
        p[0] = ink ? 20 : std::uint8_t(235 + x % 16);
        p[1] = ink ? 20 : std::uint8_t(240 - r % 8);
        p[2] = ink ? 30 : std::uint8_t(x * 255 / kWidth);
      }
    if (!s.writeRawFileWithBuffer(band.data(), std::size_t(n) * rowBytes)) return false;
  }
  return s.closeRawFile() && s.saveImageWithWidth(kWidth, kHeight);
}

// For comparison: the same page held whole in memory and written from there.
bool saveFromMemory(const std::string& folder) {
  std::vector<std::uint8_t> page(std::size_t(kWidth) * kHeight * 3);
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = std::uint8_t(i * 7);
  auto dest = imageio::ImageDestination::createWithURL(folder + "/page.memory.tiff", imageio::kUTTypeTIFF, 1);
  if (!dest) return false;
  dest->addImage(imageio::Image::create(kWidth, kHeight, 8, 24, kWidth * 3, imageio::CreateDeviceRGB(),
                                        imageio::AlphaInfo::None,
                                        imageio::DataProvider::createWithData(std::move(page))));
  return dest->finalize();
}

}  // namespace
}  // namespace bench

// The program's main is global; its helpers live in the benchmarks' namespace.
using namespace bench;

int main() {
  char tmpl[] = "/tmp/icapages-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string folder = tmpl;
  ::setenv("TMPDIR", folder.c_str(), 1);
  const struct {
    const char* uti;
    const char* ext;
  } types[] = {{"public.tiff", "tiff"},
               {"public.png", "png"},
               {"com.microsoft.bmp", "bmp"},
               {"public.jpeg", "jpeg"},
               {nullptr, "memory.tiff"}};
  std::printf("page %u x %u RGB: %.1f MB of rows, band %u bytes\n", kWidth, kHeight,
              double(kWidth) * kHeight * 3 / 1e6, kBandBytes);
  int failures = 0;
  for (const auto& t : types) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) _exit((t.uti ? scanAndSave(folder, t.uti, t.ext) : saveFromMemory(folder)) ? 0 : 1);
    int status = 0;
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    failures += !ok;
    const std::string file = folder + "/page." + t.ext;
    std::printf("%-20s %s  %6.2f s  peak RSS %6.1f MB  file %7.1f MB\n",
                t.uti ? t.uti : "public.tiff (whole)", ok ? "ok    " : "FAILED", secs,
                double(ru.ru_maxrss) / 1024, ok ? double(fs::file_size(file)) / 1e6 : 0.0);
    if (!t.uti) std::printf("  (the last row: the same page held whole in memory, for comparison)\n");
    fs::remove(file);
  }
  fs::remove_all(folder);
  return failures ? 1 : 0;
}
