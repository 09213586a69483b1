// The scan-settings window's preview states and its favourites and custom-resolution dialogs, for the
// pictures.
#include <cstring>
#include <memory>

#include "carbon/Carbon.h"
#include "carbon/CarbonLayer.h"
#include "halvor7twn/CustomResolutionDlg.h"
#include "halvor7twn/FavoriteDlg.h"
#include "halvor7twn/MainScanSettingPane.h"
#include "tools/shots/TwainWindows.h"
#include "ui/Engine.h"

namespace shots {

namespace {

// A glass holding a test chart: colour bars over a grey ramp, with a dark frame round a white card.
class ChartPreview : public halvor7twn::PreviewDevice {
 public:
  int Open(bool, char*) override { return 0; }
  // Grants exactly the size asked for: pixels per row from Width, rows from Length.
  int SetScanParameter(_ScanParameter* p) override {
    p->PixelNum = p->Width;
    p->LineNum = p->Length;
    return 0;
  }
  int StartScan() override { return 0; }
  // Paints one chart row per call, 638 pixels of three bytes, so row must hold at least 1914
  // bytes.
  int ReadRow(std::uint8_t* row, std::uint8_t* raw, std::uint32_t bpr, std::uint32_t* count) override {
    static const std::uint8_t kBars[7][3] = {{230, 230, 230}, {230, 220, 40}, {40, 210, 220}, {40, 200, 60},
                                             {210, 50, 200},  {220, 50, 40},  {40, 60, 210}};
    const std::uint32_t y = m_row++;
    for (std::uint32_t x = 0; x < 638; ++x) {
      std::uint8_t* p = row + 3 * x;
      // The card covers x 60 to 577 and y 60 to 816, which makes it 518 pixels wide. The branches
      // below rely on this test to keep x - 60 from wrapping below zero.
      const bool card = x >= 60 && x < 578 && y >= 60 && y < 817;
      std::uint8_t r = 250, g = 250, b = 248;
      if (card && y < 360) {
        // Seven bars of 74 pixels each: x = 133 gives 73 * 7 / 518 = 0, x = 134 gives 1, and the
        // last column, 577, gives 6.
        const std::uint8_t* bar = kBars[(x - 60) * 7 / 518];
        r = bar[0], g = bar[1], b = bar[2];
      } else if (card && y < 460) {
        // Dividing by 517, the last column's offset, makes the ramp run from 0 at x = 60 to
        // exactly 255 at x = 577.
        r = g = b = static_cast<std::uint8_t>((x - 60) * 255 / 517);
      } else if (card) {
        // A checkerboard of 37-pixel squares, 14 across. The corner at (60, 460) sums to 0 and is
        // dark; at x = 97 the sum is 1 and the square is light.
        const bool square = ((x - 60) / 37 + (y - 460) / 37) % 2 == 0;
        r = g = b = square ? 30 : 235;
      } else if (x >= 50 && x < 588 && y >= 50 && y < 827) {
        // Only the ten-pixel ring round the card gets here, as the card's own pixels were taken by
        // the branches above.
        r = g = b = 20;
      }
      p[0] = r, p[1] = g, p[2] = b;
    }
    // Only the first bpr bytes of raw are filled, though 16 * bpr are reported. ColorForPreview
    // steps through its source by that same 16 * bpr and reads just the first bpr of each step.
    std::memcpy(raw, row, bpr);
    *count = 16 * bpr;
    return 0;
  }
  void StopScan() override {}
  void Close() override {}
  int ColorStart(const scanner::ADJUSTPARAMETER*, float) override { return -1; }
  void ColorEnd() override {}
  int ColorRow(std::uint8_t*, int) override { return 0; }
  // The neutral image: each output row's first native row, moved up into place.
  int ColorForPreview(std::uint8_t* d, std::uint8_t* s, const scanner::ADJUSTPARAMETER* p, float) override {
    const std::size_t bpr = halvor7twn::PreviewBytesPerRow(static_cast<std::uint32_t>(p->nWidth));
    // Going from the top down is sound even when d and s are the same buffer: row 2 is read at 32
    // * bpr and written at 2 * bpr, so no write reaches a row still to be read. Row 0 then copies
    // onto itself, which memmove allows.
    for (std::int32_t y = 0; y < p->nHeight; ++y) std::memmove(d + y * bpr, s + 16 * y * bpr, bpr);
    return 0;
  }
  int ColorAdjust(std::uint8_t*, const scanner::ADJUSTPARAMETER*) override { return 0; }
  float HorizontalScale() override { return 0.25f; }

 private:
  // The next chart row to paint. StartScan leaves it alone, so a new device is what begins the
  // chart at the top.
  std::uint32_t m_row = 0;
};

bool Command(halvor7twn::MainScanSettingDlg& dlg, OSType id) {
  HICommandExtended c{};
  c.commandID = id;
  return dlg.HandleCommand(c);
}

}  // namespace

// Each picture builds on the state left by the one before, so the order of the steps matters.
bool writeTwainPreviewWindows(halvor7twn::MainScanSettingDlg& dlg, const std::string& base, int* count,
                              std::string* error) {
  WindowRef w = dlg.GetWindowRef();
  halvor7twn::MainScanSettingPane* pane = dlg.Pane();
  if (!pane) {
    if (error) *error = "the scan-settings window has no preview pane";
    return false;
  }
  // The chart must be in place before the PREV command below, which starts the preview.
  pane->PreviewPane().SetDevice(std::make_unique<ChartPreview>());
  ControlID tabID{FOUR("TABC"), 128};
  ControlRef tab = nullptr;
  GetControlByID(w, &tabID, &tab);
  if (tab) carbon::ChooseTab(tab, 1);
  ControlID sizeID{FOUR("BASI"), 3};
  ControlRef size = nullptr;
  if (GetControlByID(w, &sizeID, &size) == noErr) carbon::ChoosePopupItem(size, 2);  // A5
  Command(dlg, FOUR("PREV"));
  // A scan area drawn over the chart's card, from outside the A5 area.
  carbon::Drag(w, {10 + 380, 10 + 520}, {10 + 60, 10 + 70}, 4);
  // Lets the pending preview and drag work finish, so that the picture shows their result.
  ui::engine().runUntilIdle();
  if (!PaintTwainWindow(w, base + "window-preview", count, error)) return false;

  if (tab) carbon::ChooseTab(tab, 2);
  ui::engine().runUntilIdle();
  if (!PaintTwainWindow(w, base + "window-quality-curve", count, error)) return false;

  ControlID typeID{FOUR("BASI"), 2};
  ControlRef type = nullptr;
  // Tab 2 is still in front here, so changing the type alters the page being painted.
  if (GetControlByID(w, &typeID, &type) == noErr) carbon::ChoosePopupItem(type, 1);
  ui::engine().runUntilIdle();
  if (!PaintTwainWindow(w, base + "window-threshold", count, error)) return false;
  // Moves the type off item 1 and goes back to the first tab before the dialogs open. A control
  // that was not found is still null and is skipped.
  if (type) carbon::ChoosePopupItem(type, 3);
  if (tab) carbon::ChooseTab(tab, 1);

  Command(dlg, FOUR("FAVO"));
  ui::engine().runUntilIdle();
  // The null test comes first, so GetWindowRef is reached only when the command really made the
  // dialog.
  if (!dlg.FavoriteDlg() ||
      !PaintTwainWindow(dlg.FavoriteDlg()->GetWindowRef(), base + "favorites", count, error))
    return false;
  dlg.FavoriteDlg()->Close();

  dlg.OpenCustomResolutionDlg(scanner::kGlassFixedResolutions + 1);
  ui::engine().runUntilIdle();
  if (!dlg.CustomResolutionDlg() ||
      !PaintTwainWindow(dlg.CustomResolutionDlg()->GetWindowRef(), base + "custom-resolution", count, error))
    return false;
  dlg.CustomResolutionDlg()->Close();
  return true;
}

}  // namespace shots
