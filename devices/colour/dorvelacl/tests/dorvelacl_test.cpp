// Tests of the fax colour library stand-in: conversion to planes, density, held-back lines, refusals.
#include <devlib/ColourLibrary.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The stand-in driven as the fax filter drives it, one line per call; collects the result lines.
class Library {
 public:
  // SUITE_BUILD_DIR must be set before a Library is constructed, because a std::string cannot be
  // built from the null pointer getenv returns for an unset variable. Each export is then looked
  // up by its plain C name.
  Library() {
    m_handle = dlopen((std::string(getenv("SUITE_BUILD_DIR")) + "/lib/dorvelacl.dylib").c_str(),
                      RTLD_NOW | RTLD_LOCAL);
    InitRVDCMS = reinterpret_cast<InitRVDCMSProc>(dlsym(m_handle, "InitRVDCMS"));
    StartColorAdjust = reinterpret_cast<StartColorAdjustProc>(dlsym(m_handle, "StartColorAdjust"));
    CreateRVDCMS = reinterpret_cast<CreateRVDCMSProc>(dlsym(m_handle, "CreateRVDCMS"));
    RVDCMS = reinterpret_cast<RVDCMSProc>(dlsym(m_handle, "RVDCMS"));
    EndRVDCMS = reinterpret_cast<EndRVDCMSProc>(dlsym(m_handle, "EndRVDCMS"));
  }
  ~Library() { dlclose(m_handle); }

  // Fills in a record for InitRVDCMS and also empties s_line and s_out, so calling it discards the
  // results of the job before. Read or copy s_out before asking for the next record.
  RVDCOLOR job(int32_t width, bool colour) {
    RVDCOLOR j{};
    // The record takes plain function pointers, which only captureless lambdas convert to. That is
    // why the line buffer and the results are static members.
    j.LockBuffer = [] { return s_line.data(); };
    // The same buffer serves every result line, so its content has to be copied out here before
    // the next line overwrites it.
    j.UnlockBuffer = [](int32_t, int32_t, int32_t, int32_t) { s_out.push_back(s_line); };
    j.ModeFlags = RVD_MODE_FAX;
    j.HTWidth = width;
    j.OutputFormat = colour ? 2 : 1;
    // One bit per pixel and plane: 64 grey pixels take 8 bytes, and 32 colour pixels take 4 bytes
    // in each of four planes, 16 in all.
    s_line.assign(size_t(width) / 8 * (colour ? 4 : 1), 0);
    s_out.clear();
    return j;
  }

  // Converts `lines` copies of one input line; the result lines in the order they came back.
  std::vector<std::vector<uint8_t>> run(const std::vector<uint8_t>& line, int32_t width, bool colour,
                                        int lines, ADJUSTSTR adjustment = {},
                                        std::vector<size_t>* seenBeforeEnd = nullptr) {
    RVDCOLOR j = job(width, colour);
    int32_t n = InitRVDCMS(&j);
    EXPECT_GE(n, 0);
    StartColorAdjust(&adjustment);
    CreateRVDCMS(n);
    for (int i = 0; i < lines; ++i) {
      RVDCMS(n, const_cast<uint8_t*>(line.data()), nullptr, 1, i);
      // Taken after each input line and before EndRVDCMS, so the counts show how many lines were
      // still held back at that moment.
      if (seenBeforeEnd) seenBeforeEnd->push_back(s_out.size());
    }
    EndRVDCMS(n);
    return s_out;
  }

  InitRVDCMSProc InitRVDCMS;
  StartColorAdjustProc StartColorAdjust;
  CreateRVDCMSProc CreateRVDCMS;
  RVDCMSProc RVDCMS;
  EndRVDCMSProc EndRVDCMS;
  static inline std::vector<uint8_t> s_line;
  static inline std::vector<std::vector<uint8_t>> s_out;

 private:
  void* m_handle;
};

// Counts set bits in bytes from to from + count - 1 of every line, which lets a caller pick out
// one colour plane. Each line must hold at least from + count bytes.
size_t dots(const std::vector<std::vector<uint8_t>>& lines, size_t from, size_t count) {
  size_t n = 0;
  for (const auto& line : lines)
    for (size_t i = from; i < from + count; ++i) n += size_t(__builtin_popcount(line[i]));
  return n;
}

}  // namespace

TEST(Dorvelacl, GreyLevelsBecomeDotDensities) {
  Library lib;
  struct Case {
    uint8_t grey;
    // Grey 128 should set about half of the 512 dots, (255 - 128) / 255 * 512 = 255, and grey 192
    // about 126. The ranges leave room for the halftone pattern.
    size_t minDots, maxDots;  // of 8 lines x 64 pixels
  } cases[] = {{255, 0, 0}, {0, 512, 512}, {128, 230, 282}, {192, 110, 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.grey));
    auto out = lib.run(std::vector<uint8_t>(64, c.grey), 64, false, 8);
    ASSERT_EQ(out.size(), 8u);
    size_t n = dots(out, 0, 8);
    EXPECT_GE(n, c.minDots);
    EXPECT_LE(n, c.maxDots);
  }
}

TEST(Dorvelacl, DensityLevelsDarkenAndLighten) {
  Library lib;
  const std::vector<uint8_t> mid(64, 128);
  ADJUSTSTR darker{}, lighter{};
  darker.Word0 = lighter.Word0 = 8;
  darker.DensityBlack = 0x060;   // Mid +3
  lighter.DensityBlack = 0x010;  // Mid -3
  size_t plain = dots(lib.run(mid, 64, false, 8), 0, 8);
  EXPECT_GT(dots(lib.run(mid, 64, false, 8, darker), 0, 8), plain + 30);
  // The counts are unsigned, so plain - 30 needs plain to be at least 30. The same grey is
  // expected to give 230 to 282 dots in the test above.
  EXPECT_LT(dots(lib.run(mid, 64, false, 8, lighter), 0, 8), plain - 30);
  ADJUSTSTR notEnabled = darker;
  notEnabled.Word0 = 0;  // the words count only with the flag
  EXPECT_EQ(dots(lib.run(mid, 64, false, 8, notEnabled), 0, 8), plain);
}

TEST(Dorvelacl, ColoursGoToTheirPlanes) {
  Library lib;
  struct Case {
    uint8_t r, g, b;
    bool c, m, y, k;
  } cases[] = {
      {0, 255, 255, true, false, false, false},  // cyan
      {255, 0, 255, false, true, false, false},  // magenta
      {255, 255, 0, false, false, true, false},  // yellow
      {0, 0, 0, false, false, false, true},      // black is K alone
      {255, 255, 255, false, false, false, false},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> line;
    for (int x = 0; x < 32; ++x) line.insert(line.end(), {c.r, c.g, c.b});
    auto out = lib.run(line, 32, true, 4);
    ASSERT_EQ(out.size(), 4u);
    ASSERT_EQ(out[0].size(), 16u);  // four parts of 4 bytes: C, M, Y, K
    EXPECT_EQ(dots(out, 0, 4) == 128, c.c);
    EXPECT_EQ(dots(out, 4, 4) == 128, c.m);
    EXPECT_EQ(dots(out, 8, 4) == 128, c.y);
    EXPECT_EQ(dots(out, 12, 4) == 128, c.k);
    // The four comparisons above only tell a full plane from one that is not full. The total also
    // catches stray dots: for black it must be exactly 128, so C, M and Y have to be empty.
    EXPECT_EQ(dots(out, 0, 16), size_t(128 * (c.c + c.m + c.y + c.k)));
  }
}

TEST(Dorvelacl, HeldBackLinesComeBackInOrderAtTheEnd) {
  setenv("DORVELACL_HOLD_LINES", "3", 1);
  Library lib;
  std::vector<uint8_t> line(64, 255);
  RVDCOLOR j = lib.job(64, false);
  int32_t n = lib.InitRVDCMS(&j);
  std::vector<size_t> seen;
  for (int i = 0; i < 5; ++i) {
    // Earlier marks stay, so line i carries i + 1 black pixels and the dot counts rise with the
    // line number. The buffer changes again after each call, so a held line must not depend on it.
    line[size_t(i)] = 0;  // each line its own mark
    lib.RVDCMS(n, line.data(), nullptr, 1, i);
    seen.push_back(Library::s_out.size());
  }
  EXPECT_EQ(seen, (std::vector<size_t>{0, 0, 0, 1, 2}));
  lib.EndRVDCMS(n);
  // Cleared before the ASSERT below, which leaves the test on failure and would otherwise leave
  // the variable set for later tests.
  unsetenv("DORVELACL_HOLD_LINES");
  ASSERT_EQ(Library::s_out.size(), 5u);
  for (size_t i = 1; i < 5; ++i)
    EXPECT_GT(dots({Library::s_out[i]}, 0, 8), dots({Library::s_out[i - 1]}, 0, 8));
}

TEST(Dorvelacl, RefusedJobs) {
  Library lib;
  RVDCOLOR odd = lib.job(60, false);  // not whole bytes
  EXPECT_LT(lib.InitRVDCMS(&odd), 0);
  RVDCOLOR noCallbacks = lib.job(64, false);
  noCallbacks.LockBuffer = nullptr;
  EXPECT_LT(lib.InitRVDCMS(&noCallbacks), 0);
  EXPECT_LT(lib.RVDCMS(12345, nullptr, nullptr, 1, 0), 0);
  setenv("DORVELACL_FAIL_INIT", "1", 1);
  RVDCOLOR fine = lib.job(64, false);
  EXPECT_LT(lib.InitRVDCMS(&fine), 0);
  unsetenv("DORVELACL_FAIL_INIT");
  // The record refused just before is now accepted by the same loaded library, so the variable has
  // to be read at each InitRVDCMS and not once at load time.
  EXPECT_GE(lib.InitRVDCMS(&fine), 0);
}
