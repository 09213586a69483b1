// The "Image Options" pane: colour mode, image quality and type, screen, adjust mode, toner saving,
// grey guarantee, brightness, Default, and the Color Balance window.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appkit/Controls.h"
#include "appkit/Nib.h"
#include "appkit/ValueControls.h"
#include "faxdeck/PDEHelpers.h"
#include "printdeck/ColorDensity.h"
#include "printing/PDE.h"

namespace printdeck {

class ColorBalance4410;
using faxdeck::PDEChoice;
using faxdeck::PDEChoiceList;

// The pane's lines in the print dialog's summary, in order.
using SummaryInfo = std::vector<std::pair<std::string, std::string>>;

// The panes' kind (kPrintAPPKindID).
inline constexpr const char* kPrintAPPKindID = "com.PrinterPDE";

// The Image Options pane; it changes the PPD only through the host callback.
class PrinterPDE4410 : public printing::PDEPanel, public appkit::NibOwner {
 public:
  // initWithCallback:andBundle:
  PrinterPDE4410(printing::PDEPluginCallback& callback, std::shared_ptr<core::Bundle> bundle);
  ~PrinterPDE4410() override;

  std::string panelName() override;
  std::string panelKind() override { return kPrintAPPKindID; }
  appkit::NSView* panelView() override;
  bool willShow() override;
  bool shouldHide() override { return true; }
  bool saveValues(std::string& error) override;
  bool restoreValues(std::string& error) override;
  bool shouldPrint() override;
  std::vector<std::string> supportedPPDOptionKeys() override;
  void PPDOptionKeyValueDidChange(const std::string&, const std::string&) override {}
  bool shouldShowHelp() override { return true; }
  void showAdvanced(bool) override;
  std::vector<std::pair<std::string, std::string>> summaryInfo() override;

  // The controls' operations.
  void colorModeBtnPushed();
  void changeoutputcolorOption();
  void changeimagequalityOption();
  void changeimagetypeOption();
  void changeimageadjustOption();
  void changescreenOption();
  void changetonersaveOption();
  void changeGrayGuaranteeOption();
  void defaultButtonPushed();
  void colorBalanceButtonPushed();
  void changeColorBlanceOption();

  int GrayGuaranteeValue() const { return m_GrayGuaranteeValue; }
  // The PPD this pane works on: its own callback's.
  ppd_file_t* ppd() const { return m_QuilletRefppd; }
  ColorBalance4410* colorBalance() const { return m_aColorBalance.get(); }
  // The density options of this pane's PPD, in the order sent.
  const std::array<ppd_option_t*, kColorDensityCount>& densityOptions() const { return m_densityOptions; }

  appkit::NSView* PDEView = nullptr;
  appkit::NSButton *defaultButton = nullptr, *colorBalanceButton = nullptr, *GrayGuaranteeButton = nullptr;
  appkit::NSPopUpButton *outputcolorButton = nullptr, *imagequalityButton = nullptr,
                        *imagetypeButton = nullptr, *imageadjustButton = nullptr, *TonerSaveButton = nullptr,
                        *screenButton = nullptr;
  appkit::NSSlider* brightnessSlider = nullptr;
  appkit::NSTextField* colorModeText = nullptr;

 private:
  void initializeUI();
  void updateUI();
  void updateMarkedSelections();
  PDEChoice* selectionForPopUp(appkit::NSPopUpButton* popup, const std::string& key);
  void writeImageTypeAndToner();
  int indexOfMarkedOption(ppd_option_t* option, const char* key) const;
  void writeNonPPDSettingsToPrintSettings();
  void getNonPPDSettingsFromPrintSettings();

  std::unique_ptr<ColorBalance4410> m_aColorBalance;
  printing::PDEPluginCallback& m_pdePluginCallbackObject;
  std::optional<std::string> m_thePDEName;
  std::shared_ptr<core::Bundle> m_pluginBundle;
  appkit::LoadedObjects m_loaded;
  bool m_useConstraintHandling = false, m_hasInited = false;
  double m_basicWidth = 0, m_basicHeight = 0;  // basicSize
  std::optional<std::vector<std::string>> m_supportedOptions;
  // Each pane keeps its own callback's PPD: a second dialog in one process never sees a closed one.
  ppd_file_t* m_QuilletRefppd = nullptr;
  ppd_option_t *m_outputcolorOption = nullptr, *m_imagequalityOption = nullptr, *m_imagetypeOption = nullptr,
               *m_imageadjustOption = nullptr, *m_tonersaveOption = nullptr, *m_screenOption = nullptr,
               *m_brightnessOption = nullptr, *m_GrayGuaranteeOption = nullptr;
  std::optional<PDEChoiceList> m_outputcolorChoices, m_imagequalityChoices, m_imagetypeChoices,
      m_imageadjustChoices, m_screenChoices, m_tonersaveChoices, m_GrayGuaranteeChoices;
  PDEChoice *m_outputcolorSelection = nullptr, *m_imagequalitySelection = nullptr,
            *m_imagetypeSelection = nullptr, *m_imageadjustSelection = nullptr, *m_screenSelection = nullptr,
            *m_tonersaveSelection = nullptr;
  std::array<ppd_option_t*, kColorDensityCount> m_densityOptions{};
  int m_GrayGuaranteeValue = 1;
};

// The keyword of a pop-up's selected choice, or empty when none is selected.
std::string selectedKeyword(appkit::NSPopUpButton* popup);

}  // namespace printdeck
