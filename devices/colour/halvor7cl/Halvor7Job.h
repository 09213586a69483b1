// The scanning colour library's processing rule: one job from its RVDCOLOR record to output rows.
#pragma once

#include <devlib/ColourLibrary.h>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace halvor7cl {

// The curve table: 256 entries for red, then green, then blue.
using CurveTable = std::array<std::uint8_t, RVD_CURVE_TABLE_SIZE>;

// The identity table, which every job starts with.
CurveTable IdentityCurves();

// The curve of one channel as CreateRGBCurve takes it (gamma x 100; levels 0..255).
struct ChannelCurve {
  int gamma, shadow, highlight, outputLow, outputHigh;
};

// Value of the channel curve at x: outputLow up to the shadow, outputHigh from the highlight, and
// between them outputLow + (x - shadow) * (outputHigh - outputLow) / (highlight - shadow) in
// integers (truncated) for gamma 100; other gammas raise the fraction to 100 / gamma (double,
// truncated). False when the curve is not one (gamma <= 0, highlight <= shadow, level out of range).
std::optional<std::uint8_t> CurveValue(const ChannelCurve& curve, int x);

// Fills `table` for CreateRGBCurve: selector 4 (master) sets each channel to its curve; selector 5
// (per channel) applies each channel's curve after what the table already holds. False otherwise.
bool ApplyCurves(int selector, const std::array<ChannelCurve, 3>& curves, CurveTable& table);

// One job. The rule, exact in integers so that a test can predict every output row:
// - input: HTWidth pixels a line, 3 bytes a pixel when the output format is 2, else 1;
// - output: RGB when the colour mode is 2, 1 bit a pixel MSB-first (1 = white when grey >= level)
//   when the mode flags hold 0x20, else grey; grey = (299 R + 587 G + 114 B) / 1000 after the curves
//   (a grey input sample takes the red curve);
// - width ((HTWidth - 1) * HTScaleX) / 10000, pixel c from input pixel (c * 10000) / HTScaleX;
// - after N input lines, ceil(N * HTScaleY / 10000) rows exist, row r from input line
//   floor(r * 10000 / HTScaleY), which is always the line just given;
// - sharpening, descreening and sRGB change nothing (the call log records them).
class Job {
 public:
  // A job for the record, or nothing when its scales or width cannot make one.
  static std::optional<Job> Create(const RVDCOLOR& record, int holdBack);

  // Bytes of one input and one output line.
  std::size_t InputBytes() const { return static_cast<std::size_t>(m_inWidth) * m_inBytesPerPixel; }
  std::size_t OutputBytes() const;
  int OutputWidth() const { return m_outWidth; }

  // Installs the curve table (StartAdjustCurveJob).
  void SetCurves(const CurveTable& table) { m_curves = table; }
  // Takes the next input line; returns the rows that are due now (the held ones come later).
  std::vector<std::vector<std::uint8_t>> Process(const std::uint8_t* line);
  // Returns every row still held back (EndRVDCMS).
  std::vector<std::vector<std::uint8_t>> Flush();
  // Input lines taken so far.
  long LinesIn() const { return m_linesIn; }

 private:
  Job() = default;
  std::vector<std::uint8_t> MakeRow(const std::uint8_t* line) const;

  struct Pending {
    long sourceLine;
    std::vector<std::uint8_t> row;
  };

  int m_inWidth = 0;
  int m_inBytesPerPixel = 1;
  int m_outWidth = 0;
  std::int64_t m_scaleX = 10000;
  std::int64_t m_scaleY = 10000;
  bool m_oneBit = false;
  bool m_rgbOut = false;
  int m_level = 0;
  int m_holdBack = 0;
  long m_linesIn = 0;
  std::int64_t m_rowsOut = 0;
  CurveTable m_curves = IdentityCurves();
  std::deque<Pending> m_pending;
};

}  // namespace halvor7cl
