// The scan-settings window built as the data source builds it, driven into each state by the robot.
#include "tools/shots/TwainWindows.h"

#include <cstdlib>
#include <memory>

#include "carbon/Carbon.h"
#include "carbon/CarbonInternal.h"
#include "carbon/CarbonLayer.h"
#include "core/bundle.h"
#include "halvor7twn/AboutDlg.h"
#include "halvor7twn/MainScanSettingDlg.h"
#include "halvor7twn/PortSettingDlg.h"
#include "halvor7twn/ProgressDlg.h"
#include "render/Render.h"
#include "ui/Robot.h"

namespace shots {

// Adds to *count after each file written, so if the second scale fails the first is still counted.
// The count is never reset here; the caller sets its starting value.
bool PaintTwainWindow(WindowRef window, const std::string& base, int* count, std::string* error) {
  carbon::CarbonWindow* w = carbon::WindowOf(window);
  if (!w) {
    if (error) *error = "no window for " + base;
    return false;
  }
  for (double scale : {1.0, 2.0}) {
    if (!render::renderWindowToPng(*w, scale, base + (scale == 2 ? "@2x.png" : ".png"), error)) return false;
    ++*count;
  }
  return true;
}

namespace {

bool Paint(WindowRef window, const std::string& base, int* count, std::string* error) {
  return PaintTwainWindow(window, base, count, error);
}

}  // namespace

// Drives one dialog object through all its states in turn, closing each secondary window before
// the next opens. The robot is declared first, so it outlives the dialog.
bool writeTwainWindows(const std::string& out, const std::string& sourceDir, int* count, std::string* error) {
  ui::Robot robot;  // the windows are shown to the robot, never on a display
  std::shared_ptr<core::Bundle> bundle = core::Bundle::open(sourceDir + "/resources/halvor7twn/Resources");
  if (!bundle) {
    if (error) *error = "cannot open the halvor7twn resources";
    return false;
  }
  halvor7twn::MainScanSettingDlg dlg(bundle);
  if (dlg.BuildWindow(true) != halvor7twn::kWindowBuilt) {
    if (error) *error = "the scan-settings window cannot be built";
    return false;
  }
  const std::string base = out + "/halvor7twn-";
  const char* tabs[] = {"basic", "quality", "options"};
  ControlID tabID{FOUR("TABC"), 128};
  ControlRef tab = nullptr;
  // tab stays null if the control is not found; the tab switches and the black-and-white picture
  // then drop out.
  GetControlByID(dlg.GetWindowRef(), &tabID, &tab);
  for (SInt32 i = 1; i <= 3; ++i) {
    if (tab) carbon::ChooseTab(tab, i);
    // Handles the queued work of the tab change before painting, as do the later drains.
    robot.drain();
    // Tabs count from 1 and the array from 0: i = 2 shows the second tab and writes
    // window-quality.
    if (!Paint(dlg.GetWindowRef(), base + "window-" + tabs[i - 1], count, error)) return false;
  }
  // The Image Quality tab of a black-and-white scan: the threshold in place of the tone curve.
  if (tab) {
    // The type is chosen with the first tab in front, then the second is brought up to show the
    // effect.
    carbon::ChooseTab(tab, 1);
    robot.choose("BASI:2", "Black & White").drain();
    carbon::ChooseTab(tab, 2);
    robot.drain();
    if (!Paint(dlg.GetWindowRef(), base + "window-quality-bw", count, error)) return false;
  }
  HICommandExtended about{};
  about.commandID = FOUR("ABOU");
  dlg.HandleCommand(about);
  robot.drain();
  if (!dlg.AboutDlg() || !Paint(dlg.AboutDlg()->GetWindowRef(), base + "about", count, error)) return false;
  dlg.AboutDlg()->Close();
  dlg.ShowProgressDlg();
  // The value is set after the window is shown and before the drain, so the picture has the bar
  // part of the way.
  dlg.SetProgressDlg(50);
  robot.drain();
  if (!dlg.ProgressDlg() || !Paint(dlg.ProgressDlg()->GetWindowRef(), base + "progress", count, error))
    return false;
  dlg.DestroyProgressDlg();
  // The device connection dialog over a network device, as a Refresh leaves it.
  HICommandExtended port{};
  port.commandID = FOUR("PORT");
  dlg.HandleCommand(port);
  // Having the object is not enough: IsOpen is asked too, since the steps below work on its
  // window.
  if (!dlg.PortDlg() || !dlg.PortDlg()->IsOpen()) {
    if (error) *error = "the device connection dialog cannot be built";
    return false;
  }
  // The entry is added before the BROA command and before the combo box picks its item 0, so there
  // is a network device to list.
  dlg.PortDlg()->AddNetworkIP("192.168.1.20(SCANNER1)");
  HICommandExtended network{};
  network.commandID = FOUR("BROA");
  dlg.PortDlg()->HandleCommand(network);
  ControlID comboID{FOUR("PORT"), 4};
  ControlRef combo = nullptr;
  // A combo box that is not found is passed over, and the dialog is painted as it stands.
  if (GetControlByID(dlg.PortDlg()->GetWindowRef(), &comboID, &combo) == noErr)
    carbon::ChooseComboItem(combo, 0);
  robot.drain();
  if (!Paint(dlg.PortDlg()->GetWindowRef(), base + "port", count, error)) return false;
  dlg.PortDlg()->Close();
  // The same dialog and count carry on into the preview pictures, so these start from the settings
  // chosen above.
  return writeTwainPreviewWindows(dlg, base, count, error);
}

}  // namespace shots
