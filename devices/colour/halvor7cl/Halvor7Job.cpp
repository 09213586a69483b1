// The scanning colour library's processing rule: scaling, curves, grey and 1-bit output, hold-back.
#include "Halvor7Job.h"

#include <cmath>
#include <utility>

namespace halvor7cl {

namespace {

constexpr int kUnit = 10000;             // scales are given in 1/10000
constexpr int kMaxInputWidth = 1 << 20;  // far beyond any page; keeps sizes in range

// Mode flag of 1-bit output (black and white).
constexpr std::uint32_t kOneBitFlag = 0x20;

}  // namespace

CurveTable IdentityCurves() {
  CurveTable table{};
  for (int k = 0; k < 3; ++k)
    for (int v = 0; v < 256; ++v) table[static_cast<std::size_t>(k * 256 + v)] = static_cast<std::uint8_t>(v);
  return table;
}

std::optional<std::uint8_t> CurveValue(const ChannelCurve& c, int x) {
  // All limits are checked before any arithmetic. A highlight above the shadow makes span at least
  // 1, so the divisions below cannot divide by zero.
  auto level = [](int v) { return v >= 0 && v <= 255; };
  if (c.gamma <= 0 || c.highlight <= c.shadow || !level(c.shadow) || !level(c.highlight) ||
      !level(c.outputLow) || !level(c.outputHigh) || !level(x))
    return std::nullopt;
  if (x <= c.shadow) return static_cast<std::uint8_t>(c.outputLow);
  if (x >= c.highlight) return static_cast<std::uint8_t>(c.outputHigh);
  int span = c.highlight - c.shadow;
  int range = c.outputHigh - c.outputLow;
  int out;
  if (c.gamma == 100) {
    // With shadow 0, highlight 255 and outputs 0 to 100, x = 128 gives 128 * 100 / 255 = 50. The
    // outputs may also fall: from 255 to 0, x = 1 gives 255 - 1 = 254.
    out = c.outputLow + (x - c.shadow) * range / span;
  } else {
    // With gamma 200 over the full range, x = 64 gives the square root of 64 / 255, about 0.501,
    // times 255, which truncates to 127. Gamma 100 would give 64.
    double fraction = static_cast<double>(x - c.shadow) / span;
    out = c.outputLow + static_cast<int>(range * std::pow(fraction, 100.0 / c.gamma));
  }
  return static_cast<std::uint8_t>(out < 0 ? 0 : out > 255 ? 255 : out);
}

bool ApplyCurves(int selector, const std::array<ChannelCurve, 3>& curves, CurveTable& table) {
  if (selector != 4 && selector != 5) return false;
  // Built aside so that a bad curve for green or blue does not leave the caller with red already
  // changed.
  CurveTable result = table;
  for (std::size_t k = 0; k < 3; ++k) {
    for (int v = 0; v < 256; ++v) {
      std::size_t at = k * 256 + static_cast<std::size_t>(v);
      // Selector 5 chains curves: an entry that already holds 64 becomes the curve's value at 64,
      // whatever its position v is.
      int x = selector == 4 ? v : table[at];
      std::optional<std::uint8_t> y = CurveValue(curves[k], x);
      if (!y) return false;
      result[at] = *y;
    }
  }
  table = result;
  return true;
}

std::optional<Job> Job::Create(const RVDCOLOR& record, int holdBack) {
  if (record.HTScaleX <= 0 || record.HTScaleY <= 0 || record.HTWidth < 1 || record.HTWidth > kMaxInputWidth ||
      holdBack < 0)
    return std::nullopt;
  Job job;
  job.m_inWidth = record.HTWidth;
  job.m_inBytesPerPixel = record.OutputFormat == 2 ? 3 : 1;
  job.m_scaleX = record.HTScaleX;
  job.m_scaleY = record.HTScaleY;
  // Multiplied in 64 bits, since width times scale can exceed 32. HTWidth 1000 at unit scale gives
  // 999 pixels, and at 20000 it gives 1998.
  std::int64_t width = (static_cast<std::int64_t>(record.HTWidth) - 1) * record.HTScaleX / kUnit;
  // The limit is 16 * 2^20 = 16777216 pixels, so the width fits an int.
  if (width > kMaxInputWidth * 16LL) return std::nullopt;
  job.m_outWidth = static_cast<int>(width);
  job.m_oneBit = (record.ModeFlags & kOneBitFlag) != 0;
  // The 1-bit flag wins over the colour mode, so at most one of the two is set. With neither set,
  // the output is grey.
  job.m_rgbOut = !job.m_oneBit && record.ColourMode == 2;
  job.m_level = record.Level;
  job.m_holdBack = holdBack;
  return job;
}

std::size_t Job::OutputBytes() const {
  std::size_t w = static_cast<std::size_t>(m_outWidth);
  // A 1-bit row is rounded up to whole bytes: 10 pixels take 2.
  return m_rgbOut ? 3 * w : m_oneBit ? (w + 7) / 8 : w;
}

std::vector<std::uint8_t> Job::MakeRow(const std::uint8_t* line) const {
  // The zero fill matters for 1-bit rows, where only white pixels set a bit and black ones are
  // never written.
  std::vector<std::uint8_t> row(OutputBytes(), 0);
  // The job's fields are read into locals once: every byte stored in the row could otherwise alias them.
  const CurveTable curves = m_curves;
  const std::uint8_t* red = curves.data();
  const std::uint8_t* green = red + 256;
  const std::uint8_t* blue = green + 256;
  const int width = m_outWidth, level = m_level;
  const std::int64_t scale = m_scaleX, last = m_inWidth - 1, step = m_inBytesPerPixel;
  const bool rgbIn = step == 3, rgbOut = m_rgbOut, oneBit = m_oneBit;
  std::uint8_t* out = row.data();
  // Only the sampled input pixels are read; at unit scale output pixel c is input pixel c.
  auto pixel = [&](int c) {
    // At scale 20000 output pixel 3 comes from input pixel 1, and at 5000 from input pixel 6. The
    // next line caps the index at the last input pixel.
    std::int64_t source = scale == kUnit ? c : static_cast<std::int64_t>(c) * kUnit / scale;
    return line + (source < last ? source : last) * step;
  };
  if (rgbOut) {
    // Colour rows need no grey value.
    for (int c = 0; c < width; ++c, out += 3) {
      const std::uint8_t* px = pixel(c);
      if (rgbIn) {
        out[0] = red[px[0]];
        out[1] = green[px[1]];
        out[2] = blue[px[2]];
      } else {
        out[0] = out[1] = out[2] = red[px[0]];
      }
    }
    return row;
  }
  for (int c = 0; c < width; ++c) {
    const std::uint8_t* px = pixel(c);
    // The weights add up to 1000, so white stays 255. Pure red with identity curves gives 299 *
    // 255 / 1000 = 76.
    int grey = rgbIn ? (299 * red[px[0]] + 587 * green[px[1]] + 114 * blue[px[2]]) / 1000 : red[px[0]];
    std::size_t at = static_cast<std::size_t>(c);
    if (oneBit) {
      // Pixel 10 goes to byte 1 as 0x80 >> 2 = 0x20. A level of 0 or less makes every pixel white.
      if (grey >= level) out[at / 8] |= static_cast<std::uint8_t>(0x80u >> (at % 8));
    } else {
      out[at] = static_cast<std::uint8_t>(grey);
    }
  }
  return row;
}

std::vector<std::vector<std::uint8_t>> Job::Process(const std::uint8_t* line) {
  long current = m_linesIn++;
  // Rounded up to the total of rows that should exist by now. At HTScaleY 15000 the first line
  // brings 2 rows and the second 1. At 5000 the first line brings 1 and the second none.
  std::int64_t rows = (static_cast<std::int64_t>(m_linesIn) * m_scaleY + kUnit - 1) / kUnit;
  if (m_rowsOut < rows) {
    // Every new row comes from the line just given (floor(r * 10000 / HTScaleY) == current).
    std::vector<std::uint8_t> row = MakeRow(line);
    // Repeated rows are copies, and the last one takes the row itself by move.
    for (; m_rowsOut + 1 < rows; ++m_rowsOut) m_pending.push_back({current, row});
    m_pending.push_back({current, std::move(row)});
    ++m_rowsOut;
  }
  std::vector<std::vector<std::uint8_t>> due;
  while (!m_pending.empty() && m_pending.front().sourceLine <= current - m_holdBack) {
    due.push_back(std::move(m_pending.front().row));
    m_pending.pop_front();
  }
  return due;
}

// Returns the rows oldest first and empties the queue. The line and row counters are left as they
// are.
std::vector<std::vector<std::uint8_t>> Job::Flush() {
  std::vector<std::vector<std::uint8_t>> rest;
  for (Pending& p : m_pending) rest.push_back(std::move(p.row));
  m_pending.clear();
  return rest;
}

}  // namespace halvor7cl
