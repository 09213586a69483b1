// Image files written here and read back by libtiff's, libjpeg's, libpng's and netpbm's own tools.
#include <imageio/ImageIO.h>

#include <testsupport/TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

using namespace imageio;
using testsupport::Chart;
using testsupport::ProgramOutput;
using testsupport::TempFolder;

// A sequential source over a block, counting its calls.
struct Sequence {
  // Tests own this struct and pass its address to the provider, so it must outlive the image built
  // on it. The counters are checked once the image is gone.
  std::vector<std::uint8_t> bytes;
  size_t at = 0;
  size_t limit = SIZE_MAX;  // bytes it hands out before it runs dry
  int rewinds = 0, releases = 0;
};
size_t seqGet(void* info, void* buffer, size_t count) {
  auto* s = static_cast<Sequence*>(info);
  // Hands out the least of what is asked for, what is left and what the limit still allows. Zero
  // tells the reader that the source is dry, even when bytes remain behind the limit.
  size_t n = std::min({count, s->bytes.size() - s->at, s->limit > s->at ? s->limit - s->at : size_t(0)});
  std::memcpy(buffer, s->bytes.data() + s->at, n);
  s->at += n;
  return n;
}
off_t seqSkip(void* info, off_t count) {
  auto* s = static_cast<Sequence*>(info);
  // Stops at the end of the block and reports how far it really went.
  size_t n = std::min(size_t(count), s->bytes.size() - s->at);
  s->at += n;
  return off_t(n);
}
void seqRewind(void* info) {
  auto* s = static_cast<Sequence*>(info);
  // Going back to the start makes the full limit available again, because the limit counts from
  // the start and not from the last rewind.
  s->at = 0;
  ++s->rewinds;
}
// Frees nothing, as the test owns the bytes; it just counts, so a missing or doubled release
// shows.
void seqRelease(void* info) { ++static_cast<Sequence*>(info)->releases; }
constexpr SequentialCallbacks kSeq{seqGet, seqSkip, seqRewind, seqRelease};

// Rows are tightly packed at w * components bytes, which is how the tests lay out the chart data.
// The image has no alpha.
ImageRef sequentialImage(Sequence& s, size_t w, size_t h, size_t components) {
  return Image::create(w, h, 8, components * 8, w * components,
                       components == 1 ? CreateDeviceGray() : CreateDeviceRGB(), AlphaInfo::None,
                       DataProvider::createSequential(&s, kSeq));
}

// The same resolution goes to both axes. The orientation is passed on unchecked so that a test can
// hand over an invalid one.
core::Dict pageProperties(double dpi, int orientation) {
  core::Dict d;
  d.set("DPIWidth", dpi);
  d.set("DPIHeight", dpi);
  d.set("Orientation", orientation);
  return d;
}

// One parameter of the suite below; name becomes the suffix of the test's name.
struct Case {
  std::string_view type;
  size_t components;
  const char* name;
};

class PageFiles : public ::testing::TestWithParam<Case> {};

// Every type in grey and RGB, from a sequential provider, checked by its format's real tool and
// decoded back by a real decoder (exact for the lossless types).
TEST_P(PageFiles, RealToolsReadWhatIsWritten) {
  const Case c = GetParam();
  TempFolder tmp("imageio-test");
  // 301 grey bytes are padded by 3 to 304, and 903 RGB bytes by 1 to 904.
  const size_t w = 301, h = 67;  // odd width: BMP rows get padding
  Sequence seq;
  seq.bytes = Chart(w, h, c.components);
  const std::string path = tmp.file(std::string("page.") + PreferredFilenameExtension(c.type));
  {
    // The inner block destroys the destination and the image before the counters are read; the
    // release expected below depends on that.
    auto dest = ImageDestination::createWithURL(path, c.type, 1);
    ASSERT_TRUE(dest);
    ImageRef image = sequentialImage(seq, w, h, c.components);
    ASSERT_TRUE(image);
    // 300 dpi and orientation 6 are the values looked for again in the tools' output and in the
    // properties.
    core::Dict props = pageProperties(300, 6);
    dest->addImage(image, &props);
    std::string error;
    ASSERT_TRUE(dest->finalize(&error)) << error;
  }
  EXPECT_EQ(seq.releases, 1);
  EXPECT_EQ(seq.rewinds, 1);  // read once, front to back

  int status = 0;
  if (c.type == kUTTypeTIFF) {
    std::string info = ProgramOutput({"tiffinfo", path}, &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_NE(info.find("Image Width: 301 Image Length: 67"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: 8"), std::string::npos) << info;
    EXPECT_NE(info.find("Samples/Pixel: " + std::to_string(c.components)), std::string::npos) << info;
    EXPECT_NE(info.find("Resolution: 300, 300 pixels/inch"), std::string::npos) << info;
    // This is how tiffinfo words orientation 6.
    EXPECT_NE(info.find("Orientation: row 0 rhs, col 0 top"), std::string::npos) << info;
  } else if (c.type == kUTTypePNG) {
    std::string check = ProgramOutput({"pngcheck", "-v", path}, &status);
    ASSERT_EQ(status, 0) << check;
    EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;
    // 300 / 0.0254 rounds to 11811 pixels per metre, which pngcheck turns back into 300 dpi.
    EXPECT_NE(check.find("11811 pixels/meter (300 dpi)"), std::string::npos) << check;
  }
  // The file goes through an independent decoder to PNM, so that a mistake shared by our writer
  // and our reader cannot hide.
  const std::string pnm = testsupport::DecodeToPnm(path, c.type, &status);
  ASSERT_EQ(status, 0) << pnm.substr(0, 200);
  testsupport::Pnm decoded;
  ASSERT_TRUE(testsupport::ParsePnm(pnm, decoded)) << pnm.substr(0, 40);
  EXPECT_EQ(decoded.width, w);
  EXPECT_EQ(decoded.height, h);
  // An assertion and not an expectation: the sample comparison that follows makes no sense with a
  // different component count.
  ASSERT_EQ(decoded.components, c.components);
  if (c.type == kUTTypeJPEG) {
    // Lossy: close on average, not equal.
    EXPECT_LT(testsupport::MeanDifference(decoded.samples, seq.bytes), 24.0);
  } else {
    EXPECT_TRUE(decoded.samples == seq.bytes);
  }

  // Our own source reads the same geometry, resolution and orientation back.
  auto source = ImageSource::createWithURL(path);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->type(), c.type);
  auto props = source->copyPropertiesAtIndex(0);
  ASSERT_TRUE(props);
  EXPECT_EQ(props->find("PixelWidth")->intValue(), 301);
  EXPECT_EQ(props->find("PixelHeight")->intValue(), 67);
  EXPECT_EQ(props->find("ColorModel")->stringValue(), c.components == 1 ? "Gray" : "RGB");
  // The tolerance covers whole pixels per metre: 11811 * 0.0254 is 299.9994.
  EXPECT_NEAR(props->find("DPIWidth")->doubleValue(), 300.0, 0.05);
  // BMP has no field for an orientation, so none is expected back.
  if (c.type != kUTTypeBMP) {
    EXPECT_EQ(props->find("Orientation")->intValue(), 6);
  }
  ImageRef back = source->createImageAtIndex(0);
  ASSERT_TRUE(back);
  // JPEG is left out because its pixels come back changed; for the other types the reader has to
  // return the exact bytes.
  if (c.type != kUTTypeJPEG) {
    EXPECT_TRUE(*back->provider()->bytes() == seq.bytes);
  }
}

// Four formats in grey and in RGB give eight tests; the lambda names them after the case, so a
// failure says which format broke.
INSTANTIATE_TEST_SUITE_P(Types, PageFiles,
                         ::testing::Values(Case{kUTTypeTIFF, 1, "TiffGrey"}, Case{kUTTypeTIFF, 3, "TiffRgb"},
                                           Case{kUTTypeJPEG, 1, "JpegGrey"}, Case{kUTTypeJPEG, 3, "JpegRgb"},
                                           Case{kUTTypePNG, 1, "PngGrey"}, Case{kUTTypePNG, 3, "PngRgb"},
                                           Case{kUTTypeBMP, 1, "BmpGrey"}, Case{kUTTypeBMP, 3, "BmpRgb"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DocumentTypes, PreferredExtensions) {
  // The PDF type is in the table because it is a document type with no image extension here.
  const std::pair<std::string_view, std::string> table[] = {
      {kUTTypeTIFF, "tiff"}, {kUTTypeJPEG, "jpeg"}, {kUTTypePNG, "png"},
      {kUTTypeBMP, "bmp"},   {"com.adobe.pdf", ""}, {"", ""},
  };
  for (const auto& [type, ext] : table) EXPECT_EQ(PreferredFilenameExtension(type), ext) << type;
  // Guards the type count, so adding or dropping a destination type has to be noticed here.
  EXPECT_EQ(DestinationTypes().size(), 4u);
}

TEST(Destination, RefusesUnknownTypesAndCounts) {
  TempFolder tmp("imageio-test");
  std::string error;
  EXPECT_FALSE(ImageDestination::createWithURL(tmp.file("a.ica"), "com.apple.ica.raw", 1, &error));
  // The message must contain the refused type, so the caller can see what was asked for.
  EXPECT_NE(error.find("com.apple.ica.raw"), std::string::npos);
  // PNG holds a single image, so a count of two is refused at creation; the TIFF on the next line
  // is refused for a count of zero.
  EXPECT_FALSE(ImageDestination::createWithURL(tmp.file("a.png"), kUTTypePNG, 2));
  EXPECT_FALSE(ImageDestination::createWithURL(tmp.file("a.tiff"), kUTTypeTIFF, 0));
  // A refusal has to come before the file is created.
  EXPECT_FALSE(std::filesystem::exists(tmp.file("a.ica")));
  EXPECT_FALSE(std::filesystem::exists(tmp.file("a.png")));
  // Too few images added: nothing written, the file made for it removed.
  {
    auto dest = ImageDestination::createWithURL(tmp.file("b.tiff"), kUTTypeTIFF, 2);
    ASSERT_TRUE(dest);
    Sequence s;
    s.bytes = Chart(4, 4, 1);
    // One image where two were announced, so finalize has to refuse. The file is looked for after
    // the block, once the destination is gone.
    dest->addImage(sequentialImage(s, 4, 4, 1));
    EXPECT_FALSE(dest->finalize());
  }
  EXPECT_FALSE(std::filesystem::exists(tmp.file("b.tiff")));
}

// A provider that runs dry before the last row fails the file, for every type, and the file made
// for it does not stay behind.
TEST(Destination, ShortProviderFailsAndLeavesNoFile) {
  TempFolder tmp("imageio-test");
  // Loops over what the library itself lists, so a type added later is covered without changing
  // the test.
  for (const std::string& type : DestinationTypes()) {
    const std::string path = tmp.file("short." + PreferredFilenameExtension(type));
    Sequence s;
    s.bytes = Chart(40, 30, 3);
    // 3485 of 3600 bytes: 29 full rows of 120 and 5 bytes of the last. The failure therefore comes
    // after most of the file has been written.
    s.limit = 40 * 3 * 29 + 5;
    {
      auto dest = ImageDestination::createWithURL(path, type, 1);
      ASSERT_TRUE(dest) << type;
      dest->addImage(sequentialImage(s, 40, 30, 3));
      std::string error;
      EXPECT_FALSE(dest->finalize(&error)) << type;
      // The wording is shared by the formats, so the cause is checked and not just the failure.
      EXPECT_NE(error.find("ran short"), std::string::npos) << type << ": " << error;
    }
    EXPECT_FALSE(std::filesystem::exists(path)) << type;
    // The provider is released once on the failure path as well.
    EXPECT_EQ(s.releases, 1) << type;
  }
}

// Properties: the TIFF dictionary gives resolution (per centimetre too), orientation and texts
// when the top level has none; out-of-range orientations are left out.
TEST(Destination, TiffDictionaryProperties) {
  TempFolder tmp("imageio-test");
  // The properties of one image and a line tiffinfo must print for it.
  struct Row {
    core::Dict props;
    std::string expect;
  };
  core::Dict tiffCm;
  // 118.110236 per centimetre times 2.54 is 300 per inch.
  tiffCm.set("XResolution", 118.110236);
  tiffCm.set("YResolution", 118.110236);
  // 3 is TIFF's code for centimetres.
  tiffCm.set("ResolutionUnit", 3);
  tiffCm.set("Orientation", 8);
  tiffCm.set("Software", "halvor7ICA");
  core::Dict a;
  // Nested under the TIFF key with nothing at the top level, so the values can come from this
  // dictionary alone.
  a.set("{TIFF}", tiffCm);
  core::Dict b = pageProperties(150, 9);  // orientation 9 is no orientation
  // The first text is tiffinfo's wording for orientation 8. The second row checks that a bad
  // orientation does not cost the image its resolution.
  std::vector<Row> rows{{a, "Orientation: row 0 lhs, col 0 bottom"}, {b, "Resolution: 150, 150 pixels/inch"}};
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string path = tmp.file("p" + std::to_string(i) + ".tiff");
    auto dest = ImageDestination::createWithURL(path, kUTTypeTIFF, 1);
    ASSERT_TRUE(dest);
    ImageRef image = Image::create(8, 2, 8, 8, 8, CreateDeviceGray(), AlphaInfo::None,
                                   DataProvider::createWithData(Chart(8, 2, 1)));
    dest->addImage(image, &rows[i].props);
    ASSERT_TRUE(dest->finalize());
    int status = 0;
    std::string info = ProgramOutput({"tiffinfo", path}, &status);
    EXPECT_NE(info.find(rows[i].expect), std::string::npos) << info;
    if (i == 0) {
      // The resolution was given per centimetre and must come out converted to inches.
      EXPECT_NE(info.find("Resolution: 300"), std::string::npos) << info;
      EXPECT_NE(info.find("Software: halvor7ICA"), std::string::npos) << info;
    } else {
      // The tag has to be absent altogether, not written with a default value.
      EXPECT_EQ(info.find("Orientation"), std::string::npos) << info;
    }
  }
}

TEST(Destination, MultiPageTiffAndDescriptorTarget) {
  TempFolder tmp("imageio-test");
  const std::string path = tmp.file("two.tiff");
  // Opened by the test to stand for a caller that owns the descriptor; O_EXCL makes sure the file
  // is new.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  {
    auto dest = ImageDestination::createWithFileDescriptor(fd, path, kUTTypeTIFF, 2);
    ASSERT_TRUE(dest);
    // Pages of different depth, 5 and then 15 bytes a row, show that each directory carries its
    // own tags.
    for (size_t c : {size_t(1), size_t(3)})
      dest->addImage(Image::create(5, 3, 8, c * 8, 5 * c, c == 1 ? CreateDeviceGray() : CreateDeviceRGB(),
                                   AlphaInfo::None, DataProvider::createWithData(Chart(5, 3, c))));
    ASSERT_TRUE(dest->finalize());
  }
  // The call fails with -1 on a closed descriptor. 0 means open without flags, which fits the open
  // call above.
  EXPECT_EQ(fcntl(fd, F_GETFD), 0);  // still the caller's
  close(fd);
  int status = 0;
  std::string info = ProgramOutput({"tiffinfo", path}, &status);
  EXPECT_EQ(status, 0) << info;
  // Page numbers count from zero, so 1-2 is the second of two pages.
  EXPECT_NE(info.find("Page Number: 1-2"), std::string::npos) << info;
  EXPECT_NE(info.find("Samples/Pixel: 3"), std::string::npos) << info;
}

TEST(ImageCreate, RefusesFormatsItCannotHold) {
  // Zero-filled blocks will do, because creation is judged by sizes and formats and not by pixel
  // values.
  auto data = [](size_t n) { return DataProvider::createWithData(std::vector<std::uint8_t>(n)); };
  // The columns follow the order of Image::create's parameters, with the provider's size last.
  // Rows depart from a valid 4 x 2 image in the way their text says.
  struct Row {
    const char* what;
    size_t w, h, bpc, bpp, bpr;
    ColorSpaceRef space;
    AlphaInfo alpha;
    size_t bytes;
  };
  const Row rows[] = {
      {"16 bits a component", 4, 2, 16, 48, 24, CreateDeviceRGB(), AlphaInfo::None, 48},
      {"no colour space", 4, 2, 8, 24, 12, nullptr, AlphaInfo::None, 24},
      {"CMYK", 4, 2, 8, 32, 16, std::make_shared<const ColorSpace>(ColorSpaceModel::CMYK), AlphaInfo::None,
       32},
      {"grey with alpha", 4, 2, 8, 16, 8, CreateDeviceGray(), AlphaInfo::Last, 16},
      {"bits per pixel off", 4, 2, 8, 32, 16, CreateDeviceRGB(), AlphaInfo::None, 32},
      {"row too short", 4, 2, 8, 24, 11, CreateDeviceRGB(), AlphaInfo::None, 24},
      {"data too short", 4, 2, 8, 24, 12, CreateDeviceRGB(), AlphaInfo::None, 23},
      {"empty", 0, 2, 8, 24, 12, CreateDeviceRGB(), AlphaInfo::None, 24},
  };
  for (const Row& r : rows) {
    std::string error;
    EXPECT_FALSE(Image::create(r.w, r.h, r.bpc, r.bpp, r.bpr, r.space, r.alpha, data(r.bytes), &error))
        << r.what;
    // A refusal must also explain itself.
    EXPECT_FALSE(error.empty()) << r.what;
  }
  // The valid counterpart: 4 pixels of 3 bytes make rows of 12, and two rows need 24. It shows
  // that the refusals above come from the changed values.
  EXPECT_TRUE(Image::create(4, 2, 8, 24, 12, CreateDeviceRGB(), AlphaInfo::None, data(24)));
}

// A packed RGB band drawn into a 32-bit context lands in the same rows with the fourth byte spare;
// a grey image spreads to all three; a scaled draw takes the nearest pixels.
TEST(BitmapContext, DrawsConvertsAndScales) {
  const size_t w = 3, h = 2;
  // Filled with a nonzero byte so that clearRect has something visible to erase.
  std::vector<std::uint8_t> buffer(w * 4 * h, 0xee);
  auto ctx = BitmapContext::create(buffer.data(), w, h, 8, w * 4, CreateDeviceRGB(), AlphaInfo::NoneSkipLast);
  ASSERT_TRUE(ctx);
  std::vector<std::uint8_t> rgb = Chart(w, h, 3);
  ImageRef image = Image::create(w, h, 8, 24, w * 3, CreateDeviceRGB(), AlphaInfo::None,
                                 DataProvider::createWithData(rgb));
  ctx->clearRect({0, 0, double(w), double(h)});
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(buffer.size(), 0));
  ASSERT_TRUE(ctx->drawImage({0, 0, double(w), double(h)}, *image));
  // Compares the three colour bytes of each pixel and steps over the fourth, whose value is left
  // open here.
  for (size_t p = 0; p < w * h; ++p)
    for (size_t c = 0; c < 3; ++c) EXPECT_EQ(buffer[p * 4 + c], rgb[p * 3 + c]) << p;

  // Two pixels stretched to 4 x 2: each covers two columns and both rows.
  ImageRef grey = Image::create(2, 1, 8, 8, 2, CreateDeviceGray(), AlphaInfo::None,
                                DataProvider::createWithData({10, 200}));
  std::vector<std::uint8_t> big(4 * 4 * 2);
  auto c2 = BitmapContext::create(big.data(), 4, 2, 8, 16, CreateDeviceRGB(), AlphaInfo::PremultipliedFirst);
  ASSERT_TRUE(c2->drawImage({0, 0, 4, 2}, *grey));
  // Alpha comes first and is 255 because the source is opaque; 10 and 200 are repeated over red,
  // green and blue.
  const std::uint8_t row[] = {255, 10, 10, 10, 255, 10, 10, 10, 255, 200, 200, 200, 255, 200, 200, 200};
  EXPECT_EQ(0, std::memcmp(big.data(), row, 16));
  EXPECT_EQ(0, std::memcmp(big.data() + 16, row, 16));

  // The top half of a drawing rectangle is the top of the buffer (y goes up).
  std::vector<std::uint8_t> tall(1 * 2);
  auto c3 = BitmapContext::create(tall.data(), 1, 2, 8, 1, CreateDeviceGray(), AlphaInfo::None);
  // The rectangle starts at y = 1 in a context two high, so it covers the upper half, which is the
  // first row in memory. The lower row stays 0.
  c3->drawImage({0, 1, 1, 1}, *Image::create(1, 1, 8, 8, 1, CreateDeviceGray(), AlphaInfo::None,
                                             DataProvider::createWithData({77})));
  EXPECT_EQ(tall, (std::vector<std::uint8_t>{77, 0}));
}

TEST(BitmapContext, RefusesUnsupportedFormats) {
  // 64 bytes are enough for the largest request below, two rows of 32, so no refusal can be blamed
  // on the buffer's size.
  std::vector<std::uint8_t> buffer(64);
  // Packed 24-bit RGB can be an image but not a drawing target.
  EXPECT_FALSE(BitmapContext::create(buffer.data(), 4, 2, 8, 12, CreateDeviceRGB(), AlphaInfo::None));
  EXPECT_FALSE(BitmapContext::create(buffer.data(), 4, 2, 8, 16, CreateDeviceRGB(), AlphaInfo::Last));
  EXPECT_FALSE(
      BitmapContext::create(buffer.data(), 4, 2, 16, 32, CreateDeviceRGB(), AlphaInfo::NoneSkipLast));
  // One byte short of four 4-byte pixels.
  EXPECT_FALSE(BitmapContext::create(buffer.data(), 4, 2, 8, 15, CreateDeviceRGB(), AlphaInfo::NoneSkipLast));
  EXPECT_FALSE(BitmapContext::create(buffer.data(), 4, 2, 8, 4, nullptr, AlphaInfo::None));
  EXPECT_FALSE(BitmapContext::create(nullptr, 4, 2, 8, 4, CreateDeviceGray(), AlphaInfo::None));
  // The same grey format as the null-buffer call above, now with memory behind it, so the buffer
  // was what that refusal was about.
  EXPECT_TRUE(BitmapContext::create(buffer.data(), 4, 2, 8, 4, CreateDeviceGray(), AlphaInfo::None));
}

TEST(ImageCrop, SharesTheBlockAndClips) {
  // The tens digit of a value is its row and the units digit its column, so a shifted crop shows
  // at once.
  ImageRef image = Image::create(4, 3, 8, 8, 4, CreateDeviceGray(), AlphaInfo::None,
                                 DataProvider::createWithData({0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23}));
  // Reaches past the right and bottom edges; from (1, 1) just 3 x 2 pixels remain inside the 4 x 3
  // image.
  ImageRef crop = image->createWithImageInRect(1, 1, 9, 9);
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->width(), 3u);
  EXPECT_EQ(crop->height(), 2u);
  std::vector<std::uint8_t> out(3 * 2);
  auto ctx = BitmapContext::create(out.data(), 3, 2, 8, 3, CreateDeviceGray(), AlphaInfo::None);
  ctx->drawImage({0, 0, 3, 2}, *crop);
  // Starting at 11 shows the offset was applied, and going on at 21 shows rows still step by the
  // full image's 4 bytes, not the crop's 3.
  EXPECT_EQ(out, (std::vector<std::uint8_t>{11, 12, 13, 21, 22, 23}));
  // x = 4 is just past the last column, so nothing remains after clipping. An empty width and a
  // NaN are refused as well.
  EXPECT_FALSE(image->createWithImageInRect(4, 0, 1, 1));
  EXPECT_FALSE(image->createWithImageInRect(0, 0, 0, 1));
  EXPECT_FALSE(image->createWithImageInRect(0, 0, std::nan(""), 1));
  Sequence s;
  s.bytes = Chart(4, 3, 1);
  // A sequential provider can be read just front to back, so there is no block to cut from.
  EXPECT_FALSE(sequentialImage(s, 4, 3, 1)->createWithImageInRect(0, 0, 1, 1));
}

TEST(Source, RefusesWhatIsNoImage) {
  TempFolder tmp("imageio-test");
  std::string error;
  EXPECT_FALSE(ImageSource::createWithURL(tmp.file("missing.tiff"), &error));
  FILE* f = std::fopen(tmp.file("text.tiff").c_str(), "w");
  std::fputs("not an image", f);
  std::fclose(f);
  // The extension says TIFF but the content does not, and the content decides.
  EXPECT_FALSE(ImageSource::createWithURL(tmp.file("text.tiff"), &error));
  // A truncated TIFF opens by its magic but gives no image.
  f = std::fopen(tmp.file("cut.tiff").c_str(), "w");
  // The length is given explicitly because the header contains zero bytes, at which a string
  // function would stop.
  std::fwrite("II*\0\x08\0\0\0", 1, 8, f);
  std::fclose(f);
  auto s = ImageSource::createWithURL(tmp.file("cut.tiff"));
  // The source opens, so the failure must show when the properties or the image are asked for.
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->copyPropertiesAtIndex(0));
  EXPECT_FALSE(s->createImageAtIndex(0));
}

// A square RGBA PNG of one colour, written by libpng, as bytes.
std::vector<std::uint8_t> pngBytes(const TempFolder& tmp, size_t side, std::uint8_t r) {
  std::vector<std::uint8_t> px(side * side * 4);
  // Only red varies, so the first byte of a decoded row tells which image was chosen.
  for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = 0, px[i + 2] = 0, px[i + 3] = 255;
  ImageRef img = Image::create(side, side, 8, 32, side * 4, CreateDeviceRGB(), AlphaInfo::Last,
                               DataProvider::createWithData(std::move(px)));
  // The side is part of the name, so the two sizes do not overwrite each other.
  const std::string path = tmp.file("icon" + std::to_string(side) + ".png");
  auto d = ImageDestination::createWithURL(path, kUTTypePNG, 1);
  d->addImage(img);
  EXPECT_TRUE(d->finalize());
  FILE* f = std::fopen(path.c_str(), "rb");
  // Room for 64 KiB, then cut to what was read; the small one-colour icons fit easily.
  std::vector<std::uint8_t> bytes(1 << 16);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  return bytes;
}

// An icon file: its directory (side, offset and size of each entry as given) and the images after it.
std::vector<std::uint8_t> iconFile(const std::vector<std::pair<int, std::vector<std::uint8_t>>>& images,
                                   int count = -1, std::uint32_t offsetShift = 0) {
  // Appends the n low bytes of x, lowest first, as icon files store numbers.
  auto le = [](std::vector<std::uint8_t>& v, std::uint32_t x, int n) {
    for (int i = 0; i < n; ++i) v.push_back(std::uint8_t(x >> (8 * i)));
  };
  std::vector<std::uint8_t> out;
  le(out, 0, 2);
  le(out, 1, 2);
  // A negative count means the real number of images; another value lets a test claim more entries
  // than there are.
  le(out, count < 0 ? std::uint32_t(images.size()) : std::uint32_t(count), 2);
  // Image data starts after the 6-byte header and 16 bytes an entry: at 22 for one image, at 54
  // for three.
  std::uint32_t at = std::uint32_t(6 + 16 * images.size());
  for (const auto& [side, data] : images) {
    // The side has one byte, so 256 is written as 0.
    out.push_back(std::uint8_t(side == 256 ? 0 : side));
    out.push_back(std::uint8_t(side == 256 ? 0 : side));
    le(out, 0, 2);
    le(out, 1, 2);
    le(out, 32, 2);
    le(out, std::uint32_t(data.size()), 4);
    // The shift changes the recorded offset and not where the data lies, so entries can point past
    // the end.
    le(out, at + offsetShift, 4);
    at += std::uint32_t(data.size());
  }
  for (const auto& image : images) out.insert(out.end(), image.second.begin(), image.second.end());
  return out;
}

TEST(Source, IconsGiveTheirLargestPngImageAndBrokenOnesNone) {
  TempFolder tmp("imageio-ico-test");
  const std::vector<std::uint8_t> small = pngBytes(tmp, 16, 0x40), large = pngBytes(tmp, 32, 0xc0);
  // Its entry claims a side of 48, so choosing by size alone would pick it over the 32-pixel PNG.
  const std::vector<std::uint8_t> bitmap(600, 0x28);  // a bitmap entry, larger but no PNG
  auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    FILE* f = std::fopen(tmp.file(name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return tmp.file(name);
  };
  // The largest PNG comes last and the bitmap between the two, so neither taking the first entry
  // nor taking the biggest one passes.
  auto good =
      ImageSource::createWithURL(write("good.ico", iconFile({{16, small}, {48, bitmap}, {32, large}})));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->type(), kUTTypeICO);
  ImageRef img = good->createImageAtIndex(0);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width(), 32u);
  EXPECT_EQ(img->height(), 32u);
  RowReader rows(*img);
  const std::uint8_t* row = rows.next();
  ASSERT_TRUE(row);
  EXPECT_EQ(row[0], 0xc0);  // the 32-pixel image's red

  // Files with an icon's header and something wrong behind it; the name doubles as file name and
  // as text to look for in the error.
  struct Broken {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } broken[] = {
      {"bitmap-only.ico", iconFile({{48, bitmap}})},
      {"cut-directory.ico",
       [&] {
         auto v = iconFile({{16, small}}, 3);
         v.resize(40);  // three entries need 54 bytes
         return v;
       }()},
      {"offset-past-end.ico", iconFile({{16, small}}, -1, 1 << 20)},
      {"cut-image.ico",
       [&] {
         auto v = iconFile({{16, small}});
         // The directory still gives the full size, so the entry now reaches 20 bytes past the end
         // of the file.
         v.resize(v.size() - 20);
         return v;
       }()},
  };
  for (const Broken& b : broken) {
    auto s = ImageSource::createWithURL(write(b.name, b.bytes));
    ASSERT_TRUE(s) << b.name;  // the magic is an icon's
    std::string error;
    EXPECT_FALSE(s->createImageAtIndex(0, &error)) << b.name;
    // The error has to name the file.
    EXPECT_NE(error.find(b.name), std::string::npos) << error;
  }
  std::vector<std::uint8_t> none = iconFile({});
  EXPECT_FALSE(ImageSource::createWithURL(write("empty.ico", none))) << "no entries: no icon";
}

}  // namespace
