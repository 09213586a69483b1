// Times an A4 colour page at 300 and 600 dpi through the TWAIN data source (memory transfers in 64 KB
// buffers, and native) beside the driver stand-in's own line reads of that page and a plain memcpy of
// the bytes the host receives, and prints the times and their ratios.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "devlib/ScannerDriver.h"
#include "twain/host/host.h"
#include "twain/platform.h"

namespace fs = std::filesystem;

namespace {

constexpr double kA4Width = 210 / 25.4, kA4Length = 297 / 25.4;  // inches
constexpr TW_UINT32 kBufferBytes = 64 * 1024;
constexpr int kRounds = 9;

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The fastest of the runs of one measure, in milliseconds.
class Best {
 public:
  // Times one run of `run` (which answers false when the run failed).
  template <typename Run>
  bool Time(Run&& run) {
    Clock::time_point start = Clock::now();
    if (!run()) return false;
    m_best = std::min(m_best, Milliseconds(Clock::now() - start));
    return true;
  }
  double ms() const { return m_best; }

 private:
  double m_best = 1e300;
};

// A private Preferences folder (the device token's files live there), removed at the end.
class PrivateConfig {
 public:
  PrivateConfig() {
    std::string tmpl = (fs::temp_directory_path() / "twainbench.XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) m_root = tmpl;
    ::setenv("XDG_CONFIG_HOME", m_root.c_str(), 1);
  }
  ~PrivateConfig() {
    std::error_code ec;
    fs::remove_all(m_root, ec);
  }
  PrivateConfig(const PrivateConfig&) = delete;
  PrivateConfig& operator=(const PrivateConfig&) = delete;
  const fs::path& root() const { return m_root; }

 private:
  fs::path m_root;
};

// What one page through the source delivered.
struct Delivered {
  std::size_t bytes = 0;  // image bytes handed to the host
  std::int32_t width = 0, height = 0;
};

// The source in state 4 with an A4 colour page negotiated at `dpi`, in transfer mode `mech`.
bool Negotiate(twainhost::Host& host, int dpi, TW_UINT16 mech) {
  const TW_UINT32 fix = static_cast<TW_UINT32>(dpi) & 0xFFFF;
  return host.SetOneValue(ICAP_XFERMECH, TWTY_UINT16, mech) == TWRC_SUCCESS &&
         host.SetOneValue(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB) == TWRC_SUCCESS &&
         host.SetOneValue(ICAP_XRESOLUTION, TWTY_FIX32, fix) == TWRC_SUCCESS &&
         host.SetOneValue(ICAP_YRESOLUTION, TWTY_FIX32, fix) == TWRC_SUCCESS &&
         host.SetLayout(0, 0, kA4Width, kA4Length) == TWRC_SUCCESS;
}

// Ends the page and leaves the source in state 4, ready for the next round.
bool Finish(twainhost::Host& host) {
  TW_UINT16 count = 0;
  bool ok = host.EndXfer(count) == TWRC_SUCCESS && count == 0;
  return host.Disable() == TWRC_SUCCESS && ok;
}

// One page in memory pieces of 64 KB, each left in the host's one buffer as an application would
// take it from there. Enabled with the window (`ui`, and no display), the source hands every request to
// its own thread.
bool MemoryPage(twainhost::Host& host, std::vector<std::uint8_t>& buffer, Delivered& out, bool ui = false) {
  host.notices.clear();
  if (host.Enable(ui) != TWRC_SUCCESS || host.Count(MSG_XFERREADY) != 1) return false;
  TW_IMAGEINFO info{};
  if (host.Entry(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) != TWRC_SUCCESS) return false;
  out = Delivered{0, info.ImageWidth, info.ImageLength};
  TW_UINT16 rc = TWRC_SUCCESS;
  while (rc == TWRC_SUCCESS) {
    TW_IMAGEMEMXFER xfer{};
    xfer.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    xfer.Memory.Length = kBufferBytes;
    xfer.Memory.TheMem = buffer.data();
    rc = host.Entry(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
    out.bytes += xfer.BytesWritten;
  }
  return rc == TWRC_XFERDONE && Finish(host);
}

// One page as a native bitmap handle, freed by the host.
bool NativePage(twainhost::Host& host, Delivered& out) {
  host.notices.clear();
  if (host.Enable(false) != TWRC_SUCCESS || host.Count(MSG_XFERREADY) != 1) return false;
  TW_HANDLE handle = nullptr;
  TW_UINT16 rc = host.Entry(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
  twain::DibInfo dib;
  bool ok = rc == TWRC_XFERDONE && handle != nullptr &&
            twain::ReadDibHeader(static_cast<const std::uint8_t*>(twain::HandleLock(handle)), dib);
  if (ok) out = Delivered{twain::DibSize(dib), dib.width, dib.height};
  twain::HandleFree(handle);
  return ok && Finish(host);
}

// The scan parameters the source's driver bridge gave the driver, from the driver stand-in's log.
std::optional<_ScanParameter> LoggedParameters(const fs::path& log) {
  std::ifstream in(log);
  std::string line;
  std::optional<_ScanParameter> found;
  while (std::getline(in, line)) {
    unsigned x, y, left, top, width, length, colour, from, bits;
    int ok;
    if (std::sscanf(line.c_str(),
                    "SetScanParameter xres=%u yres=%u left=%u top=%u width=%u length=%u color=%u from=%u "
                    "bits=%u -> %d",
                    &x, &y, &left, &top, &width, &length, &colour, &from, &bits, &ok) == 10 &&
        ok == 1) {
      _ScanParameter p{};
      p.XResolution = static_cast<std::uint16_t>(x);
      p.YResolution = static_cast<std::uint16_t>(y);
      p.Left = static_cast<std::uint16_t>(left);
      p.Top = static_cast<std::uint16_t>(top);
      p.Width = static_cast<std::uint16_t>(width);
      p.Length = static_cast<std::uint16_t>(length);
      p.ColorCode = static_cast<std::uint8_t>(colour);
      p.ScanFrom = static_cast<std::uint8_t>(from);
      p.BitsPerPixel = static_cast<std::uint8_t>(bits);
      found = p;
    }
  }
  return found;
}

// The driver stand-in by itself, a separate copy of the library the source loads.
class Driver {
 public:
  explicit Driver(const std::string& path) : m_library(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!m_library) return;
    Bind("FindScannerEx", m_find);
    Bind("InitializeDriver", m_initDriver);
    Bind("InitializeScanner", m_initScanner);
    Bind("TerminateDriver", m_terminate);
    Bind("SetScanParameter", m_set);
    Bind("GetScanParameter", m_get);
    Bind("StartScan", m_start);
    Bind("ReadScan", m_read);
    Bind("StopScan", m_stop);
  }
  ~Driver() {
    if (m_library) dlclose(m_library);
  }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;
  bool loaded() const {
    return m_library && m_find && m_initDriver && m_initScanner && m_terminate && m_set && m_get && m_start &&
           m_read && m_stop;
  }

  // Opens the device, reads every line of the page `param` describes, and closes it; the lines read.
  long Page(_ScanParameter param, std::vector<std::uint8_t>& line) {
    USBDeviceID table[kUSBIDTableEntries] = {{kDeviceVendorID, kDeviceProductID}};
    if (!m_find(0, table) || !m_initDriver() || !m_initScanner() || !m_set(&param) || !m_get(&param) ||
        !m_start())
      return -1;
    const std::size_t bytes = ScanNativeLineBytes(param.ColorCode, param.PixelNum);
    if (line.size() < bytes) line.resize(bytes);
    long lines = 0;
    std::uint8_t flag = 0;
    std::uint32_t got = 0;
    while (lines < param.Length && m_read(&flag, line.data(), static_cast<std::uint32_t>(bytes), &got))
      ++lines;
    m_stop();
    m_terminate();
    return lines;
  }

 private:
  template <typename Proc>
  void Bind(const char* name, Proc& proc) {
    proc = reinterpret_cast<Proc>(dlsym(m_library, name));
  }
  void* m_library;
  FindScannerExProc m_find = nullptr;
  InitializeDriverProc m_initDriver = nullptr;
  InitializeScannerProc m_initScanner = nullptr;
  TerminateDriverProc m_terminate = nullptr;
  SetScanParameterProc m_set = nullptr;
  GetScanParameterProc m_get = nullptr;
  StartScanProc m_start = nullptr;
  ReadScanProc m_read = nullptr;
  StopScanProc m_stop = nullptr;
};

int Fail(const char* what) {
  std::fprintf(stderr, "twain_bench: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  const char* build = std::getenv("SUITE_BUILD_DIR");
  const std::string dir = build ? build : SUITE_BUILD_DIR_DEFAULT;
  const std::string source = dir + "/bundles/halvor7twn.ds/Contents/MacOS/halvor7twn.ds";
  PrivateConfig config;
  const fs::path log = config.root() / "dxlld.log";
  // The default simulated device: USB, flatbed, the colour chart.
  ::setenv("DXLLD_SIM", "", 1);
  ::unsetenv("HALVOR7CL_SIM");
  // No display: an enable with the window scans at once, its requests served by the source's thread.
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");

  twainhost::Host host("twain_bench");
  if (!host.Load(source)) return Fail(host.error().c_str());
  if (host.OpenDS() != TWRC_SUCCESS) return Fail("MSG_OPENDS failed");
  Driver driver(dir + "/lib/DXLLD.dylib");
  if (!driver.loaded()) return Fail("cannot load the driver stand-in from the build's lib folder");

  std::printf("A4 colour page (%.2f x %.2f in) through %s, best of %d runs; memory pieces of %u bytes\n",
              kA4Width, kA4Length, "halvor7twn.ds", kRounds, kBufferBytes);
  std::vector<std::uint8_t> buffer(kBufferBytes), line;
  for (int dpi : {300, 600}) {
    // One untimed page with the driver's log on tells the lines the bridge asks the driver for.
    ::setenv("DXLLD_SIM", ("log=" + log.string()).c_str(), 1);
    Delivered memory, native;
    if (!Negotiate(host, dpi, TWSX_MEMORY) || !MemoryPage(host, buffer, memory))
      return Fail("memory transfer failed");
    ::setenv("DXLLD_SIM", "", 1);
    std::optional<_ScanParameter> param = LoggedParameters(log);
    std::error_code ec;
    fs::remove(log, ec);
    if (!param) return Fail("no scan parameters in the driver stand-in's log");

    // The measures take turns, so that a busy moment of the machine falls on all of them alike.
    std::vector<std::uint8_t> from(memory.bytes, 0x5A), to(memory.bytes, 0);
    Best tMemory, tThread, tNative, tDriver, tCopy;
    Delivered threaded;
    long lines = 0;
    for (int round = 0; round < kRounds; ++round) {
      bool ok = Negotiate(host, dpi, TWSX_MEMORY) &&
                tMemory.Time([&] { return MemoryPage(host, buffer, memory); }) &&
                Negotiate(host, dpi, TWSX_MEMORY) &&
                tThread.Time([&] { return MemoryPage(host, buffer, threaded, true); }) &&
                Negotiate(host, dpi, TWSX_NATIVE) && tNative.Time([&] { return NativePage(host, native); }) &&
                tDriver.Time([&] { return (lines = driver.Page(*param, line)) == param->Length; }) &&
                tCopy.Time([&] {
                  std::memcpy(to.data(), from.data(), from.size());
                  return to[to.size() / 2] == 0x5A;  // the copy is used, so it stays
                });
      if (!ok || threaded.bytes != memory.bytes) return Fail("a timed run failed");
    }
    const double mb = static_cast<double>(memory.bytes) / 1e6;
    std::printf(
        "\n%d dpi: %d x %d pixels, %.1f MB in memory pieces; native %d x %d (%.1f MB DIB); driver %ld "
        "lines of %u pixels at %u dpi\n",
        dpi, memory.width, memory.height, mb, native.width, native.height, native.bytes / 1e6, lines,
        param->Width, param->XResolution);
    std::printf("  %-28s %9.1f ms  %7.0f MB/s\n", "memcpy of the page's bytes", tCopy.ms(),
                mb / tCopy.ms() * 1e3);
    std::printf("  %-28s %9.1f ms\n", "driver stand-in's reads", tDriver.ms());
    const struct {
      const char* name;
      double time;
    } runs[] = {{"source, memory (64 KB)", tMemory.ms()}, {"source, native", tNative.ms()}};
    for (const auto& run : runs) {
      const double own = run.time - tDriver.ms();
      std::printf(
          "  %-28s %9.1f ms  %7.0f MB/s  own work %.1f ms = %.2f x the driver's reads%s;"
          " %.3f x memcpy's speed\n",
          run.name, run.time, mb / run.time * 1e3, own, own / tDriver.ms(),
          own <= tDriver.ms() ? "" : " (goal: 1)", tCopy.ms() / run.time);
    }
    const double handOff = (tThread.ms() / tMemory.ms() - 1) * 100;
    std::printf("  %-28s %9.1f ms  hand-off to the source's thread %+.1f%% (goal: under 5%%): %s\n",
                "source's thread, memory", tThread.ms(), handOff, handOff < 5 ? "met" : "missed");
    const double speed = tCopy.ms() / tMemory.ms();
    std::printf("  goals: own work <= driver reads: %s; memory transfer >= 0.3 x memcpy: %s (%.3f)\n",
                tMemory.ms() - tDriver.ms() <= tDriver.ms() && tNative.ms() - tDriver.ms() <= tDriver.ms()
                    ? "met"
                    : "missed",
                speed >= 0.3 ? "met" : "missed", speed);
  }
  host.CloseDS();
  return 0;
}
