// The preview scan: the glass at 75 dpi read row by row into a slot's buffers, and its histogram.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "scanner/LLDOperator.h"
#include "scanner/MainSetting.h"
#include "scanner/RvdCms.h"

namespace halvor7twn {

// The driver and colour bridges as the preview calls them (the loaded bridges, or a test's fake).
class PreviewDevice {
 public:
  virtual ~PreviewDevice() = default;
  virtual int Open(bool network, char* address) = 0;
  virtual int SetScanParameter(_ScanParameter* parameters) = 0;
  virtual int StartScan() = 0;
  // One preview row; `count` the native bytes appended at `raw`.
  virtual int ReadRow(std::uint8_t* row, std::uint8_t* raw, std::uint32_t bytesPerRow,
                      std::uint32_t* count) = 0;
  virtual void StopScan() = 0;
  virtual void Close() = 0;
  virtual int ColorStart(const scanner::ADJUSTPARAMETER* parameters, float scale) = 0;
  virtual void ColorEnd() = 0;
  virtual int ColorRow(std::uint8_t* row, int bytes) = 0;
  virtual int ColorForPreview(std::uint8_t* destination, std::uint8_t* source,
                              const scanner::ADJUSTPARAMETER* parameters, float scale) = 0;
  virtual int ColorAdjust(std::uint8_t* image, const scanner::ADJUSTPARAMETER* parameters) = 0;
  // The ratio of requested to native horizontal resolution.
  virtual float HorizontalScale() = 0;
};

// The loaded bridges (g_LLD, g_RvdCms) behind the preview's calls.
std::unique_ptr<PreviewDevice> MakeBridgePreviewDevice();

// One source's preview: the raw rows and neutral image (16 times the image) and the shown image.
struct PreviewSlot {
  std::uint32_t width = 0, height = 0, bytesPerRow = 0;
  std::unique_ptr<std::uint8_t[]> source, image;
  std::size_t sourceSize = 0, imageSize = 0;
  bool exists = false;
  void Clear() { *this = PreviewSlot{}; }
};

// Rows of 3-byte pixels rounded down to 4 bytes, as the preview lays them.
inline std::uint32_t PreviewBytesPerRow(std::uint32_t width) { return (3 * width + 3) & ~3u; }

// What the preview scan asks of its window while it runs.
struct PreviewHooks {
  std::function<void(scanner::ADJUSTPARAMETER&)> setAdjustParameter;  // the window's settings
  std::function<void()> redraw;                                       // redraw and drain the events
  const bool* cancel = nullptr;                                       // tested before each row
  // Allocation of the buffers (a test makes it fail); null: new (nothrow).
  std::function<std::unique_ptr<std::uint8_t[]>(std::size_t)> allocate;
};

// The glass at 75 dpi, 638 x 877 in colour, the request the Preview button sends.
_ScanParameter PreviewScanParameter();

// Runs the preview into the slot: false when the scanner cannot be opened, refuses the parameters or
// the start (the slot stays white), or the buffers cannot be had; true otherwise, also when a row read
// fails or reports more bytes than the source buffer holds (the rows read so far stay). The scanner is
// closed on every path that opened it.
bool RunPreviewScan(PreviewDevice& device, _ScanParameter parameters, bool network, char* address,
                    PreviewSlot& slot, const PreviewHooks& hooks);

// The 256 counts of the shown image: the luminance (channel 0) or R, G or B (1..3) for colour and grey
// (the colour library leaves grey previews as RGB rows with equal channels); all zero for black and white.
std::array<std::uint32_t, 256> PreviewHistogram(const PreviewSlot& slot, int imageType, int channel);

}  // namespace halvor7twn
