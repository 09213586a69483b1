// What the file writers and readers share: settings taken from image properties, packed rows, EXIF.
#pragma once

#include "imageio/ImageIO.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace imageio::detail {

// Gives the reason for a failure, where the caller asked for it.
inline void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// The properties of one image as a writer uses them.
struct WriteSettings {
  double dpiX = 0, dpiY = 0;  // 0: not given
  int orientation = 0;        // 1..8, 0: not given
  int quality = 80;           // JPEG, 1..100
  int tiffCompression = 1;    // 1 none, 5 LZW, 8 deflate, 32773 PackBits
  // TIFF text tags (tag number, text) in tag order.
  std::vector<std::pair<int, std::string>> texts;
};
WriteSettings ResolveSettings(const core::Dict& properties);

// One image to write: its rows are read once, top to bottom.
struct Page {
  const Image* image = nullptr;
  WriteSettings settings;
};

// Turns an image row into the file's packed row: grey or RGB, 8 bits, any alpha byte dropped.
void PackRow(const Image& image, const std::uint8_t* row, std::uint8_t* out);
// Components of the packed rows (1 grey, 3 RGB).
inline std::size_t PackedComponents(const Image& image) { return image.colorSpace()->numberOfComponents(); }

// A stdio stream for writing over a duplicate of `fd`, so that closing it leaves `fd` open; null
// if none can be made.
std::FILE* OpenWriteStream(int fd);

// Writers: into a file descriptor open for writing at offset 0 (not closed here).
bool WriteTIFF(int fd, const std::string& name, const std::vector<Page>& pages, std::string* error);
bool WriteJPEG(int fd, const Page& page, std::string* error);
bool WritePNG(int fd, const Page& page, std::string* error);
bool WriteBMP(int fd, const Page& page, std::string* error);

// What a reader finds in a file.
struct Decoded {
  core::Dict properties;
  std::size_t width = 0, height = 0, components = 0;  // components 1, 3 or 4 (RGB with alpha last)
  std::vector<std::uint8_t> pixels;                   // packed rows, when decoding was asked for
};
// Largest decoded image, in bytes.
inline constexpr std::size_t kMaxDecodedBytes = std::size_t(1) << 30;

bool ReadTIFF(const std::string& path, bool pixels, Decoded& out, std::string* error);
bool ReadJPEG(const std::string& path, bool pixels, Decoded& out, std::string* error);
bool ReadPNG(const std::string& path, bool pixels, Decoded& out, std::string* error);
bool ReadBMP(const std::string& path, bool pixels, Decoded& out, std::string* error);
// An icon file's largest PNG image (icons holding only bitmaps are refused).
bool ReadICO(const std::string& path, bool pixels, Decoded& out, std::string* error);
// A PNG from an open stream (left open); `name` names it in errors.
bool ReadPNGStream(std::FILE* file, const std::string& name, bool pixels, Decoded& out, std::string* error);

// The EXIF block holding one orientation (a little-endian TIFF header and IFD0), without the
// "Exif\0\0" prefix.
std::vector<std::uint8_t> ExifWithOrientation(int orientation);
// The orientation in an EXIF block (no prefix); 0 when it has none.
int OrientationInExif(const std::uint8_t* data, std::size_t size);

// Fills the common properties of a decoded image.
void SetBasicProperties(Decoded& out, std::size_t depth, bool alpha);

}  // namespace imageio::detail
