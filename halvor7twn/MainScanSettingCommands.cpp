// The scan-settings window's commands, its scan with the progress window, and the Help page.
#include "halvor7twn/MainScanSettingDlg.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "carbon/Carbon.h"
#include "carbon/CarbonSystem.h"
#include "halvor7twn/AboutDlg.h"
#include "halvor7twn/MainScanSettingPane.h"
#include "halvor7twn/PortSettingDlg.h"
#include "halvor7twn/ProgressDlg.h"
#include "halvor7twn/ScanSize.h"
#include "halvor7twn/TwainContainer.h"
#include "halvor7twn/TwainDS.h"
#include "halvor7twn/TwainTransfer.h"
#include "scanner/BundleHelpers.h"
#include "scanner/LLDOperator.h"
#include "scanner/MainSetting.h"
#include "scanner/ScanGlobals.h"
#include "ui/Backend.h"
#include "ui/Engine.h"

#include "halvor7twn/MainScanSettingPrivate.h"

namespace halvor7twn {

using namespace scanner;
using namespace msd;

void (*g_pfnProgressPause)(unsigned microseconds) = [](unsigned microseconds) {
  std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
};

void MainScanSettingDlg::ShowProgressDlg() {
  if (!g_bIndicator) return;
  // Without a display the scan runs as a source without a user interface would run it.
  if (!m_pWindow || !WindowsCanShow()) return MainScanSettingCore::ShowProgressDlg();
  // The flags are set before the window serves its first events: a Cancel heard there must stay.
  m_bCancel = false;
  m_bPreviewScan = true;
  m_progress.reset();
  m_progress = std::make_unique<CProgressDlg>(this);
  m_progress->ShowDialog(m_pWindow);
  m_progress->SetProgressValue(0);
  Deactivate();
}

// The return value tells the caller whether to stop: true once m_bCancel is set. With the
// indicator off it is false whatever the flag holds.
bool MainScanSettingDlg::SetProgressDlg(int percent) {
  if (!g_bIndicator) return false;
  if (m_progress) {
    // Percentages below 100 fill the bar up to 80: 50 gives 50 * 81 / 100 = 40 and 99 gives 80.
    // The rest is run through at the end, and the full bar then stays for one second.
    if (percent < 100) {
      m_progress->SetProgressValue(percent * 81 / 100);
    } else {
      for (int v = 81; v <= 100; ++v) {
        m_progress->SetProgressValue(v);
        g_pfnProgressPause(100);
      }
      g_pfnProgressPause(1000000);
    }
  }
  return m_bCancel;
}

void MainScanSettingDlg::DestroyProgressDlg() {
  // Cleared before the indicator test, because Scan sets this flag even when no progress window is
  // used, and HandleCommand refuses commands while it is set.
  m_bPreviewScan = false;
  if (!g_bIndicator) return;
  m_progress.reset();
  // Selected, not only activated: the window takes the keyboard back from the closed progress window.
  if (m_pWindow && IsWindowVisible(m_pWindow)) SelectWindow(m_pWindow);
}

void MainScanSettingDlg::OnCancelScan() {
  MainScanSettingCore::OnCancelScan();
  Activate();
}

void MainScanSettingDlg::ToggleErase(std::uint8_t& flag, ControlRef sizePopup) {
  flag = flag ? 0 : 1;
  if (flag == 1)
    EnableControl(sizePopup);
  else
    DisableControl(sizePopup);
}

void MainScanSettingDlg::NextSource() {
  // Custom resolutions follow the fixed ones, and the number of fixed entries depends on the
  // source. The custom position is therefore kept as an offset: with 7 fixed entries before and 5
  // after, index 8 has offset 1 and becomes 6. A fixed index that the new list lacks falls back to
  // 4.
  int oldFixed = FixedResolutionCount(Basic().nScanSource);
  int custom = Basic().nResolution >= oldFixed ? Basic().nResolution - oldFixed : -1;
  Basic().nScanSource = Basic().nScanSource == 1 ? 0 : 1;
  SetPopup(m_source, Basic().nScanSource);
  int newFixed = FixedResolutionCount(Basic().nScanSource);
  if (custom >= 0)
    Basic().nResolution = static_cast<std::uint8_t>(newFixed + custom);
  else if (Basic().nResolution >= newFixed)
    Basic().nResolution = 4;
  InitResolutionsItems();
  // m_oldScansource still names the source the size list was filled for, since InitScanSizePopup
  // updates it only at the end. Coming from the glass, Custom moves from 5 to 7. Coming from the
  // feeder it moves from 7 to 5, and the two Legal sizes 5 and 6, which the glass list lacks,
  // become the default size. Sizes 0 to 4 mean the same in both lists.
  if (m_oldScansource == -1 || m_oldScansource == 0) {
    if (Basic().nScanSize > 4) Basic().nScanSize = 7;
  } else if (Basic().nScanSize > 6) {
    Basic().nScanSize = 5;
  } else if (Basic().nScanSize == 5 || Basic().nScanSize == 6) {
    Basic().nScanSize = static_cast<std::uint8_t>(g_DefaultScansize);
  }
  InitScanSizePopup();
}

bool MainScanSettingDlg::HandleCommand(const HICommandExtended& command) {
  // While a scan runs, commands are refused, so a second Scan or a changed setting cannot cut in.
  if (m_bPreviewScan) return false;
  switch (command.commandID) {
    case FOUR("SCAN"):
      Scan();
      return true;
    case FOUR("SOUR"):
    case FOUR("COLO"):
    case FOUR("RESO"):
    case FOUR("SIZE"):
    case FOUR("RULE"):
    case FOUR("CHAN"):
    case FOUR("SHAR"):
    case FOUR("DESC"):
    case FOUR("ROTA"):
    case FOUR("CBTB"):
    case FOUR("CBLR"):
    case FOUR("CBBE"):
      SelectChanged(command.commandID);
      return true;
    case FOUR("QUIT"):
      // Hosts that declare TWAIN 2 handle the close request as the standard asks of them.
      if (HostBundleIdentifier() || (g_HostIdentity.SupportedGroups & DF_APP2)) {
        DS_CloseDSSequence();
      } else {
        g_bGIMPClosed = true;
        DS_StartScan();
      }
      return true;
    case FOUR("ABOU"):
      m_about = std::make_unique<CAboutDlg>(this);
      // Set before the dialog opens and cleared by CloseSubDlg; meanwhile HandleOtherEvent passes
      // no mouse events to the preview or the curve.
      m_bSubDialog = true;
      m_about->ShowDialog(m_pWindow);
      return true;
    case FOUR("PORT"):
      m_port = std::make_unique<CPortSettingDlg>(this);
      m_bSubDialog = true;
      m_port->ShowDialog(m_pWindow, &m_MainSettings);
      return true;
    case FOUR("HELP"):
      OpenHelp();
      return true;
    case FOUR("PREV"):
      PreviewScan();
      return true;
    case FOUR("FAVO"):
      OpenFavoriteDlg();
      return true;
    case FOUR("NORM"):
    case FOUR("ENLA"):
    case FOUR("REDU"):
      if (m_pane)
        m_pane->ChooseTool(command.commandID == FOUR("NORM") ? 0 : command.commandID == FOUR("ENLA") ? 1 : 2);
      return true;
    case FOUR("DALL"):
      ApplySetting(true);
      return true;
    case FOUR("DEIQ"):
      ResetImageQuality();
      return true;
    case FOUR("DEBS"):
      ResetBasicScanning();
      return true;
    case FOUR("DEIO"):
      ResetImageOptions();
      return true;
    case FOUR("TABC"):
      TabEventHandlerProc();
      return true;
    case FOUR("SRGB"):
      Quality().bSRGBConversion = Quality().bSRGBConversion ? 0 : 1;
      if (m_pane) m_pane->ProcessImageQuality();
      return true;
    case FOUR("CHTB"):
      ToggleErase(Options().bEraseTopBottom, m_eraseSizes[0]);
      return true;
    case FOUR("CHLR"):
      ToggleErase(Options().bEraseLeftRight, m_eraseSizes[1]);
      return true;
    case FOUR("CHBE"):
      ToggleErase(Options().bEraseBinding, m_eraseSizes[2]);
      return true;
    case FOUR("SSBB"):
      // The commands from here on step a setting to its next value instead of reading a pop-up, so
      // the pop-up has to be moved to match.
      NextSource();
      PreviewFollows(FOUR("SOUR"));
      CalculateScanSize();
      return true;
    case FOUR("CMBB"):
      Basic().nImageType = static_cast<std::uint8_t>((Basic().nImageType + 1) % 3);
      SetPopup(m_imageType, Basic().nImageType);
      ShowImageQuality(Basic().nImageType);
      PreviewFollows(FOUR("COLO"));
      CalculateScanSize();
      return true;
    case FOUR("REBB"): {
      // The fixed and the custom entries, never the "Custom" item after them.
      int count = FixedResolutionCount(Basic().nScanSource) + (kResolutionSlots - kCustomSlot);
      Basic().nResolution = static_cast<std::uint8_t>((Basic().nResolution + 1) % count);
      SetPopup(m_resolution, Basic().nResolution);
      PreviewFollows(FOUR("RESO"));
      CalculateScanSize();
      return true;
    }
    case FOUR("SPBB"):
      // Image type 0 is black and white, where sharpness stays as it is; the command still counts
      // as handled.
      if (Basic().nImageType != 0) {
        Options().nSharpness = static_cast<std::uint8_t>((Options().nSharpness + 1) % 3);
        SetPopup(m_sharpness, Options().nSharpness);
        PreviewFollows(FOUR("SHAR"));
      }
      return true;
    case FOUR("IRBB"):
      Options().nRotation = static_cast<std::uint8_t>((Options().nRotation + 1) % 4);
      SetPopup(m_rotation, Options().nRotation);
      return true;
    default:
      return false;
  }
}

void MainScanSettingDlg::SaveMainSettings() {
  // The zone follows from the chosen source and size, so it is worked out afresh and copied into
  // the record before the record is saved.
  std::array<float, 4> zone = GetScanZone(Basic().nScanSource, Basic().nScanSize);
  std::copy(zone.begin(), zone.end(), Basic().fScanZone);
  scanner::SaveMainSettings(m_MainSettings);
}

// Unlike TrackerZone, this starts at 0 for the feeder too, and a negative size is taken as the
// custom zone.
std::array<float, 4> MainScanSettingDlg::GetScanZone(int source, int size) const {
  source = source == 1 ? 1 : 0;
  if (size < 0 || size >= CustomSizeIndex(source)) return m_CustomScanZone[source];
  const PaperSize& p = kPaperSizes[source][size];
  return {0, 0, WidthInches(p), HeightInches(p)};
}

void MainScanSettingDlg::Scan() {
  Deactivate();
  // Set before the queue is drained, so that commands still waiting there are refused by
  // HandleCommand instead of starting a second scan.
  m_bPreviewScan = true;
  DrainEventQueue();
  float dpi = static_cast<float>(GetResolution());
  std::array<float, 4> zone = TrackerZone();
  // The frame wants edges, so width and height are added to left and top: a 7.25-inch feeder page
  // runs from 0.625 to 7.875.
  ImageLayout.Frame.Left = FloatToFIX32(zone[0]);
  ImageLayout.Frame.Top = FloatToFIX32(zone[1]);
  ImageLayout.Frame.Right = FloatToFIX32(zone[0] + zone[2]);
  ImageLayout.Frame.Bottom = FloatToFIX32(zone[1] + zone[3]);
  g_xResolution = g_yResolution = dpi;
  // Only -1 undoes the lock here; on other results the flag stays set until DestroyProgressDlg
  // clears it.
  if (StartScan() == -1) {
    m_bPreviewScan = false;
    Activate();
  }
}

void MainScanSettingDlg::CalculateScanSize() {
  if (!m_pWindow) return;
  std::array<float, 4> zone = GetScanZone(Basic().nScanSource, Basic().nScanSize);
  std::array<std::string, 3> texts =
      ScanSizeTexts(zone[2], zone[3], GetResolution(), m_nRulerUnit, Basic().nImageType);
  for (int i = 0; i < 3; ++i)
    if (ControlRef text = Find(m_pWindow, Sig("MAIN"), 300 + i))
      SetControlData(text, 0, kControlStaticTextCFStringTag, sizeof texts[i], &texts[i]);
}

void MainScanSettingDlg::SelectChanged(UInt32 command) {
  // Pop-up values count from 1 and the record from 0. A pop-up with no choice gives 0 - 1 = -1,
  // which the byte helper turns into 0 to keep it from wrapping to 255.
  auto chosen = [](ControlRef c) { return static_cast<int>(GetControl32BitValue(c)) - 1; };
  auto byte = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v); };
  switch (command) {
    case FOUR("SOUR"):
      // NextSource toggles, so it must not run when the choice equals the record; choosing the
      // same source again would flip it.
      if (chosen(m_source) != Basic().nScanSource) NextSource();
      break;
    case FOUR("COLO"):
      Basic().nImageType = byte(chosen(m_imageType));
      ShowImageQuality(Basic().nImageType);
      break;
    case FOUR("RESO"): {
      // The "Custom" item (after the fixed and custom entries) keeps the old choice.
      int index = chosen(m_resolution);
      int total = FixedResolutionCount(Basic().nScanSource) + (kResolutionSlots - kCustomSlot);
      if (index >= 0 && index < total) {
        Basic().nResolution = byte(index);
      } else {
        // The pop-up goes back to the stored entry before the dialog opens, so that it does not
        // stay on the Custom item.
        SetPopup(m_resolution, Basic().nResolution);
        OpenCustomResolutionDlg(Basic().nResolution);
      }
      break;
    }
    case FOUR("SIZE"):
      Basic().nScanSize = byte(chosen(m_size));
      break;
    case FOUR("RULE"):
      // The unit belongs to the window and not to the settings record, so ApplySetting does not
      // reset it.
      m_nRulerUnit = chosen(m_ruler);
      break;
    case FOUR("CHAN"):
      Quality().nColorChannel = byte(chosen(m_channel));
      ShowCurveValues();
      break;
    case FOUR("SHAR"):
      Options().nSharpness = byte(chosen(m_sharpness));
      break;
    case FOUR("DESC"):
      Options().nDescreen = byte(chosen(m_descreen));
      break;
    case FOUR("ROTA"):
      Options().nRotation = byte(chosen(m_rotation));
      break;
    case FOUR("CBTB"):
      Options().nEraseTopBottom = byte(chosen(m_eraseSizes[0]));
      break;
    case FOUR("CBLR"):
      Options().nEraseLeftRight = byte(chosen(m_eraseSizes[1]));
      break;
    case FOUR("CBBE"):
      Options().nEraseBinding = byte(chosen(m_eraseSizes[2]));
      break;
    default:
      break;
  }
  PreviewFollows(command);
  CalculateScanSize();
}

void MainScanSettingDlg::OpenHelp() {
  std::optional<std::string> resources = BundleGetResourcePath(m_bundle.get());
  std::string page = Localized("HelpFileName");
  if (!resources || page == "HelpFileName") return;  // no bundle, or no localized page
  // The parts are joined without a separator, so one of them has to carry the slash.
  std::string path = *resources + page;
  // A path the original's 255-byte buffer could not hold opens nothing rather than a cut one.
  if (path.size() > 255) return;
  for (unsigned char c : path)
    if (c > 127) return;
  carbon::OpenWithDefaultApplication(path);
}

bool WindowsCanShow() {
  // engineMade is tested first so that asking the question does not itself create the engine.
  return ui::display() != nullptr || (ui::engineMade() && ui::engine().backend() != nullptr);
}

MainScanSettingCore* CreateMainScanSettingDlg() { return new MainScanSettingDlg(); }

}  // namespace halvor7twn
