// The scan pipeline and the transfers against the simulated scanner: scan parameters, edge erasing,
// memory pieces, feeder pages, reset, read failures and native bitmaps.
#include <algorithm>
#include <cmath>

#include "TestSupport.h"
#include "TwainTestSupport.h"
#include "halvor7twn/TwainSession.h"
#include "halvor7twn/TwainTransfer.h"
#include "scanner/AccessTocken.h"
#include "scanner/CautionAlert.h"
#include "scanner/LLDOperator.h"
#include "scanner/ScanGlobals.h"

using namespace halvor7twn;
using namespace scanner;

using namespace twaintest;

namespace {

// Runs the source's scan settings and row handling against a simulated scanner, which the scanning
// tests configure through DXLLD_SIM. Those tests bring the source to state 400, prepare the
// settings, layout or host, let a MainScanSettingCore start the scan and read back its
// m_ScanParameter. The edge-erasing tests start no scan: they fill in page size and depth by hand
// and pass single rows to EdgesErase. SetFrame writes the global ImageLayout in inches without
// MSG_SET, so the limits met after it are the ones StartScan applies itself.
void SetFrame(float left, float top, float right, float bottom) {
  ImageLayout.Frame.Left = FloatToFIX32(left);
  ImageLayout.Frame.Top = FloatToFIX32(top);
  ImageLayout.Frame.Right = FloatToFIX32(right);
  ImageLayout.Frame.Bottom = FloatToFIX32(bottom);
}

class ScanTest : public ScanningTest {};

struct ParamCase {
  const char* name;
  const char* host;  // bundle identifier, "" for none
  int source;
  float dpi;
  float frame[4];
  // What StartScan returns: 0 for a started scan, -1 for a refused one, whose four numbers below
  // are then not compared.
  int result;
  int left, top, width, length;
};

// Positions and sizes are inches times dpi. 2.9995 inches at 100 dpi is 299.95 rows: 300 for an
// ordinary host, 299 for the bridge. A left edge at or beyond 8.5 inches is pulled back to leave 4
// pixels: 8.5 * 600 - 4 = 5096. A 14 inch frame is cut to 11.7 * 300 = 3510 on the glass (source
// 0) but stays 4200 in the feeder (source 1). The PhotoshopElements row shows that the size
// exemption is not given to every identifier beginning with Photoshop's.
const ParamCase kParamTable[] = {
    {"LetterLengthA4At300", "org.example.host", 0, 300, {0, 0, 8.5f, 11.69f}, 0, 0, 0, 2550, 3507},
    {"OthersRoundUpByATenth", "org.example.host", 0, 100, {0, 0, 8.5f, 2.9995f}, 0, 0, 0, 850, 300},
    {"BridgeTruncates", "com.apple.TWAINBridge", 0, 100, {0, 0, 8.5f, 2.9995f}, 0, 0, 0, 850, 299},
    {"SmallestFrame", "org.example.host", 0, 75, {0, 0, 0.1f, 0.1f}, 0, 0, 0, 30, 30},
    {"LeftBeyondThePage", "org.example.host", 0, 600, {9, 0, 8.5f, 2}, 0, 5096, 0, 4, 1200},
    {"LeftAtTheRightEdge", "com.adobe.Photoshop", 0, 300, {8.5f, 0.25f, 9, 0.75f}, 0, 2546, 75, 4, 150},
    {"GlassCutsAt11_7", "org.example.host", 0, 300, {0, 0, 8.5f, 14}, 0, 0, 0, 2550, 3510},
    {"FeederKeeps14", "org.example.host", 1, 300, {0, 0, 8.5f, 14}, 0, 0, 0, 2550, 4200},
    {"Offsets", "org.example.host", 0, 150, {1, 2, 3, 4}, 0, 150, 300, 300, 300},
    {"TooLargeAt2400", "org.example.host", 0, 2400, {0, 0, 8.5f, 11}, -1, 0, 0, 0, 0},
    {"ElementsIsNotExempt", "com.adobe.PhotoshopElements", 0, 2400, {0, 0, 8.5f, 11}, -1, 0, 0, 0, 0},
    {"PhotoshopIsExempt", "com.adobe.Photoshop", 0, 2400, {0, 0, 8.5f, 11}, 0, 0, 0, 20400, 26400},
    {"SmallAt2400", "org.example.host", 0, 2400, {0, 0, 1, 1}, 0, 0, 0, 2400, 2400},
    {"PhotoshopAt4800", "com.adobe.Photoshop", 0, 4800, {0, 0, 1, 1}, 0, 0, 0, 4800, 4800},
};

class ParamTable : public ScanTest, public ::testing::WithParamInterface<ParamCase> {};

}  // namespace

TEST_P(ParamTable, StartScanFillsTheScanParameters) {
  const ParamCase& c = GetParam();
  SetHostBundleIdentifier(*c.host ? std::optional<std::string>(c.host) : std::nullopt);
  lldtest::ScopedEnv sim("DXLLD_SIM", std::string("adf=1;pages=1"));
  Reach(400);
  SetSettingScanSource(c.source);
  g_xResolution = g_yResolution = c.dpi;
  SetFrame(c.frame[0], c.frame[1], c.frame[2], c.frame[3]);
  MainScanSettingCore core;
  ASSERT_EQ(core.StartScan(), c.result);
  // A refusal has to come before any device work: one alert is shown, the device token is not
  // taken and the host hears nothing.
  if (c.result != 0) {
    ASSERT_EQ(alerts.m_shown.size(), 1u);
    EXPECT_EQ(semDeviceTocken, -1);  // the device was never opened
    EXPECT_TRUE(SentRequests().empty());
    return;
  }
  const _ScanParameter& p = core.m_ScanParameter;
  EXPECT_EQ(p.XResolution, static_cast<int>(c.dpi));
  EXPECT_EQ(p.Left, c.left);
  EXPECT_EQ(p.Top, c.top);
  EXPECT_EQ(p.Width, c.width);
  EXPECT_EQ(p.Length, c.length);
  EXPECT_EQ(p.PixelNum, c.width);
  EXPECT_EQ(p.LineNum, c.length);
  EXPECT_EQ(p.ScanFrom, c.source);
  // Without a window there is no wait for the user: by the time StartScan returns, the source is
  // in state 600 and the host has had its one transfer-ready notice.
  EXPECT_EQ(gCurrentState, 600);
  ASSERT_EQ(SentRequests().size(), 1u);
  EXPECT_EQ(SentRequests()[0].msg, MSG_XFERREADY);
}

INSTANTIATE_TEST_SUITE_P(Frames, ParamTable, ::testing::ValuesIn(kParamTable),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanTest, ImageTypeDecidesLineFormatAndTransferDepth) {
  lldtest::ScopedEnv sim("DXLLD_SIM", std::string(""));
  struct TypeCase {
    int type;
    int bits, code, pixelType, depth;
  };
  // Black and white is scanned as 8 bit grey and only handed over at depth 1, so its scan bits (8)
  // and transfer depth (1) differ. Grey and RGB keep the same depth on both sides.
  for (TypeCase t : {TypeCase{0, 8, 2, 0, 1}, TypeCase{1, 8, 2, 1, 8}, TypeCase{2, 24, 4, 2, 24}}) {
    SCOPED_TRACE(t.type);
    Reach(400);
    SetSettingImageType(t.type);
    SetFrame(0, 0, 1, 1);
    MainScanSettingCore core;
    ASSERT_EQ(core.StartScan(), 0);
    EXPECT_EQ(core.m_ScanParameter.BitsPerPixel, t.bits);
    EXPECT_EQ(core.m_ScanParameter.ColorCode, t.code);
    EXPECT_EQ(core.m_nPixelType, t.pixelType);
    EXPECT_EQ(core.m_nBitDepth, t.depth);
    TW_IMAGEINFO info{};
    core.GetImageInfo(&info);
    EXPECT_EQ(info.BitsPerPixel, t.depth);
    EXPECT_EQ(info.SamplesPerPixel, t.type == 2 ? 3 : 1);
    // The last of the eight entries is checked although RGB uses three samples: the source fills
    // the whole array.
    EXPECT_EQ(info.BitsPerSample[7], t.type == 2 ? 8 : t.depth);
    EXPECT_EQ(info.ImageWidth, 300);
    // Each pass needs the device closed and the source reset, so that the next Reach(400) opens it
    // afresh with the default settings.
    g_LLD.DevMon_Close();
    ResetDataSourceForTests();
  }
}

TEST_F(ScanTest, AScanWithoutTheWindowErasesNoEdges) {
  lldtest::ScopedEnv sim("DXLLD_SIM", std::string(""));
  Reach(400);
  SetFrame(0, 0, 1, 1);
  MainScanSettingCore core;
  core.DisplayUserInterface(false, false);
  ASSERT_EQ(core.StartScan(), 0);
  const _ImageOptions& o = MainScanSettingCore::m_MainSettings.imageOptions;
  // The sum is 0 only if all three switches are off.
  EXPECT_EQ(o.bEraseTopBottom + o.bEraseLeftRight + o.bEraseBinding, 0);
}

namespace {

// The straightforward reference: pixel by pixel, the margins of the settings made white.
std::vector<std::uint8_t> ReferenceErase(std::vector<std::uint8_t> row, int bits, int n, long W, long L,
                                         int dpi, const _ImageOptions& o, bool quarterTurn) {
  // Millimetres to pixels, rounded to nearest: 1 mm at 75 dpi is 2.95, so 3 pixels; 9 mm is 26.57,
  // so 27.
  auto margin = [&](int mm) { return static_cast<long>(mm / 25.4 * dpi + 0.5); };
  // After a quarter turn a row runs along the page's length, so it holds L pixels and there are W
  // rows.
  long pixels = quarterTurn ? L : W;
  // In 1 bit rows a set bit is white and the leftmost pixel is the highest bit. Only real pixels
  // are touched, so the padding bits of the last byte keep their value.
  auto white = [&](long i) {
    if (i < 0 || i >= pixels) return;
    if (bits == 1)
      row[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    else if (bits == 8)
      row[static_cast<std::size_t>(i)] = 255;
    else
      for (int s = 0; s < 3; ++s) row[static_cast<std::size_t>(3 * i + s)] = 255;
  };
  auto all = [&] {
    for (long i = 0; i < pixels; ++i) white(i);
  };
  if (!quarterTurn) {
    // Rows count from 1, which makes the bands unequal: with p = 3 and L = 23, n < p takes rows 1
    // and 2, while n > L - p takes rows 21 to 23. A margin longer than the page is cut to L and
    // whitens every row.
    long p = std::min(margin(o.nEraseTopBottom), L);
    if (o.bEraseTopBottom && (n < p || n > L - p)) {
      all();
      return row;
    }
    long b = margin(o.nEraseBinding);
    // The binding band lies around the middle row, both ends excluded. With L = 23 and b = 6 it is
    // 8 < n < 14, rows 9 to 13. The halves are integer divisions, so a band wider than the page
    // takes rows 1 to 21 of 23, not all of them.
    if (o.bEraseBinding && (L < b ? n > 0 && n < L / 2 + L / 2 : n > L / 2 - b / 2 && n < L / 2 + b / 2))
      all();
    long q = std::min(margin(o.nEraseLeftRight), W);
    if (o.bEraseLeftRight)
      for (long i = 0; i < W; ++i)
        if (i < q || i >= W - q) white(i);
    return row;
  }
  // Turned, the margins change roles: left and right now pick whole rows, while binding and top
  // and bottom pick pixels within each row.
  long p = std::min(margin(o.nEraseLeftRight), W);
  if (o.bEraseLeftRight && (n < p || n > W - p)) {
    all();
    return row;
  }
  if (o.bEraseBinding) {
    // Here the band is a run of exactly b pixels: L = 23 and b = 6 give pixels 8 to 13. A band
    // wider than the row covers all of it.
    long b = margin(o.nEraseBinding), s = L / 2 - b / 2;
    if (b > L) {
      s = 0;
      b = L;
    }
    for (long i = s; i < s + b; ++i) white(i);
  }
  long q = std::min(margin(o.nEraseTopBottom), L);
  if (o.bEraseTopBottom)
    for (long i = 0; i < L; ++i)
      if (i < q || i >= L - q) white(i);
  return row;
}

}  // namespace

TEST_F(ScanTest, EdgeEraseMatchesThePerPixelReference) {
  Reach(400);
  SetSettingResolutionIndex(0);  // 75 dpi: 1 mm is 3 pixels
  MainScanSettingCore core;
  _ImageOptions& o = MainScanSettingCore::m_MainSettings.imageOptions;
  // 16 pixels fill their 1 bit bytes exactly; 17, and the 23 of a turned row, leave a partly used
  // last byte.
  for (long W : {16L, 17L}) {
    for (int bits : {1, 8, 24}) {
      for (bool quarterTurn : {false, true}) {
        // One bit for each switch: 5 (binary 101) turns on top and bottom and the binding, but not
        // left and right.
        for (int switches = 0; switches < 8; ++switches) {
          // Small, medium and oversized margins: top and bottom become 3, 9 and 27 pixels, left
          // and right 6, 12 and 30, the binding 6, 18 and 53. The 12 pixel sides already overlap
          // in a 16 pixel row, and the largest values exceed the page.
          for (int mm : {1, 3, 9}) {
            const long L = 23;
            o.bEraseTopBottom = switches & 1;
            o.bEraseLeftRight = (switches >> 1) & 1;
            o.bEraseBinding = (switches >> 2) & 1;
            o.nEraseTopBottom = static_cast<std::uint8_t>(mm);
            o.nEraseLeftRight = static_cast<std::uint8_t>(mm + 1);
            o.nEraseBinding = static_cast<std::uint8_t>(mm * 2);
            // These stay the unturned page's width and length for turned rows too; only the row
            // length and the row count are swapped.
            core.m_ScanParameter.PixelNum = static_cast<std::uint16_t>(W);
            core.m_ScanParameter.LineNum = static_cast<std::uint16_t>(L);
            core.m_nBitDepth = bits;
            long pixels = quarterTurn ? L : W;
            std::size_t bytes = bits == 1 ? static_cast<std::size_t>((pixels + 7) / 8)
                                          : static_cast<std::size_t>(pixels * bits / 8);
            for (int n = 1; n <= (quarterTurn ? W : L); ++n) {
              SCOPED_TRACE(::testing::Message() << "W " << W << " bits " << bits << " turn " << quarterTurn
                                                << " switches " << switches << " mm " << mm << " row " << n);
              // Exactly the row's bytes on the heap, so that any write past them is caught.
              std::vector<std::uint8_t> row(bytes);
              // Within the longest row here (69 bytes) this pattern never gives 255, so in 8 and
              // 24 bit rows every whitened sample differs from its old value.
              for (std::size_t i = 0; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(i * 37);
              // The padding bits start at 0 and the reference leaves them so; EdgesErase must too,
              // as whole bytes are compared. For 17 pixels the mask keeps only the top bit.
              if (bits == 1 && pixels % 8) row.back() &= static_cast<std::uint8_t>(0xFF << (8 - pixels % 8));
              std::vector<std::uint8_t> expected = ReferenceErase(row, bits, n, W, L, 75, o, quarterTurn);
              core.EdgesErase(row.data(), row.size(), n, false, false, quarterTurn);
              ASSERT_EQ(row, expected);
            }
          }
        }
      }
    }
  }
}

TEST_F(ScanTest, TwoMillimetresAt300DpiAre24Rows) {
  Reach(400);
  MainScanSettingCore core;
  core.m_ScanParameter.PixelNum = 100;
  core.m_ScanParameter.LineNum = 200;
  core.m_nBitDepth = 8;
  _ImageOptions& o = MainScanSettingCore::m_MainSettings.imageOptions;
  o.bEraseTopBottom = 1;
  o.bEraseLeftRight = 0;
  o.nEraseTopBottom = 2;
  for (int n = 1; n <= 200; ++n) {
    std::vector<std::uint8_t> row(100, 0);
    core.EdgesErase(row.data(), row.size(), n, false, false, false);
    // 2 mm at 300 dpi is 23.62, so a margin of 24. Counting rows from 1, n < 24 whitens rows 1 to
    // 23 and n > 200 - 24 whitens rows 177 to 200.
    EXPECT_EQ(row[50], (n <= 23 || n >= 177) ? 255 : 0) << n;
  }
}

TEST_F(ScanTest, LayoutIsClampedAndConvertedFromTheHostsUnits) {
  Reach(400);
  auto set = [&](float l, float t, float r, float b) {
    TW_IMAGELAYOUT layout{};
    layout.Frame.Left = FloatToFIX32(l);
    layout.Frame.Top = FloatToFIX32(t);
    layout.Frame.Right = FloatToFIX32(r);
    layout.Frame.Bottom = FloatToFIX32(b);
    EXPECT_EQ(src.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_SUCCESS);
    TW_IMAGELAYOUT back{};
    EXPECT_EQ(src.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &back), TWRC_SUCCESS);
    return std::vector<float>{FIX32ToFloat(back.Frame.Left), FIX32ToFloat(back.Frame.Top),
                              FIX32ToFloat(back.Frame.Right), FIX32ToFloat(back.Frame.Bottom)};
  };
  auto near = [](const std::vector<float>& v, std::vector<float> e) {
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(v[i], e[i], 1e-4) << i;
  };
  // On the glass a set frame is cut to 8.5 by 11.69 inches. With the feeder enabled below, the
  // same request keeps 14 inches.
  near(set(-1, -1, 9, 15), {0, 0, 8.5f, 11.69f});
  ASSERT_EQ(src.SetOne(CAP_FEEDERENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
  near(set(-1, -1, 9, 15), {0, 0, 8.5f, 14.0f});
  ASSERT_EQ(src.SetOne(ICAP_UNITS, TWTY_UINT16, TWUN_CENTIMETERS), TWRC_SUCCESS);
  near(set(2.54f, 0, 21.59f, 25.4f), {1, 0, 8.5f, 10});
  ASSERT_EQ(src.SetOne(ICAP_UNITS, TWTY_UINT16, TWUN_PIXELS), TWRC_SUCCESS);
  // Pixels turn into inches through the resolution, so it must be set before the frame: 100 / 200
  // = 0.5 and 900 / 200 = 4.5.
  ASSERT_EQ(src.SetOne(ICAP_XRESOLUTION, TWTY_FIX32, FIX32ToItem(FloatToFIX32(200))), TWRC_SUCCESS);
  near(set(100, 200, 900, 1000), {0.5f, 1, 4.5f, 5});
  TW_IMAGELAYOUT layout{};
  ASSERT_EQ(src.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_RESET, &layout), TWRC_SUCCESS);
  // The unit is still pixels and the feeder still enabled, yet the reset answers with the A4
  // default in inches, in the record and in the global layout.
  EXPECT_NEAR(FIX32ToFloat(layout.Frame.Right), 8.27f, 1e-4);
  EXPECT_NEAR(FIX32ToFloat(ImageLayout.Frame.Bottom), 11.69f, 1e-4);
}

TEST_F(ScanTest, TheScanButtonAgentsHandOverDecidesTheScan) {
  lldtest::ScopedEnv sim("DXLLD_SIM", std::string("adf=1;pages=1"));
  SetHostBundleIdentifier(std::string(kHostScanButtonAgent));
  auto domain = ScanButtonAgentPreferences();
  ASSERT_TRUE(domain);
  // 600 dpi, grey, Letter, from the feeder.
  const std::vector<std::uint8_t> event = {'H', 'D', 5, 1, 4, 0, 0, 0, 0, 0, 1, 0};
  // The event must be stored before the scan starts. The test changes no setting itself, so the
  // values below come from the event: 8.5 * 600 = 5100 and 11 * 600 = 6600.
  ASSERT_TRUE(domain->setObject(core::Value(core::Data(event)), kAgentEventDataKey));
  Reach(400);
  MainScanSettingCore core;
  ASSERT_EQ(core.StartScan(), 0);
  EXPECT_EQ(core.m_ScanParameter.XResolution, 600);
  EXPECT_EQ(core.m_ScanParameter.ScanFrom, 1);
  EXPECT_EQ(core.m_nPixelType, 1);
  EXPECT_EQ(core.m_ScanParameter.Left, 0);
  EXPECT_EQ(core.m_ScanParameter.Width, 5100);  // Letter across the feeder
  EXPECT_EQ(core.m_ScanParameter.Length, 6600);
}
