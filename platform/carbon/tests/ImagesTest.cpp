// Images from PNG files checked against an independent encoder and netpbm's decoder, images over
// caller memory, bitmap contexts painting caller buffers, and image views' recorded drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "carbon/CarbonImages.h"
#include "core/bundle.h"
#include "testsupport/TestSupport.h"
#include "ui/Robot.h"

namespace {

// The windows are shown headless, on the test robot's host.
ui::Robot g_robot;

using testsupport::RunProgram;
using testsupport::TempFolder;

// The sample at (x, y) of channel c in the fixtures; palette files use index (3x + y) mod 5.
int Sample(int x, int y, int c) { return (x * 37 + y * 91 + c * 53 + 11) % 256; }
// Must equal the PLTE bytes in kEncoder, just as Sample must equal its s(). The expected pixels
// are worked out from this side and the files from that one.
const int kPalette[5][3] = {{200, 10, 10}, {10, 200, 10}, {10, 10, 200}, {255, 255, 255}, {0, 0, 0}};
// The file gives alpha for the first two palette entries alone; entries 2 to 4 have none and count
// as opaque, 255.
const int kPaletteAlpha[2] = {0, 128};

// Encodes a PNG with python's zlib (independent of libpng): rows alternate the None and Sub filters.
const char* kEncoder = R"(
import sys, zlib, struct
out, w, h, ct, depth, trns = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
ch = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ct]
def s(x, y, c): return (x * 37 + y * 91 + c * 53 + 11) % 256
raw = b''
bpp = max(1, ch * depth // 8)
for y in range(h):
    row = bytearray()
    for x in range(w):
        for c in range(ch):
            v = (3 * x + y) % 5 if ct == 3 else s(x, y, c)
            row += struct.pack('>H', v * 257 + (x + y) % 3) if depth == 16 else bytes([v])
    if y % 2:
        row = bytearray((row[i] - (row[i - bpp] if i >= bpp else 0)) & 255 for i in range(len(row)))
        raw += b'\x01' + bytes(row)
    else:
        raw += b'\x00' + bytes(row)
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, ct, 0, 0, 0))
if ct == 3:
    png += chunk(b'PLTE', bytes([200, 10, 10, 10, 200, 10, 10, 10, 200, 255, 255, 255, 0, 0, 0]))
if trns:
    png += chunk(b'tRNS', bytes([0, 128]) if ct == 3 else struct.pack('>H', s(0, 0, 0)))
png += chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
open(out, 'wb').write(png)
)";

// Runs the encoder as a separate process; the arguments are in the order in which it reads
// sys.argv. The colour type is PNG's own number: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6
// RGBA. A failed run is recorded and the path is returned all the same.
std::string WritePNG(const TempFolder& t, const std::string& name, int w, int h, int colourType, int depth,
                     bool trns) {
  std::string path = t.file(name);
  int rc = RunProgram({"python3", "-c", kEncoder, path, std::to_string(w), std::to_string(h),
                       std::to_string(colourType), std::to_string(depth), trns ? "1" : "0"});
  EXPECT_EQ(rc, 0) << "python3 could not write " << name;
  return path;
}

// A netpbm file (P5 or P6, maxval 255) as its samples.
std::vector<int> ReadPNM(const std::string& path) {
  testsupport::Pnm pnm;
  if (!testsupport::ParsePnm(testsupport::ReadFile(path), pnm)) return {};
  return std::vector<int>(pnm.samples.begin(), pnm.samples.end());
}

// Flattens the image into one row after another and leaves out any padding at the row ends. It
// counts one byte per channel, so it fits images of 8 bits per component.
std::vector<int> Pixels(CGImageRef image) {
  std::vector<UInt8> bytes = CGDataProviderCopyData(CGImageGetDataProvider(image));
  std::vector<int> out;
  size_t w = CGImageGetWidth(image), h = CGImageGetHeight(image), ch = CGImageGetBitsPerPixel(image) / 8;
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w * ch; ++x) out.push_back(bytes[y * CGImageGetBytesPerRow(image) + x]);
  return out;
}

// The CRC-32 that PNG chunks carry, worked out bit by bit. It is needed to give an edited header a
// matching checksum.
unsigned long Crc32(const unsigned char* p, size_t n) {
  unsigned long c = 0xFFFFFFFFul;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the constant is
    // applied or skipped without a branch. The constant has 32 bits, so c stays within them even
    // where unsigned long is wider.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320ul & (0ul - (c & 1)));
  }
  return c ^ 0xFFFFFFFFul;
}

// The image outlives its source, so the source is released at once and the caller has just the
// image to release. A file that is missing or no picture comes out as null.
CGImageRef LoadImage(const std::string& url) {
  CGImageSourceRef s = CGImageSourceCreateWithURL(url, nullptr);
  CGImageRef i = CGImageSourceCreateImageAtIndex(s, 0, nullptr);
  CGImageSourceRelease(s);
  return i;
}

// Each format is checked twice: against values computed from the formulas the encoder uses, and
// against what netpbm reads from the same file. An error shared by the encoder and these formulas
// would still show up in the second check.
TEST(ImagesTest, PNGFilesReadBackPixelExact) {
  TempFolder t("carbon images");  // a space, for file URLs
  struct Case {
    const char* name;
    int colourType, depth;
    bool trns;
    size_t channels;
    CGImageAlphaInfo alpha;
  };
  // Grey without alpha stays at one channel, but grey with alpha, or with a transparent grey
  // value, is widened to RGBA. A palette becomes RGB, or RGBA when the file has tRNS.
  const Case cases[] = {
      {"rgb", 2, 8, false, 3, kCGImageAlphaNone},     {"rgba", 6, 8, false, 4, kCGImageAlphaLast},
      {"grey", 0, 8, false, 1, kCGImageAlphaNone},    {"grey-alpha", 4, 8, false, 4, kCGImageAlphaLast},
      {"palette", 3, 8, false, 3, kCGImageAlphaNone}, {"palette-trns", 3, 8, true, 4, kCGImageAlphaLast},
      {"rgb16", 2, 16, false, 3, kCGImageAlphaNone},  {"grey-trns", 0, 8, true, 4, kCGImageAlphaLast},
  };
  // Five rows take in both row filters, and a row of seven pixels runs through all five palette
  // entries.
  const int w = 7, h = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = WritePNG(t, std::string(c.name) + ".png", w, h, c.colourType, c.depth, c.trns);
    CGImageRef image = LoadImage(path);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(CGImageGetWidth(image), size_t(w));
    EXPECT_EQ(CGImageGetHeight(image), size_t(h));
    EXPECT_EQ(CGImageGetBitsPerComponent(image), 8u);
    EXPECT_EQ(CGImageGetBitsPerPixel(image), 8 * c.channels);
    EXPECT_EQ(CGImageGetBytesPerRow(image), w * c.channels);
    EXPECT_EQ(CGImageGetAlphaInfo(image), c.alpha);
    // Alpha is not a component of the colour space, so the four-channel images report 3.
    EXPECT_EQ(CGColorSpaceGetNumberOfComponents(CGImageGetColorSpace(image)), c.channels == 1 ? 1u : 3u);
    EXPECT_EQ(carbon::ImageSourcePath(image), path);
    std::vector<int> expected;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The same index the encoder writes: x 2, y 1 gives 7 mod 5, entry 2, which is {10, 10,
        // 200}.
        int index = (3 * x + y) % 5;
        for (size_t ch = 0; ch < c.channels; ++ch) {
          int v;
          // The 16-bit file falls to the last branch. Its samples are v * 257 plus 0 to 2, so 100
          // may be stored as 25702, whose high byte is still 100. In the grey file with tRNS, a
          // pixel is transparent when its grey equals that of pixel 0, 0, and opaque otherwise.
          if (c.colourType == 3)
            v = ch < 3 ? kPalette[index][ch] : index < 2 ? kPaletteAlpha[index] : 255;
          else if (c.colourType == 4)
            v = ch < 3 ? Sample(x, y, 0) : Sample(x, y, 1);
          else if (c.colourType == 0 && c.trns)
            v = ch < 3 ? Sample(x, y, 0) : Sample(x, y, 0) == Sample(0, 0, 0) ? 0 : 255;
          else
            v = Sample(x, y, static_cast<int>(ch));
          expected.push_back(v);
        }
      }
    std::vector<int> got = Pixels(image);
    EXPECT_EQ(got, expected);
    // netpbm's decoder reads the same colours (and the same alpha) from the file.
    if (c.depth == 8) {
      std::vector<int> colour, alpha;
      for (size_t i = 0; i < got.size(); i += c.channels) {
        // netpbm writes a grey picture with one sample per pixel, so of the three equal channels
        // of a widened grey image just the first is compared.
        size_t shown = c.colourType == 0 || c.colourType == 4 ? 1 : 3;
        for (size_t k = 0; k < shown; ++k) colour.push_back(got[i + k]);
        if (c.channels == 4) alpha.push_back(got[i + 3]);
      }
      ASSERT_EQ(RunProgram({"pngtopnm", path}, t.file("out.pnm")), 0);
      EXPECT_EQ(ReadPNM(t.file("out.pnm")), colour);
      if (c.channels == 4) {
        // With -alpha the program writes the alpha channel in place of the colours, as a grey
        // picture of its own.
        ASSERT_EQ(RunProgram({"pngtopnm", "-alpha", path}, t.file("alpha.pnm")), 0);
        EXPECT_EQ(ReadPNM(t.file("alpha.pnm")), alpha);
      }
    }
    CGImageRelease(image);
  }
}

// Covers both ways of naming a file, plain path and file URL, and then the files that must come
// out as no image: cut short, not a PNG, not there, and too large.
TEST(ImagesTest, ImageSourcesRefuseWhatIsNoImage) {
  TempFolder t("carbon images");  // a space, for file URLs
  std::string good = WritePNG(t, "good.png", 4, 4, 2, 8, false);
  // By file URL with the folder's space escaped.
  std::string url = "file://";
  for (char ch : good) url += ch == ' ' ? std::string("%20") : std::string(1, ch);
  CGImageRef viaURL = LoadImage(url);
  EXPECT_NE(viaURL, nullptr);
  CGImageRelease(viaURL);

  const std::string bytes = testsupport::ReadFile(good);
  // The closing IEND chunk takes 12 bytes, so cutting 20 also removes the checksum and the last
  // four data bytes of the IDAT chunk before it.
  std::ofstream(t.file("truncated.png"), std::ios::binary) << bytes.substr(0, bytes.size() - 20);
  std::ofstream(t.file("text.png")) << "not a picture";
  // A header that claims 40000 x 40000 pixels: refused before anything is allocated for them.
  WritePNG(t, "huge.png", 1, 1, 2, 8, false);
  {
    std::fstream f(t.file("huge.png"), std::ios::in | std::ios::out | std::ios::binary);
    // 0x9C40 is 40000, written high byte first as PNG has it, once for the width and once for the
    // height.
    const unsigned char dims[8] = {0, 0, 0x9C, 0x40, 0, 0, 0x9C, 0x40};
    // The 8-byte signature, the chunk's 4-byte length and its 4-byte type come first, so the width
    // starts at byte 16.
    f.seekp(16);
    f.write(reinterpret_cast<const char*>(dims), 8);
    // With its checksum mended, so that only the size is wrong.
    unsigned char chunk[17];
    // The checksum covers the type and the 13 data bytes but not the length: 17 bytes from offset
    // 12. It is stored right after them, at 29. The seek is also needed because a file stream may
    // not go straight from writing to reading.
    f.seekg(12);
    f.read(reinterpret_cast<char*>(chunk), 17);
    unsigned long crc = Crc32(chunk, 17);
    const unsigned char sum[4] = {static_cast<unsigned char>(crc >> 24),
                                  static_cast<unsigned char>(crc >> 16), static_cast<unsigned char>(crc >> 8),
                                  static_cast<unsigned char>(crc)};
    f.seekp(29);
    f.write(reinterpret_cast<const char*>(sum), 4);
  }
  for (const char* name : {"truncated.png", "text.png", "missing.png", "huge.png"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LoadImage(t.file(name)), nullptr);
  }
  CGImageSourceRef s = CGImageSourceCreateWithURL(good, nullptr);
  EXPECT_EQ(CGImageSourceGetCount(s), 1u);
  // The file is good, so it is the index alone that is refused; a count of 1 leaves 0 as the valid
  // one.
  EXPECT_EQ(CGImageSourceCreateImageAtIndex(s, 1, nullptr), nullptr) << "one image per file";
  CGImageSourceRelease(s);
  // A file that is no picture still gives a source that can be asked and released; it holds no
  // images.
  s = CGImageSourceCreateWithURL(t.file("text.png"), nullptr);
  EXPECT_EQ(CGImageSourceGetCount(s), 0u);
  CGImageSourceRelease(s);
}

// Counts CountRelease calls for more than one test, so a test zeroes it before making its
// provider.
int g_released = 0;
// Also checks that the provider hands back what it was given. A provider that uses this callback
// must therefore pass &g_released as its info and a size of 24.
void CountRelease(void* info, const void* data, size_t size) {
  ++g_released;
  EXPECT_EQ(info, &g_released);
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(size, 24u);
}

TEST(ImagesTest, ImagesOverCallerMemory) {
  // Two rows of 12 bytes. Three RGB pixels take 9 of them, which leaves 3 spare at the end of each
  // row.
  std::vector<UInt8> buffer(24);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<UInt8>(i * 10);
  g_released = 0;
  CGDataProviderRef p = CGDataProviderCreateWithData(&g_released, buffer.data(), buffer.size(), CountRelease);
  CGColorSpaceRef rgb = CGColorSpaceCreateWithName(kCGColorSpaceGenericRGB);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(CGColorSpaceGetNumberOfComponents(rgb), 3u);
  // 3 x 2 pixels of RGB on 12-byte rows; the provider's bytes are not copied.
  CGImageRef image =
      CGImageCreate(3, 2, 8, 24, 12, rgb, kCGImageAlphaNone, p, nullptr, false, kCGRenderingIntentDefault);
  ASSERT_NE(image, nullptr);
  // Changed after the image was made; the provider must show the new byte.
  buffer[0] = 99;
  EXPECT_EQ(CGDataProviderCopyData(CGImageGetDataProvider(image))[0], 99);
  struct Bad {
    const char* what;
    size_t w, h, bpc, bpp, rowBytes;
    CGBitmapInfo info;
  };
  // Each row breaks one rule. Three rows of 12 need 36 of the 24 bytes; three RGB pixels need 9
  // bytes, not 8; the 16-bit row of 18 bytes would fit, so it is the depth that is refused; three
  // 8-bit components make 24 bits, not 32.
  const Bad bad[] = {
      {"rows beyond the provider", 3, 3, 8, 24, 12, kCGImageAlphaNone},
      {"rows shorter than their pixels", 3, 2, 8, 24, 8, kCGImageAlphaNone},
      {"16 bits per component", 3, 1, 16, 48, 18, kCGImageAlphaNone},
      {"bits per pixel that do not match", 3, 2, 8, 32, 12, kCGImageAlphaNone},
      {"no pixels", 0, 2, 8, 24, 12, kCGImageAlphaNone},
      {"a 16-bit byte order", 3, 2, 8, 24, 12, kCGImageAlphaNone | (1u << 12)},
  };
  for (const Bad& b : bad)
    EXPECT_EQ(CGImageCreate(b.w, b.h, b.bpc, b.bpp, b.rowBytes, rgb, b.info, p, nullptr, false, 0), nullptr)
        << b.what;
  // Gives up the test's own reference. The image holds another, so the callback waits for the
  // image's last release.
  CGDataProviderRelease(p);
  EXPECT_EQ(g_released, 0) << "the image still uses the provider";
  // A retain and a release cancel out, so it takes the second release to free the image, and the
  // provider with it.
  CGImageRetain(image);
  CGImageRelease(image);
  EXPECT_EQ(g_released, 0);
  CGImageRelease(image);
  EXPECT_EQ(g_released, 1);
  CGColorSpaceRelease(rgb);
  // An unknown name gives null, not some default space.
  EXPECT_EQ(CGColorSpaceCreateWithName("no such space"), nullptr);
}

// Bytes of the context's pixel (x, y counted from the buffer's first row).
std::vector<int> PixelAt(const std::vector<UInt8>& buf, size_t rowBytes, size_t bytes, size_t x, size_t y) {
  std::vector<int> out;
  for (size_t i = 0; i < bytes; ++i) out.push_back(buf[y * rowBytes + x * bytes + i]);
  return out;
}

// For each layout the test fills a few pixels and checks the exact bytes, and also that everything
// around them stays as it was: neighbouring pixels, row padding and what the caller wrote itself.
TEST(ImagesTest, BitmapContextsPaintTheCallersBuffer) {
  struct Case {
    const char* name;
    bool grey;
    CGBitmapInfo info;
    // Listed in memory order. 0.2 of 255 is 51, so RGBA gives 255, 0, 51, 255. A little-endian
    // 32-bit order reverses the four bytes: 255, 51, 0, 255.
    std::vector<int> painted;  // the bytes of a pixel filled with (1, 0, 0.2) or grey 0.2
    std::vector<bool> compared;
  };
  // The masks leave out the spare byte of the layouts without alpha, whose content is not laid
  // down. It is the last byte in two of those layouts and the first in XRGB.
  const std::vector<bool> all = {true, true, true, true}, colour3 = {true, true, true, false},
                          colour3First = {false, true, true, true};
  const Case cases[] = {
      {"cairo's own layout",
       false,
       kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little,
       {51, 0, 255, 255},
       all},
      {"RGBA", false, kCGImageAlphaPremultipliedLast, {255, 0, 51, 255}, all},
      {"ARGB", false, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Big, {255, 255, 0, 51}, all},
      {"ABGR", false, kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Little, {255, 51, 0, 255}, all},
      {"RGB and a spare byte", false, kCGImageAlphaNoneSkipLast, {255, 0, 51, 0}, colour3},
      {"BGR and a spare byte",
       false,
       kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little,
       {51, 0, 255, 0},
       colour3},
      {"XRGB", false, kCGImageAlphaNoneSkipFirst, {0, 255, 0, 51}, colour3First},
      {"grey", true, kCGImageAlphaNone, {51}, {true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Four extra bytes per row, so a context that took rows to be packed would write to the wrong
    // places: grey rows are 8 bytes, the others 20.
    const size_t w = 4, h = 3, bytes = c.grey ? 1 : 4, rowBytes = w * bytes + 4;  // rows padded
    // Filled with 0x11, which differs from the painted values, so a byte written by mistake stands
    // out.
    std::vector<UInt8> buf(rowBytes * h, 0x11);
    CGColorSpaceRef space = c.grey ? CGColorSpaceCreateDeviceGray() : CGColorSpaceCreateDeviceRGB();
    CGContextRef ctx = CGBitmapContextCreate(buf.data(), w, h, 8, rowBytes, space, c.info);
    CGColorSpaceRelease(space);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(CGBitmapContextGetData(ctx), buf.data());
    if (c.grey)
      CGContextSetGrayFillColor(ctx, 0.2, 1);
    else
      CGContextSetRGBFillColor(ctx, 1, 0, 0.2, 1);
    // The origin is at the bottom left: the bottom row is the buffer's last.
    CGContextFillRect(ctx, CGRectMake(0, 0, 2, 1));
    auto check = [&](size_t x, size_t y, const std::vector<int>& want) {
      std::vector<int> got = PixelAt(buf, rowBytes, bytes, x, y);
      for (size_t i = 0; i < bytes; ++i) {
        if (!c.compared[i]) continue;
        EXPECT_EQ(got[i], want[i]) << "pixel " << x << "," << y << " byte " << i;
      }
    };
    check(0, 2, c.painted);
    check(1, 2, c.painted);
    check(2, 2, std::vector<int>(bytes, 0x11));
    check(0, 1, std::vector<int>(bytes, 0x11));
    for (size_t y = 0; y < h; ++y)
      for (size_t i = w * bytes; i < rowBytes; ++i) EXPECT_EQ(buf[y * rowBytes + i], 0x11) << "row padding";
    // What the caller writes between calls stays.
    buf[0] = 0x22;
    CGContextFillRect(ctx, CGRectMake(3, 2, 1, 1));
    EXPECT_EQ(buf[0], 0x22);
    check(3, 0, c.painted);
    // Taken while byte 0 is still 0x22. The fill below then paints the whole context, so a
    // snapshot that shared the buffer would show the new colour.
    CGImageRef snapshot = CGBitmapContextCreateImage(ctx);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(CGImageGetBitmapInfo(snapshot), c.info);
    EXPECT_EQ(CGImageGetBytesPerRow(snapshot), rowBytes);
    CGContextFillRect(ctx, CGRectMake(0, 0, 4, 3));
    EXPECT_EQ(CGDataProviderCopyData(CGImageGetDataProvider(snapshot))[0], 0x22) << "the image is a copy";
    CGImageRelease(snapshot);
    CGContextRelease(ctx);
  }
}

// The refused layouts come first, then what happens when the caller leaves the buffer or the row
// length to the context.
TEST(ImagesTest, BitmapContextsRefuseLayoutsTheyCannotPaint) {
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB(), grey = CGColorSpaceCreateDeviceGray();
  // 256 bytes, more than the largest case asks for (4 rows of 32), so no case is refused for want
  // of room.
  std::vector<UInt8> buf(64 * 4);
  struct Case {
    const char* what;
    CGColorSpaceRef space;
    size_t bpc, rowBytes;
    CGBitmapInfo info;
  };
  // Apart from the fault it names, a case is in order: four pixels of 4 bytes need 16 bytes per
  // row, so 15 is one too few, while 32 is right for 16-bit components.
  const Case cases[] = {
      {"alpha not premultiplied", rgb, 8, 16, kCGImageAlphaLast},
      {"RGB without a fourth byte", rgb, 8, 16, kCGImageAlphaNone},
      {"grey with alpha", grey, 8, 16, kCGImageAlphaPremultipliedLast},
      {"16 bits per component", rgb, 16, 32, kCGImageAlphaPremultipliedLast},
      {"rows too short", rgb, 8, 15, kCGImageAlphaPremultipliedLast},
      {"no colour space", nullptr, 8, 16, kCGImageAlphaPremultipliedLast},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CGBitmapContextCreate(buf.data(), 4, 4, c.bpc, c.rowBytes, c.space, c.info), nullptr) << c.what;
  // Without a buffer the context makes its own, cleared.
  CGContextRef own = CGBitmapContextCreate(nullptr, 4, 4, 8, 0, rgb, kCGImageAlphaPremultipliedLast);
  ASSERT_NE(own, nullptr);
  // A row length of 0 asks the context to work it out: 4 pixels of 4 bytes.
  EXPECT_EQ(CGBitmapContextGetBytesPerRow(own), 16u);
  EXPECT_EQ(static_cast<UInt8*>(CGBitmapContextGetData(own))[5], 0);
  CGContextRelease(own);
  // 30000 x 30000 pixels of 4 bytes would be 3.6 billion bytes.
  EXPECT_EQ(CGBitmapContextCreate(nullptr, 30000, 30000, 8, 0, rgb, kCGImageAlphaPremultipliedLast), nullptr)
      << "a buffer of its own beyond what a context may hold";
  // The row length is worked out for a caller's buffer too, not just for the context's own.
  CGContextRef packed = CGBitmapContextCreate(buf.data(), 4, 4, 8, 0, rgb, kCGImageAlphaPremultipliedLast);
  EXPECT_EQ(CGBitmapContextGetBytesPerRow(packed), 16u);
  CGContextRelease(packed);
  // The cases above hold these two spaces without retaining them, so they are released last.
  CGColorSpaceRelease(rgb);
  CGColorSpaceRelease(grey);
}

// Draws one image through both calls into a bitmap of the same size, so a pixel maps to a pixel
// and can be compared exactly.
TEST(ImagesTest, ImagesDrawnIntoBitmapsKeepTheirRows) {
  TempFolder t("carbon images");  // a space, for file URLs
  CGImageRef image = LoadImage(WritePNG(t, "rgba.png", 5, 4, 6, 8, false));
  ASSERT_NE(image, nullptr);
  std::vector<int> src = Pixels(image);
  // Opaque pixels come through unchanged, others premultiplied by their alpha.
  auto premultiplied = [&](size_t x, size_t y) {
    // Pixel 2, 1 starts at (1 * 5 + 2) * 4, byte 28, and takes four bytes.
    std::vector<int> p(src.begin() + static_cast<long>((y * 5 + x) * 4),
                       src.begin() + static_cast<long>((y * 5 + x) * 4 + 4));
    // Adding 127 rounds to the nearest value: 200 at alpha 128 is 25727 / 255, which gives 100.
    // The loop stops before p[3], so the alpha stays as it is for all three colours.
    for (int k = 0; k < 3; ++k) p[k] = (p[k] * p[3] + 127) / 255;
    return p;
  };
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  for (bool flipped : {false, true}) {
    SCOPED_TRACE(flipped ? "HIViewDrawCGImage" : "CGContextDrawImage");
    // Zeros are transparent, so nothing of the background mixes into pixels that are partly
    // transparent.
    std::vector<UInt8> buf(5 * 4 * 4, 0);
    CGContextRef ctx = CGBitmapContextCreate(buf.data(), 5, 4, 8, 20, rgb, kCGImageAlphaPremultipliedLast);
    CGRect all = CGRectMake(0, 0, 5, 4);
    if (flipped)
      HIViewDrawCGImage(ctx, &all, image);
    else
      CGContextDrawImage(ctx, all, image);
    // Drawn into the unflipped bitmap, the image's top row is the buffer's first; the view call,
    // made for flipped contexts, turns it over here.
    for (size_t y = 0; y < 4; ++y)
      for (size_t x = 0; x < 5; ++x)
        EXPECT_EQ(PixelAt(buf, 20, 4, x, flipped ? 3 - y : y), premultiplied(x, y)) << x << "," << y;
    CGContextRelease(ctx);
  }
  CGColorSpaceRelease(rgb);
  CGImageRelease(image);
}

// Opens the same "Drawing" window as the drawing tests and leaves it hidden. There is no
// destructor: a test disposes the window itself, because it checks what that releases. If the nib
// cannot be opened, the members stay null.
struct ImageWindow {
  WindowRef ref = nullptr;
  HIViewRef image = nullptr, bevel = nullptr;
  ImageWindow() {
    const char* src = std::getenv("SUITE_SOURCE_DIR");
    auto bundle = core::Bundle::open(std::string(src ? src : ".") + "/platform/carbon/tests");
    IBNibRef nib = nullptr;
    if (!bundle || CreateNibReferenceWithCFBundle(*bundle, "main", &nib) != noErr) return;
    CreateWindowFromNib(nib, "Drawing", &ref);
    DisposeNibReference(nib);
    HIViewFindByID(HIViewGetRoot(ref), {FOUR("IMAG"), 1}, &image);
    HIViewFindByID(HIViewGetRoot(ref), {FOUR("BEVL"), 1}, &bevel);
  }
};

// Follows one small image through its owners. The test lets go first, then the image view, then
// the bevel button with its window, and the callback must run after the last of them and not
// before.
TEST(ImagesTest, ImageViewsAndBevelButtonsDrawTheirImages) {
  carbon::ResetDrawing();
  std::vector<UInt8> pixels(5 * 4 * 3, 0x80);
  g_released = 0;
  // The size passed is 24, which is what CountRelease expects and what four 6-byte rows of two RGB
  // pixels take; the vector behind it is larger.
  CGDataProviderRef p = CGDataProviderCreateWithData(&g_released, pixels.data(), 24, CountRelease);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGImageRef small = CGImageCreate(2, 4, 8, 24, 6, rgb, kCGImageAlphaNone, p, nullptr, false, 0);
  CGDataProviderRelease(p);
  CGColorSpaceRelease(rgb);
  ASSERT_NE(small, nullptr);
  ImageWindow w;
  ASSERT_TRUE(w.image && w.bevel);
  ShowWindow(w.ref);
  DrainEventQueue();
  // The view was shown without an image, so it has no drawing at all. Compare the check after its
  // image is taken away, where there is a drawing with no calls in it.
  EXPECT_EQ(carbon::LastDrawing(w.image), nullptr) << "an empty image view draws nothing";

  // Neither view is marked by the test: setting the content is enough to have both drawn at the
  // next drain.
  ASSERT_EQ(HIImageViewSetImage(w.image, small), noErr);
  ControlButtonContentInfo content;
  content.contentType = kControlContentCGImageRef;
  content.u.imageRef = small;
  ASSERT_EQ(SetBevelButtonContentInfo(w.bevel, &content), noErr);
  CGImageRelease(small);  // the views keep it
  EXPECT_EQ(g_released, 0);
  DrainEventQueue();
  const carbon::DrawPass* shown = carbon::LastDrawing(w.image);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->calls, std::vector<carbon::DrawCall>({{"HIViewDrawCGImage", {0, 0, 32, 32}, "", small}}))
      << "scaled to the view's bounds";
  ASSERT_NE(carbon::LastDrawing(w.bevel), nullptr);
  // The button does not scale the image. It keeps its 2 x 4 and is placed at (40 - 2) / 2 = 19 and
  // (40 - 4) / 2 = 18.
  EXPECT_EQ(carbon::LastDrawing(w.bevel)->calls,
            std::vector<carbon::DrawCall>({{"HIViewDrawCGImage", {19, 18, 2, 4}, "", small}}))
      << "centred on the 40 x 40 button";
  EXPECT_EQ(HIImageViewGetImage(w.image), small);

  EXPECT_EQ(HIImageViewSetImage(w.image, nullptr), noErr);
  DrainEventQueue();
  EXPECT_TRUE(carbon::LastDrawing(w.image)->calls.empty()) << "the emptied view now draws nothing";
  // An unknown content type and a null content are both refused, and the button keeps the image it
  // had: the release count is still 0 afterwards.
  content.contentType = 99;
  EXPECT_EQ(SetBevelButtonContentInfo(w.bevel, &content), errDataNotSupported);
  EXPECT_EQ(SetBevelButtonContentInfo(w.bevel, nullptr), paramErr);
  EXPECT_EQ(HIImageViewSetImage(HIViewGetRoot(w.ref), nullptr), errUnknownControl);
  EXPECT_EQ(g_released, 0) << "the bevel button still shows it";
  DisposeWindow(w.ref);
  EXPECT_EQ(g_released, 1) << "released with the window's views";
  EXPECT_EQ(HIImageViewSetImage(w.image, nullptr), errUnknownControl);
  // This test has no fixture to clear the recorder, so it does so at both ends.
  carbon::ResetDrawing();
}

}  // namespace

namespace {

// Paints the view white with a black 4 x 2 block at its top left, and leaves a state saved.
OSStatus PaintBlock(EventHandlerCallRef, EventRef e, void*) {
  CGContextRef c = nullptr;
  ControlRef self = nullptr;
  GetEventParameter(e, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof c, nullptr, &c);
  GetEventParameter(e, kEventParamDirectObject, typeControlRef, nullptr, sizeof self, nullptr, &self);
  CGRect bounds;
  HIViewGetBounds(self, &bounds);
  CGContextSaveGState(c);
  CGContextSetGrayFillColor(c, 1, 1);
  CGContextFillRect(c, bounds);
  CGContextSetGrayFillColor(c, 0, 1);
  CGContextFillRect(c, CGRectMake(0, 0, 4, 2));
  // Left open on purpose, together with the first save, and followed by a shift. The caller's
  // later fill would land elsewhere if DrawViewInto did not undo all of it.
  CGContextSaveGState(c);
  CGContextTranslateCTM(c, 50, 50);
  return noErr;
}

// The window is never shown: DrawViewInto draws a view on request, visible or not, and does not
// add to its draw count.
TEST(ImagesTest, ViewsDrawIntoBitmapsForPixelChecks) {
  ImageWindow w;
  HIViewRef user = nullptr;
  ASSERT_EQ(HIViewFindByID(HIViewGetRoot(w.ref), {FOUR("USER"), 1}, &user), noErr);
  const EventTypeSpec draw = {kEventClassControl, kEventControlDraw};
  InstallEventHandler(GetControlEventTarget(user), PaintBlock, 1, &draw, nullptr, nullptr);
  CGColorSpaceRef grey = CGColorSpaceCreateDeviceGray();
  // Filled with neither black nor white, so a pixel the view missed fails the comparison.
  std::vector<UInt8> buf(100 * 50, 0x77);
  CGContextRef ctx = CGBitmapContextCreate(buf.data(), 100, 50, 8, 100, grey, kCGImageAlphaNone);
  CGColorSpaceRelease(grey);
  ASSERT_EQ(carbon::DrawViewInto(user, ctx), noErr);
  // The view's top left is the buffer's first byte.
  for (size_t y = 0; y < 50; ++y)
    for (size_t x = 0; x < 100; ++x) ASSERT_EQ(buf[y * 100 + x], x < 4 && y < 2 ? 0 : 255) << x << "," << y;
  // The context is the caller's again: the view's open saves are closed, its origin bottom left.
  CGContextSetGrayFillColor(ctx, 0, 1);
  CGContextFillRect(ctx, CGRectMake(99, 0, 1, 1));
  EXPECT_EQ(buf[49 * 100 + 99], 0);
  CGContextRestoreGState(ctx);  // nothing of the caller's to restore
  CGContextRelease(ctx);
  EXPECT_EQ(carbon::DrawCount(user), 0) << "not a drawing of the window";

  // An image view shows its image upright.
  std::vector<UInt8> pixels(32 * 32 * 3, 255);
  // The first 16 of the 32 rows, so an image drawn upside down would have its first pixel white.
  std::fill(pixels.begin(), pixels.begin() + 32 * 16 * 3, 0);  // top half black
  CGDataProviderRef p = CGDataProviderCreateWithData(nullptr, pixels.data(), pixels.size(), nullptr);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGImageRef image = CGImageCreate(32, 32, 8, 24, 96, rgb, kCGImageAlphaNone, p, nullptr, false, 0);
  CGDataProviderRelease(p);
  HIImageViewSetImage(w.image, image);
  CGImageRelease(image);
  std::vector<UInt8> rgba(32 * 32 * 4, 0);
  ctx = CGBitmapContextCreate(rgba.data(), 32, 32, 8, 128, rgb, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(rgb);
  // The result tells that no handler took the draw event, not that drawing failed; the image is in
  // the bitmap all the same.
  ASSERT_EQ(carbon::DrawViewInto(w.image, ctx), eventNotHandledErr) << "no handler: only the image drew";
  CGContextRelease(ctx);
  // First and last pixel, black and white. Both have alpha 255, so they were really painted over
  // the transparent start.
  EXPECT_EQ(std::vector<int>(rgba.begin(), rgba.begin() + 4), std::vector<int>({0, 0, 0, 255}));
  EXPECT_EQ(std::vector<int>(rgba.end() - 4, rgba.end()), std::vector<int>({255, 255, 255, 255}));
  // The root is refused as a view although the context is null as well, so the view is checked
  // before the context.
  EXPECT_EQ(carbon::DrawViewInto(HIViewGetRoot(w.ref), nullptr), errUnknownControl);
  EXPECT_EQ(carbon::DrawViewInto(w.image, nullptr), paramErr);
  DisposeWindow(w.ref);
}

}  // namespace

namespace {

// Text drawn at a baseline point, into a 40 x 20 grey bitmap, flipped to a top-left origin or not.
std::vector<UInt8> TextPixels(bool flippedContext, bool flippedText) {
  // White to start with, and the text is black, so a low value means ink.
  std::vector<UInt8> buf(40 * 20, 255);
  CGColorSpaceRef grey = CGColorSpaceCreateDeviceGray();
  CGContextRef c = CGBitmapContextCreate(buf.data(), 40, 20, 8, 40, grey, kCGImageAlphaNone);
  CGColorSpaceRelease(grey);
  CGContextSetGrayFillColor(c, 0, 1);
  CGContextSelectFont(c, "Times-Roman", 14, kCGEncodingMacRoman);
  // Turns the glyphs over on their own, without moving the baseline. In a flipped context the two
  // turns cancel out and the letters stand upright.
  if (flippedText) CGContextSetTextMatrix(c, CGAffineTransformMakeScale(1, -1));
  if (flippedContext) {
    CGContextTranslateCTM(c, 0, 20);
    CGContextScaleCTM(c, 1, -1);
  }
  // The baseline is the same in both cases: 15 from the top of a 20-high bitmap is 5 from the
  // bottom.
  CGContextShowTextAtPoint(c, 3, flippedContext ? 20 - 5 : 5, "Ag", 2);
  CGContextRelease(c);
  return buf;
}

TEST(ImagesTest, TextIsPaintedUprightInTheFillColour) {
  std::vector<UInt8> plain = TextPixels(false, false);
  // Counts pixels darker than mid-grey. With no font to be found there are none, and the
  // comparisons below would mean nothing, so the test is skipped.
  size_t dark =
      static_cast<size_t>(std::count_if(plain.begin(), plain.end(), [](UInt8 v) { return v < 128; }));
  if (dark == 0) GTEST_SKIP() << "no fonts on this machine";
  // Ink only above the baseline's row region and right of x 3 (descenders aside).
  for (size_t y = 0; y < 20; ++y)
    for (size_t x = 0; x < 3; ++x) EXPECT_GT(plain[y * 40 + x], 128) << x << "," << y;
  // A view's flipped context with the text matrix turned gives the same picture; without, it is
  // upside down.
  EXPECT_EQ(TextPixels(true, true), plain);
  // Guards the check above: if the text matrix were ignored, both flipped pictures would be the
  // same and one of the two checks would fail.
  EXPECT_NE(TextPixels(true, false), plain);
}

}  // namespace
