// JBIG planes of the fax stream decoded by JBIG-KIT's own programs, against the colour library's planes.
#include "FilterHarness.h"

#include <devlib/ColourLibrary.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <cstring>
#include <fstream>
#include <random>

using namespace faxtest;

namespace {

uint32_t get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(s[at + size_t(i)]);
  return v;
}

// The planes of the stream's first page, cut out by the offsets of its page record: K, or Y, M, C, K.
std::vector<std::string> cutPlanes(const std::string& stream, uint32_t& width, uint32_t& lines) {
  const std::string enter = "@PJL ENTER LANGUAGE=VGPL\r\n";
  size_t at = stream.find(enter);
  if (at == std::string::npos) return {};
  at += enter.size() + 64;  // the job record
  if (stream.compare(at, 4, "\x1bPS<") != 0) return {};
  width = get32(stream, at + 4);
  lines = get32(stream, at + 8);
  const bool colour = stream[at + 22] == 1;
  size_t data = at + 64;
  std::vector<std::string> planes;
  if (!colour) {
    planes.push_back(stream.substr(data, get32(stream, at + 42)));
    EXPECT_EQ(get32(stream, at + 38) % 64, 0u);
    EXPECT_EQ(stream.compare(data + get32(stream, at + 38), 4, "\x1bPE<"), 0);
    return planes;
  }
  for (int p = 0; p < 4; ++p) {
    uint32_t size = get32(stream, at + 26 + size_t(4 * p));
    planes.push_back(stream.substr(data, size));
    data += size;
  }
  EXPECT_EQ(stream.compare(data, 4, "\x1bPE<"), 0);
  return planes;
}

// Decodes a JBIG image with one of JBIG-KIT's programs; the PBM's pixel bytes.
std::string decodeWith(const std::string& program, const std::string& jbig, uint32_t width, uint32_t lines) {
  const std::string in = buildPath("faxweave/tests/plane.jbg"), out = buildPath("faxweave/tests/plane.pbm");
  std::ofstream(in, std::ios::binary) << jbig;
  RunSpec run;
  run.args = {program, in, out};
  RunResult r = runProgram(run);
  EXPECT_EQ(r.status, 0) << program << ": " << r.err;
  std::ifstream pbm(out, std::ios::binary);
  std::string magic;
  uint32_t w = 0, h = 0;
  pbm >> magic >> w >> h;
  pbm.get();
  EXPECT_EQ(magic, "P4");
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, lines);
  return std::string(std::istreambuf_iterator<char>(pbm), {});
}

// The colour library loaded by this test, converting lines the way the filter hands them over.
class ColourLibrary {
 public:
  ColourLibrary() : m_handle(dlopen(buildPath("lib/dorvelacl.dylib").c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~ColourLibrary() {
    if (m_handle) dlclose(m_handle);
  }

  // The planes C, M, Y, K (K alone for grey) of a page of `lines` lines `width` pixels wide.
  std::vector<std::string> convert(const std::vector<std::vector<uint8_t>>& pageLines, uint32_t width,
                                   bool colour) {
    auto init = reinterpret_cast<InitRVDCMSProc>(dlsym(m_handle, "InitRVDCMS"));
    auto adjust = reinterpret_cast<StartColorAdjustProc>(dlsym(m_handle, "StartColorAdjust"));
    auto create = reinterpret_cast<CreateRVDCMSProc>(dlsym(m_handle, "CreateRVDCMS"));
    auto rvdcms = reinterpret_cast<RVDCMSProc>(dlsym(m_handle, "RVDCMS"));
    auto end = reinterpret_cast<EndRVDCMSProc>(dlsym(m_handle, "EndRVDCMS"));
    const size_t r = width / 8;
    s_line.assign(r * (colour ? 4 : 1), 0);
    s_lines.clear();
    RVDCOLOR job{};
    job.LockBuffer = [] { return s_line.data(); };
    job.UnlockBuffer = [](int32_t, int32_t, int32_t, int32_t) { s_lines.push_back(s_line); };
    job.ModeFlags = RVD_MODE_FAX;
    job.HTWidth = int32_t(width);
    job.OutputFormat = colour ? 2 : 1;
    ADJUSTSTR none{};
    int32_t n = init(&job);
    adjust(&none);
    create(n);
    for (size_t i = 0; i < pageLines.size(); ++i)
      rvdcms(n, const_cast<uint8_t*>(pageLines[i].data()), nullptr, 1, int32_t(i));
    end(n);
    std::vector<std::string> planes(colour ? 4 : 1);
    for (const auto& line : s_lines) {
      for (size_t p = 0; p < planes.size(); ++p)
        planes[p].append(reinterpret_cast<const char*>(line.data()) + p * r, r);
    }
    return planes;
  }

 private:
  void* m_handle;
  static inline std::vector<uint8_t> s_line;
  static inline std::vector<std::vector<uint8_t>> s_lines;
};

}  // namespace

TEST(JbigPlanes, DecodeBitForBitWithJbigKit) {
  std::mt19937 random(4410);
  struct Case {
    const char* what;
    unsigned xdpi, ydpi;
    bool colour, noisy;
    uint32_t lines;
  } cases[] = {
      {"grey 1728", 203, 196, false, false, 300},      {"grey 3456", 406, 392, false, false, 300},
      {"colour 1728", 203, 196, true, false, 200},     {"colour 3456", 406, 392, true, false, 130},
      {"noisy grey 1728", 203, 196, false, true, 120},
  };
  ColourLibrary library;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RasterPage page = rasterPage(612, 792, c.xdpi, c.ydpi, c.colour, c.lines);
    const uint32_t width = c.xdpi == 203 ? 1728 : 3456;
    const unsigned px = c.colour ? 3 : 1;
    // The page's pixels, kept to hand the same lines to the colour library.
    std::vector<std::vector<uint8_t>> lines(c.lines, std::vector<uint8_t>(size_t(width) * px, 255));
    for (uint32_t y = 0; y < c.lines; ++y) {
      for (uint32_t x = 0; x < page.header.cupsWidth; ++x) {
        for (unsigned k = 0; k < px; ++k) {
          lines[y][x * px + k] =
              c.noisy ? uint8_t(random() & 1 ? 0 : 255) : uint8_t((x * (k + 1) + y * 3) % 256);
        }
      }
    }
    page.paint = [&lines, px](uint32_t x, uint32_t y, uint8_t* p) { std::memcpy(p, &lines[y][x * px], px); };

    RunSpec run;
    run.args = filterArgs(buildPath("bin/faxweave"), completeFaxOptions());
    run.env = {"PPD=" + sourcePath("resources/faxweave/Kestrelbox4410Fax.ppd")};
    run.input = rasterStream({page});
    RunResult r = runProgram(run);
    ASSERT_EQ(r.status, 0) << r.err;

    uint32_t w = 0, h = 0;
    std::vector<std::string> planes = cutPlanes(r.out, w, h);
    ASSERT_EQ(planes.size(), c.colour ? 4u : 1u);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, c.lines);
    std::vector<std::string> expected = library.convert(lines, width, c.colour);
    // The stream carries Y, M, C, K; the library gives C, M, Y, K.
    const int fromLibrary[] = {2, 1, 0, 3};
    for (size_t p = 0; p < planes.size(); ++p) {
      SCOPED_TRACE("plane " + std::to_string(p));
      const std::string& want = expected[c.colour ? size_t(fromLibrary[p]) : 0];
      EXPECT_EQ(decodeWith("/usr/bin/jbgtopbm", planes[p], width, c.lines), want);
      EXPECT_EQ(decodeWith("/usr/bin/jbgtopbm85", planes[p], width, c.lines), want);
    }
    if (c.noisy) {
      EXPECT_GT(planes[0].size(), size_t(width / 8) * c.lines);  // larger than the raw plane
    }
  }
}
