// Stand-in of the device's fax colour library: ordered-dither conversion of fax lines to one-bit planes.
//
// Test knobs (environment): DORVELACL_FAIL_INIT=N makes the N-th and every later InitRVDCMS of the
// process fail; DORVELACL_HOLD_LINES=N holds back up to N result lines, which then come back
// during EndRVDCMS, as the real library may do; DORVELACL_TRACE=FILE appends one line per
// InitRVDCMS and StartColorAdjust with the record fields received, so a test can see them.
#include <devlib/ColourLibrary.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#define RVD_EXPORT extern "C" __attribute__((visibility("default")))

namespace dorvelacl {
namespace {

constexpr int32_t kMaxWidth = 1 << 16;

// 8x8 Bayer matrix: the dot order of the ordered dither.
constexpr uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

enum Plane { C = 0, M = 1, Y = 2, K = 3 };

struct Job {
  int32_t number = -1;
  bool open = false;
  bool colour = false;
  int32_t width = 0;
  RVDLockBufferProc lock = nullptr;
  RVDUnlockBufferProc unlock = nullptr;
  int density[4][3] = {};  // per plane C, M, Y, K: level of High, Mid, Low
  size_t hold = 0;
  std::deque<std::vector<uint8_t>> held;
};

Job g_job;
int32_t g_nextJob = 0;
int g_inits = 0;

long knob(const char* name) {
  const char* text = std::getenv(name);
  return text ? std::strtol(text, nullptr, 10) : 0;
}

int levelOfCode(int code) {
  static constexpr int kLevels[] = {0, -3, -2, -1, 1, 2, 3};
  return (code >= 0 && code <= 6) ? kLevels[code] : 0;
}

void setDensity(int plane, int32_t word) {
  g_job.density[plane][0] = levelOfCode((word >> 8) & 0xF);
  g_job.density[plane][1] = levelOfCode((word >> 4) & 0xF);
  g_job.density[plane][2] = levelOfCode(word & 0xF);
}

// Darkness after the plane's density levels: High for dark tones, Low for light ones.
int adjust(int plane, int darkness) {
  if (darkness == 0 || darkness == 255) return darkness;
  int band = darkness >= 170 ? 0 : darkness >= 85 ? 1 : 2;
  return std::clamp(darkness + 12 * g_job.density[plane][band], 0, 255);
}

bool dot(int plane, int darkness, int x, int y) {
  int threshold = kBayer[(y + 2 * plane) & 7][(x + 3 * plane) & 7] * 4 + 2;
  return adjust(plane, darkness) > threshold;
}

// Converts one input line into the output parts (K, or C, M, Y, K), MSB first, 1 = ink.
void convert(const uint8_t* in, int32_t y, uint8_t* out) {
  const int32_t w = g_job.width;
  const size_t r = size_t(w) / 8;
  std::memset(out, 0, r * (g_job.colour ? 4 : 1));
  for (int32_t x = 0; x < w; ++x) {
    const uint8_t bit = uint8_t(0x80 >> (x & 7));
    const size_t at = size_t(x) / 8;
    if (!g_job.colour) {
      if (dot(K, 255 - in[x], x, y)) out[at] |= bit;
      continue;
    }
    int c = 255 - in[3 * x], m = 255 - in[3 * x + 1], ye = 255 - in[3 * x + 2];
    int k = std::min({c, m, ye});
    const int tone[4] = {c - k, m - k, ye - k, k};
    for (int p = 0; p < 4; ++p) {
      if (dot(p, tone[p], x, y)) out[size_t(p) * r + at] |= bit;
    }
  }
}

void deliver(const std::vector<uint8_t>& line) {
  uint8_t* buffer = g_job.lock ? g_job.lock() : nullptr;
  if (!buffer) return;
  std::memcpy(buffer, line.data(), line.size());
  if (g_job.unlock) g_job.unlock(0, 0, 0, 0);
}

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

void trace(const char* format, ...) {
  const char* path = std::getenv("DORVELACL_TRACE");
  FILE* file = path ? std::fopen(path, "a") : nullptr;
  if (!file) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
  std::fclose(file);
}

}  // namespace
}  // namespace dorvelacl

// The exports are global C calls; they reach the module through its namespace.
using namespace dorvelacl;

RVD_EXPORT int32_t InitRVDCMS(RVDCOLOR* job) {
  ++g_inits;
  if (job)
    trace("init width=%d mode=%u media=%d word48=%d format=%d colour=%d word60=%d word64=%d prefix=%s\n",
          job->HTWidth, job->ModeFlags, job->Word44, job->Word48, job->OutputFormat, job->ColourMode,
          job->Word60, job->Word64, job->PathPrefix ? job->PathPrefix : "(none)");
  long failFrom = knob("DORVELACL_FAIL_INIT");
  if (failFrom > 0 && g_inits >= failFrom) return -1;
  if (!job || !job->LockBuffer || !job->UnlockBuffer || job->HTWidth <= 0 || job->HTWidth > kMaxWidth ||
      job->HTWidth % 8 != 0 || (job->OutputFormat != 1 && job->OutputFormat != 2))
    return -1;
  g_job = Job{};
  g_job.number = g_nextJob++;
  g_job.colour = job->OutputFormat == 2;
  g_job.width = job->HTWidth;
  g_job.lock = job->LockBuffer;
  g_job.unlock = job->UnlockBuffer;
  g_job.hold = size_t(std::max(0L, knob("DORVELACL_HOLD_LINES")));
  g_job.open = true;
  return g_job.number;
}

RVD_EXPORT int32_t StartColorAdjust(ADJUSTSTR* adjust) {
  if (!g_job.open || !adjust) return -1;
  trace("adjust flag=%d black=%x cyan=%x magenta=%x yellow=%x\n", adjust->Word0,
        unsigned(adjust->DensityBlack), unsigned(adjust->DensityCyan), unsigned(adjust->DensityMagenta),
        unsigned(adjust->DensityYellow));
  if (adjust->Word0 & 8) {
    setDensity(K, adjust->DensityBlack);
    setDensity(C, adjust->DensityCyan);
    setDensity(M, adjust->DensityMagenta);
    setDensity(Y, adjust->DensityYellow);
  }
  return 0;
}

RVD_EXPORT int32_t CreateRVDCMS(int32_t job) { return (g_job.open && job == g_job.number) ? 0 : -1; }

RVD_EXPORT int32_t RVDCMS(int32_t job, uint8_t* input, uint8_t*, int32_t lines, int32_t firstLine) {
  if (!g_job.open || job != g_job.number || !input || lines < 0) return -1;
  const size_t inBytes = size_t(g_job.width) * (g_job.colour ? 3 : 1);
  const size_t outBytes = size_t(g_job.width) / 8 * (g_job.colour ? 4 : 1);
  for (int32_t n = 0; n < lines; ++n) {
    if (g_job.hold == 0) {
      // Nothing held back: convert straight into the caller's buffer.
      uint8_t* buffer = g_job.lock();
      if (buffer) {
        convert(input + size_t(n) * inBytes, firstLine + n, buffer);
        g_job.unlock(0, 0, 0, 0);
      }
      continue;
    }
    std::vector<uint8_t> line(outBytes);
    convert(input + size_t(n) * inBytes, firstLine + n, line.data());
    g_job.held.push_back(std::move(line));
    while (g_job.held.size() > g_job.hold) {
      deliver(g_job.held.front());
      g_job.held.pop_front();
    }
  }
  return 0;
}

RVD_EXPORT int32_t EndRVDCMS(int32_t job) {
  if (!g_job.open || job != g_job.number) return -1;
  while (!g_job.held.empty()) {
    deliver(g_job.held.front());
    g_job.held.pop_front();
  }
  g_job.open = false;
  return 0;
}
