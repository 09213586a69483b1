// The fax colour library: loading, the page's records, and the callbacks that store result lines.
#include "FaxColour.h"

#include "FaxText.h"

#include <cstring>

namespace faxweave {

namespace {
// Collects the colour library's result lines into page planes and builds the records that a
// conversion starts from. A page is sized with reset and made current with attach; after that
// LockBuffer hands out the one-line buffer and UnlockBuffer stores its contents through storeLine.
// The callbacks get no page pointer, so g_planes is their only way to the page and one page can be
// converted at a time. The density and job records are built apart from this, from the options and
// the page's properties.
PagePlanes* g_planes = nullptr;  // the page whose lines the library is producing
}

void PagePlanes::reset(uint32_t lineWidth, uint32_t lineCount, bool isColour, bool isTurned) {
  rowBytes = lineWidth / 8;
  lines = lineCount;
  colour = isColour;
  turned = isTurned;
  size_t planeBytes = size_t(rowBytes) * lines;
  for (int p = 0; p < 4; ++p) {
    bool used = colour || p == K;
    // Planes start as zeros, so a row that never arrives stays zero; on a grey page C, M and Y are
    // left empty.
    plane[p].assign(used ? planeBytes : 0, 0);
    writePos[p] = turned ? plane[p].size() : 0;
  }
  one_bitlinebuff.assign(size_t(rowBytes) * (colour ? 4 : 1), 0);
}

void PagePlanes::storeLine() {
  const size_t r = rowBytes;
  auto store = [&](int p, const uint8_t* part) {
    size_t& pos = writePos[p];
    if (turned) {
      // Turned pages fill from the end: with 2 bytes a row and 3 lines, rows go to offsets 4, 2
      // and 0, and a fourth is dropped because 0 is less than 2.
      if (pos < r) return;
      pos -= r;
      std::memcpy(plane[p].data() + pos, part, r);
    } else {
      if (pos + r > plane[p].size()) return;
      std::memcpy(plane[p].data() + pos, part, r);
      pos += r;
    }
  };
  if (r == 0) return;
  if (colour) {
    for (int p = 0; p < 4; ++p) store(p, one_bitlinebuff.data() + size_t(p) * r);  // parts come as C, M, Y, K
  } else {
    store(K, one_bitlinebuff.data());
  }
}

void FaxColourLibrary::attach(PagePlanes* planes) { g_planes = planes; }

uint8_t* LockBuffer() { return g_planes ? g_planes->one_bitlinebuff.data() : nullptr; }

void UnlockBuffer(int32_t, int32_t, int32_t, int32_t) {
  if (g_planes) g_planes->storeLine();
}

bool FaxColourLibrary::load(const std::string& folder) {
  // Closes the previous library before the next dlopen; a single assignment would open the new one
  // while the old was still loaded.
  m_library = DeviceLibrary();
  m_library = DeviceLibrary(folder + "/dorvelacl.dylib");
  if (!m_library.loaded()) return false;
  bool ok = m_library.resolve("RVDCMS", RVDCMS);
  // The lookup stands before ok in the expression, so the later entry points are still resolved
  // after one is missing.
  ok = m_library.resolve("InitRVDCMS", InitRVDCMS) && ok;
  ok = m_library.resolve("CreateRVDCMS", CreateRVDCMS) && ok;
  ok = m_library.resolve("EndRVDCMS", EndRVDCMS) && ok;
  ok = m_library.resolve("StartColorAdjust", StartColorAdjust) && ok;
  return ok;
}

void fillColorBalance(const char* name, const JobOptions& options, int& level) {
  level = 0;
  auto value = options.get(name);
  if (!value) return;
  // printdeck sends the positive levels without their sign: both forms count.
  static constexpr struct {
    const char* text;
    int level;
  } kLevels[] = {{"+3", 3},  {"+2", 2},  {"+1", 1}, {"0", 0}, {"-3", -3},
                 {"-2", -2}, {"-1", -1}, {"3", 3},  {"2", 2}, {"1", 1}};
  for (const auto& entry : kLevels) {
    if (equalsNoCase(*value, entry.text)) {
      level = entry.level;
      return;
    }
  }
}

namespace {

int32_t levelCode(int level) {
  switch (level) {
    case -3:
      return 1;
    case -2:
      return 2;
    case -1:
      return 3;
    case 1:
      return 4;
    case 2:
      return 5;
    case 3:
      return 6;
    default:
      return 0;
  }
}

}  // namespace

ADJUSTSTR makeAdjustStr(const JobOptions& options, bool colour) {
  static constexpr const char* kColours[] = {"Black", "Cyan", "Magenta", "Yellow"};
  static constexpr const char* kLevels[] = {"High", "Mid", "Low"};
  int32_t words[4] = {};
  bool anySet = false;
  for (int c = 0; c < (colour ? 4 : 1); ++c) {
    int32_t word = 0;
    for (int l = 0; l < 3; ++l) {
      std::string name = std::string("ZRColorDensity") + kColours[c] + kLevels[l];
      int level = 0;
      fillColorBalance(name.c_str(), options, level);
      anySet = anySet || level != 0;
      // One hex digit a level, High first: +3, 0 and -1 have the codes 6, 0 and 3 and pack to
      // 0x603.
      word = word * 16 + levelCode(level);
    }
    words[c] = word;
  }
  ADJUSTSTR adjust;
  std::memset(&adjust, 0, sizeof adjust);
  adjust.Word0 = anySet ? 8 : 0;
  adjust.DensityBlack = words[0];
  adjust.DensityCyan = words[1];
  adjust.DensityMagenta = words[2];
  adjust.DensityYellow = words[3];
  return adjust;
}

RVDCOLOR makeRvdColor(uint32_t lineWidth, unsigned mediaType, bool colour, const char* pathPrefix) {
  RVDCOLOR job;
  std::memset(&job, 0, sizeof job);
  job.LockBuffer = LockBuffer;
  job.UnlockBuffer = UnlockBuffer;
  job.ModeFlags = RVD_MODE_FAX;
  job.HTWidth = int32_t(lineWidth);
  job.HTScaleX = 10000;
  job.HTScaleY = 10000;
  job.Word44 = mediaType == 4 ? 4 : (mediaType >= 10 && mediaType <= 13) ? 2 : 1;
  job.Word48 = 12;
  job.OutputFormat = colour ? 2 : 1;
  job.ColourMode = colour ? 4 : 9;
  job.DescreenOn = 1;
  job.Level = 1;
  job.Word60 = colour ? 2222 : 2;
  job.Word64 = colour ? 2 : 0;
  // Only the pointer is stored, so the caller's text has to outlive the record.
  job.PathPrefix = pathPrefix;
  return job;
}

}  // namespace faxweave
