// The Image Options pane's own view state in the job's print settings: 22 keys of decimal texts.
#include <cups/ppd.h>

#include "core/text.h"
#include "printdeck/ColorBalance4410.h"
#include "printdeck/PrinterPDE4410.h"

namespace printdeck {
namespace {

// The leading integer of a stored value; none when the key is missing.
std::optional<int> storedInt(const printing::PMPrintSettings& settings, const char* key) {
  std::string value;
  if (!printing::PMPrintSettingsGetValue(settings, key, value).ok()) return std::nullopt;
  return core::intValue(value);
}

}  // namespace

bool PrinterPDE4410::saveValues(std::string&) {
  writeNonPPDSettingsToPrintSettings();
  return true;
}

bool PrinterPDE4410::restoreValues(std::string&) {
  // The controls are filled first, so that the stored positions have items to select.
  initializeUI();
  if (m_useConstraintHandling) {
    updateMarkedSelections();
    if (m_aColorBalance) m_aColorBalance->defaultBtnClick();
    sharedState().CBstate = false;
    sharedState().CBtarget = 0;
    defaultButtonPushed();
  }
  updateUI();
  getNonPPDSettingsFromPrintSettings();
  return true;
}

void PrinterPDE4410::writeNonPPDSettingsToPrintSettings() {
  if (!PDEView) return;
  printing::PMPrintSettings& settings = m_pdePluginCallbackObject.printSettings();
  auto put = [&](const char* key, int value) {
    printing::PMPrintSettingsSetValue(settings, key, std::to_string(value));
  };
  put("colormodeSettings", outputcolorButton->indexOfSelectedItem());
  put("imagequalitySettings", imagequalityButton->indexOfSelectedItem());
  put("imagetypeSettings", imagetypeButton->indexOfSelectedItem());
  put("imageadjustSettings", imageadjustButton->indexOfSelectedItem());
  put("TonerSaveSettings", TonerSaveButton->indexOfSelectedItem());
  put("screenSettings", screenButton->indexOfSelectedItem());
  put("brightnessSettings", brightnessSlider->intValue());
  const PrinterSharedState& s = sharedState();
  if (s.ColorBlanceRes && s.ColorBlanceRes->size() >= kColorDensityCount)
    for (int i = 0; i < kColorDensityCount; ++i)
      printing::PMPrintSettingsSetValue(settings, kColorDensitySettingKeys[i],
                                        levelText((*s.ColorBlanceRes)[i]));
  put("GrayGuaranteeSettings", GrayGuaranteeButton->state() ? 1 : 0);
  put("stateEnableSettings", s.stateEnableButton);
  put("statetargetColorSettings", s.statetargetColorButton);
}

void PrinterPDE4410::getNonPPDSettingsFromPrintSettings() {
  if (!PDEView) return;
  const printing::PMPrintSettings& settings = m_pdePluginCallbackObject.printSettings();
  PrinterSharedState& s = sharedState();
  if (auto i = storedInt(settings, "colormodeSettings")) {
    outputcolorButton->selectItemAtIndex(*i);
    changeoutputcolorOption();
  }
  if (auto i = storedInt(settings, "imagequalitySettings")) imagequalityButton->selectItemAtIndex(*i);
  if (auto i = storedInt(settings, "imagetypeSettings")) imagetypeButton->selectItemAtIndex(*i);
  if (auto i = storedInt(settings, "imageadjustSettings")) imageadjustButton->selectItemAtIndex(*i);
  if (auto i = storedInt(settings, "screenSettings")) {
    screenButton->selectItemAtIndex(*i);
    changescreenOption();
  }
  if (auto i = storedInt(settings, "brightnessSettings")) brightnessSlider->setIntValue(*i);
  if (s.ColorBlanceRes)
    for (int k = 0; k < kColorDensityCount; ++k)
      // A level the options do not have would be sent as a choice: it is ignored.
      if (auto level = storedInt(settings, kColorDensitySettingKeys[k]); level && isLevel(*level))
        s.ColorDensitySetting[k] = *level;
  auto gray = storedInt(settings, "GrayGuaranteeSettings");
  m_GrayGuaranteeValue = gray.value_or(0);
  // The box keeps its state: what goes to the PPD is the box's, not the stored value.
  if (gray) changeGrayGuaranteeOption();
  s.stateEnableButton = storedInt(settings, "stateEnableSettings").value_or(0) != 0 ? 1 : 0;
  if (auto target = storedInt(settings, "statetargetColorSettings"); !target)
    s.statetargetColorButton = 0;
  else if (*target >= 0 && *target <= 3)
    s.statetargetColorButton = *target;
  colorModeBtnPushed();
  if (auto i = storedInt(settings, "TonerSaveSettings")) TonerSaveButton->selectItemAtIndex(*i);
  changetonersaveOption();
}

}  // namespace printdeck
