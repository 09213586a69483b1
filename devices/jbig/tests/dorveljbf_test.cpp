// Tests of the JBIG encoder stand-in: its output against JBIG-KIT's own encoder and decoder.
#include <devlib/JbigEncoder.h>

extern "C" {
#include <jbig85.h>
}

#include <gtest/gtest.h>

#include "testsupport/TestSupport.h"

#include <dlfcn.h>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Loads the built encoder library at run time and drives it through its exported C calls.
// Encoder::encode turns a plane into a JBIG stream, which the tests either decode back with
// JBIG-KIT and compare with the plane, or compare byte for byte with the output of pbmtojbg85.
// Output bytes, the allocation count and the decoded image sit in static storage because plain
// function pointers fill them, so calls must not overlap. SUITE_BUILD_DIR has to be set in the
// environment.
std::string buildPath(const std::string& relative) {
  return std::string(getenv("SUITE_BUILD_DIR")) + "/" + relative;
}

// The stand-in loaded by file name, as the fax filter loads it.
struct Encoder {
  void* handle = dlopen(buildPath("lib/dorveljbf.dylib").c_str(), RTLD_NOW | RTLD_LOCAL);
  ~Encoder() {
    if (handle) dlclose(handle);
  }
  // dlsym returns an untyped address, so T must be the pointer type that belongs to the name; a
  // mismatch is not detected.
  template <typename T>
  T get(const char* name) {
    return reinterpret_cast<T>(dlsym(handle, name));
  }

  static inline std::vector<uint8_t> out;
  // encode() only adds to this count, so a test that reads it sets it to zero first.
  static inline int allocations = 0;

  // Encodes a plane with the filter's call sequence; `rowsGiven` rows of it are handed over.
  std::vector<uint8_t> encode(const std::vector<uint8_t>& plane, int64_t width, int64_t lines, int64_t stripe,
                              int64_t rowsGiven = -1) {
    // The encoder constructs its state at the start of this block, hence the alignment. Each init
    // builds a fresh state, which lets one block serve all calls.
    alignas(16) static unsigned char context[JBF_CONTEXT_SIZE];
    out.clear();
    EXPECT_EQ(get<jbfEncodeInitWithVersionProc>("jbfEncodeInitWithVersion")(context, 0, 1, JBF_VERSION,
                                                                            JBF_CONTEXT_SIZE),
              0);
    // The setters come before the header call, which passes size, stripe height and options on to
    // JBIG-KIT; the size is refused once encoding has started.
    get<jbfSetImageSizeProc>("jbfSetImageSize")(context, width, lines);
    get<jbfSetPlanesProc>("jbfSetPlanes")(context, 1);
    get<jbfSetStripeHeightProc>("jbfSetStripeHeight")(context, stripe);
    get<jbfSetOrderProc>("jbfSetOrder")(context, 0);
    get<jbfSetOptionsProc>("jbfSetOptions")(context, JBF_OPTIONS_TWO_LINE_TEMPLATE);
    get<jbfSetAllocHandlerProc>("jbfSetAllocHandler")(
        context,
        [](size_t n) {
          ++allocations;
          return std::malloc(n);
        },
        nullptr);
    get<jbfSetFreeHandlerProc>("jbfSetFreeHandler")(
        context, [](void* p) { std::free(p); }, nullptr);
    get<jbfEncodeSetOutputHandlerProc>("jbfEncodeSetOutputHandler")(
        context, [](void*, uint8_t b) { out.push_back(b); }, nullptr);
    EXPECT_EQ(get<jbfEncodeWriteHeaderProc>("jbfEncodeWriteHeader")(context), 0);
    get<jbfEncodeStartProc>("jbfEncodeStart")(context);
    // Rows are padded to whole bytes: 1730 pixels take (1730 + 7) / 8 = 217 bytes.
    const size_t r = size_t((width + 7) / 8);
    for (int64_t y = 0; y < (rowsGiven < 0 ? lines : rowsGiven); ++y)
      EXPECT_EQ(get<jbfEncodeLineProc>("jbfEncodeLine")(context, plane.data() + size_t(y) * r), 0);
    // Ending also fills in missing rows and invalidates the context, so the next encode has to
    // begin with init again.
    EXPECT_EQ(get<jbfEncodeEndProc>("jbfEncodeEnd")(context), 0);
    return out;
  }
};

std::vector<uint8_t> decode(const std::vector<uint8_t>& bie, size_t rowBytes, unsigned long& width,
                            unsigned long& height) {
  static std::vector<uint8_t> image;
  image.clear();
  std::vector<unsigned char> buffer(rowBytes * 3);
  jbg85_dec_state s;
  jbg85_dec_init(
      &s, buffer.data(), buffer.size(),
      [](const jbg85_dec_state*, unsigned char* start, size_t len, unsigned long, void*) {
        // Rows are appended as they are decoded; returning 0 tells the decoder to go on.
        image.insert(image.end(), start, start + len);
        return 0;
      },
      nullptr);
  std::vector<unsigned char> data(bie.begin(), bie.end());
  size_t used = 0;
  int rc = jbg85_dec_in(&s, data.data(), data.size(), &used);
  // JBG_EAGAIN means the decoder used up the data and would accept more; jbg85_dec_end tells it
  // that nothing follows.
  if (rc == JBG_EAGAIN) rc = jbg85_dec_end(&s);
  EXPECT_EQ(rc, JBG_EOK) << jbg85_strerror(rc);
  width = jbg85_dec_getwidth(&s);
  height = jbg85_dec_getheight(&s);
  return image;
}

// Makes blocks 9 bytes wide and 13 rows high, every third one along a row random and the others
// white. In row 0, bytes 0 to 8 are random and bytes 9 to 26 are zero. The same seed gives the
// same plane.
std::vector<uint8_t> testPlane(size_t rowBytes, size_t lines, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> plane(rowBytes * lines);
  for (size_t y = 0; y < lines; ++y)
    for (size_t i = 0; i < rowBytes; ++i)
      plane[y * rowBytes + i] = uint8_t(((i / 9 + y / 13) % 3 == 0) ? random() : 0);
  return plane;
}

}  // namespace

TEST(Dorveljbf, RoundTripsThroughJbigKitsDecoder) {
  Encoder encoder;
  ASSERT_NE(encoder.handle, nullptr);
  // 300 lines in stripes of 128 end with a short stripe of 44, and 130 in stripes of 100 with one
  // of 30. The third case is a single line, and the last has a width that is no multiple of 8.
  struct Case {
    int64_t width, lines, stripe;
  } cases[] = {{1728, 300, 128}, {3456, 130, 100}, {1728, 1, 1}, {1730, 50, 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const size_t r = size_t((c.width + 7) / 8);
    std::vector<uint8_t> plane = testPlane(r, size_t(c.lines), unsigned(c.width));
    // The encoder clears the padding bits in its own copy, so the expected plane needs the same
    // mask: width 1730 leaves 2 pixels in the last byte, giving 0xC0.
    if (c.width % 8)
      for (size_t y = 0; y < size_t(c.lines); ++y) plane[y * r + r - 1] &= uint8_t(0xFF << (8 - c.width % 8));
    unsigned long w = 0, h = 0;
    EXPECT_EQ(decode(encoder.encode(plane, c.width, c.lines, c.stripe), r, w, h), plane);
    EXPECT_EQ(w, unsigned(c.width));
    EXPECT_EQ(h, unsigned(c.lines));
  }
}

TEST(Dorveljbf, ShortImagesAreCompletedWithWhiteRows) {
  Encoder encoder;
  std::vector<uint8_t> plane = testPlane(216, 40, 7);
  unsigned long w = 0, h = 0;
  // 25 of the 40 announced rows are handed over, so the last 15 come from jbfEncodeEnd.
  std::vector<uint8_t> image = decode(encoder.encode(plane, 1728, 40, 128, 25), 216, w, h);
  ASSERT_EQ(image.size(), plane.size());
  EXPECT_TRUE(std::equal(plane.begin(), plane.begin() + 25 * 216, image.begin()));
  EXPECT_TRUE(std::all_of(image.begin() + 25 * 216, image.end(), [](uint8_t b) { return b == 0; }));
}

TEST(Dorveljbf, WideImagesTakeTheirRowsFromTheAllocHandler) {
  Encoder encoder;
  const int64_t width = 200000;  // three rows no longer fit the caller's context
  std::vector<uint8_t> plane = testPlane(25000, 4, 3);
  Encoder::allocations = 0;
  unsigned long w = 0, h = 0;
  EXPECT_EQ(decode(encoder.encode(plane, width, 4, 128), 25000, w, h), plane);
  // One block of 75000 bytes holds all three rows.
  EXPECT_EQ(Encoder::allocations, 1);
}

TEST(Dorveljbf, RefusesWhatItCannotEncode) {
  Encoder encoder;
  alignas(16) unsigned char context[JBF_CONTEXT_SIZE];
  auto init = encoder.get<jbfEncodeInitWithVersionProc>("jbfEncodeInitWithVersion");
  // Size and context are valid here, so only the version can be the cause of the refusal.
  EXPECT_EQ(init(context, 0, 1, 4, JBF_CONTEXT_SIZE), -1);
  EXPECT_EQ(init(context, 0, 1, JBF_VERSION, 1000), -1);
  ASSERT_EQ(init(context, 0, 1, JBF_VERSION, JBF_CONTEXT_SIZE), 0);
  EXPECT_EQ(encoder.get<jbfSetPlanesProc>("jbfSetPlanes")(context, 2), -1);
  EXPECT_EQ(encoder.get<jbfSetImageSizeProc>("jbfSetImageSize")(context, 0, 10), -1);
  EXPECT_EQ(encoder.get<jbfEncodeLineProc>("jbfEncodeLine")(context, context), -1);  // not started
  // All zeros, so it lacks the mark that init leaves in a context.
  unsigned char stranger[JBF_CONTEXT_SIZE] = {};
  EXPECT_EQ(encoder.get<jbfEncodeEndProc>("jbfEncodeEnd")(stranger), -1);
}

TEST(Dorveljbf, SameBytesAsPbmtojbg85) {
  Encoder encoder;
  std::vector<uint8_t> plane = testPlane(216, 260, 11);
  const std::vector<uint8_t> reference = testsupport::Pbmtojbg85(plane, 1728, 260, {"-s", "128", "-p", "64"});
  // Without this check a failed tool run would show up as a difference in the encoded bytes.
  ASSERT_FALSE(reference.empty()) << "pbmtojbg85 failed";
  EXPECT_EQ(encoder.encode(plane, 1728, 260, 128), reference);
}
