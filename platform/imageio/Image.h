// Colour spaces, data providers, images and bitmap contexts over caller buffers (8 bits a component).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace imageio {

// The colour model of a colour space; the numbers are the ones written into raw cache headers.
enum class ColorSpaceModel : std::uint32_t { Monochrome = 0, RGB = 1, CMYK = 2 };

// A device colour space without a profile.
class ColorSpace {
 public:
  explicit ColorSpace(ColorSpaceModel model) : m_model(model) {}
  ColorSpaceModel model() const { return m_model; }
  std::size_t numberOfComponents() const {
    return m_model == ColorSpaceModel::Monochrome ? 1 : m_model == ColorSpaceModel::RGB ? 3 : 4;
  }

 private:
  ColorSpaceModel m_model;
};
using ColorSpaceRef = std::shared_ptr<const ColorSpace>;

ColorSpaceRef CreateDeviceGray();
ColorSpaceRef CreateDeviceRGB();

// Where the alpha component sits in a pixel, and whether colours are premultiplied by it.
enum class AlphaInfo {
  None = 0,
  PremultipliedLast = 1,
  PremultipliedFirst = 2,
  Last = 3,
  First = 4,
  NoneSkipLast = 5,
  NoneSkipFirst = 6,
};

// The callbacks of a provider that hands out its bytes once, front to back (it can be rewound).
struct SequentialCallbacks {
  std::size_t (*getBytes)(void* info, void* buffer, std::size_t count) = nullptr;
  off_t (*skipForward)(void* info, off_t count) = nullptr;
  void (*rewind)(void* info) = nullptr;
  void (*releaseInfo)(void* info) = nullptr;
};

// The bytes behind an image: a block in memory, or a sequential source read through callbacks.
class DataProvider {
 public:
  // A provider over bytes it keeps (shared with crops of the image).
  static std::shared_ptr<DataProvider> createWithData(std::vector<std::uint8_t> bytes);
  // A provider over a sequential source; releaseInfo is called once, when the provider goes.
  static std::shared_ptr<DataProvider> createSequential(void* info, const SequentialCallbacks& callbacks);
  ~DataProvider();
  DataProvider(const DataProvider&) = delete;
  DataProvider& operator=(const DataProvider&) = delete;

  bool isDirect() const { return m_direct != nullptr; }
  // The whole block of a direct provider (null for a sequential one).
  const std::vector<std::uint8_t>* bytes() const { return m_direct.get(); }
  // Sequential reads: bytes filled (short at the end), bytes skipped, back to the start.
  std::size_t getBytes(void* buffer, std::size_t count);
  off_t skipForward(off_t count);
  void rewind();

 private:
  DataProvider() = default;
  std::shared_ptr<std::vector<std::uint8_t>> m_direct;
  void* m_info = nullptr;
  SequentialCallbacks m_callbacks;
  friend class Image;
};
using DataProviderRef = std::shared_ptr<DataProvider>;

// An image: geometry, pixel format and the provider of its rows (top row first).
class Image {
 public:
  // Checks the format (8 bits a component; grey, RGB, with or without an alpha or skipped byte;
  // rows large enough) and keeps the provider; null with a message otherwise.
  static std::shared_ptr<const Image> create(std::size_t width, std::size_t height,
                                             std::size_t bitsPerComponent, std::size_t bitsPerPixel,
                                             std::size_t bytesPerRow, ColorSpaceRef space, AlphaInfo alpha,
                                             DataProviderRef provider, std::string* error = nullptr);
  // The part of a direct image inside rect (x, y from the top left, integral); null when the
  // intersection is empty or the image is sequential.
  std::shared_ptr<const Image> createWithImageInRect(double x, double y, double width, double height) const;

  std::size_t width() const { return m_width; }
  std::size_t height() const { return m_height; }
  std::size_t bitsPerComponent() const { return m_bitsPerComponent; }
  std::size_t bitsPerPixel() const { return m_bitsPerPixel; }
  std::size_t bytesPerRow() const { return m_bytesPerRow; }
  const ColorSpaceRef& colorSpace() const { return m_space; }
  AlphaInfo alphaInfo() const { return m_alpha; }
  const DataProviderRef& provider() const { return m_provider; }
  // Offset of the first pixel in a direct provider's block (crops share the block).
  std::size_t offset() const { return m_offset; }

 private:
  Image() = default;
  std::size_t m_width = 0, m_height = 0, m_bitsPerComponent = 8, m_bitsPerPixel = 8, m_bytesPerRow = 0;
  ColorSpaceRef m_space;
  AlphaInfo m_alpha = AlphaInfo::None;
  DataProviderRef m_provider;
  std::size_t m_offset = 0;
};
using ImageRef = std::shared_ptr<const Image>;

// Reads an image's rows top to bottom, whatever its provider; one row buffer for sequential ones.
class RowReader {
 public:
  explicit RowReader(const Image& image);
  // The next row (bytesPerRow bytes), or null at the end or when the provider ran short.
  const std::uint8_t* next();
  // Rows handed out so far, and whether a sequential provider ended early.
  std::size_t rowsRead() const { return m_row; }
  bool failed() const { return m_failed; }

 private:
  const Image& m_image;
  std::vector<std::uint8_t> m_buffer;
  std::size_t m_row = 0;
  bool m_failed = false;
};

// A rectangle with the origin at the bottom left and y going up, as drawing coordinates are.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

// A drawing surface over a caller's pixel buffer (rows top first, as images are).
class BitmapContext {
 public:
  // Grey contexts take AlphaInfo::None; RGB contexts 32 bits a pixel with an alpha or skipped
  // byte first or last. Null with a message for any other format or too small a row.
  static std::unique_ptr<BitmapContext> create(void* data, std::size_t width, std::size_t height,
                                               std::size_t bitsPerComponent, std::size_t bytesPerRow,
                                               ColorSpaceRef space, AlphaInfo alpha,
                                               std::string* error = nullptr);

  std::size_t width() const { return m_width; }
  std::size_t height() const { return m_height; }
  std::size_t bytesPerRow() const { return m_bytesPerRow; }
  std::uint8_t* data() const { return m_data; }
  AlphaInfo alphaInfo() const { return m_alpha; }

  // Sets every pixel of rect to zero (transparent black).
  void clearRect(const Rect& rect);
  // Draws the image scaled into rect (nearest pixel), converting grey and RGB and compositing a
  // transparent source over what is there. False when a sequential image's rows ran short.
  bool drawImage(const Rect& rect, const Image& image);

 private:
  BitmapContext() = default;
  std::uint8_t* m_data = nullptr;
  std::size_t m_width = 0, m_height = 0, m_bytesPerRow = 0;
  ColorSpaceRef m_space;
  AlphaInfo m_alpha = AlphaInfo::None;
};

}  // namespace imageio
