// The "Job Type" pane: a normal or a secure-print job, the secure-print setup sent as PPD options.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appkit/Controls.h"
#include "appkit/Nib.h"
#include "faxdeck/PDEHelpers.h"
#include "printdeck/JobTypeState.h"
#include "printing/PDE.h"

namespace printdeck {

class JobTypeSetup;

// The Job Type pane; it changes the PPD only through the host callback.
class PrinterJobPDE4410 : public printing::PDEPanel, public appkit::NibOwner {
 public:
  // initWithCallback:andBundle:
  PrinterJobPDE4410(printing::PDEPluginCallback& callback, std::shared_ptr<core::Bundle> bundle);
  ~PrinterJobPDE4410() override;

  std::string panelName() override;
  std::string panelKind() override { return "com.PrinterPDE"; }
  appkit::NSView* panelView() override;
  bool willShow() override;
  bool shouldHide() override { return true; }
  bool saveValues(std::string& error) override;
  bool restoreValues(std::string& error) override;
  bool shouldPrint() override;
  std::vector<std::string> supportedPPDOptionKeys() override;
  void PPDOptionKeyValueDidChange(const std::string&, const std::string&) override {}
  bool shouldShowHelp() override { return true; }
  std::vector<std::pair<std::string, std::string>> summaryInfo() override;

  // The controls' operations.
  void jobtypeButtonPushed();
  void setupButtonPushed();
  void defaultButtonPushed();
  // The secure-print dialog of the last Setup, while the pane holds it.
  JobTypeSetup* setup() const { return m_aJobTypeSetup.get(); }
  bool isNeedUpdate() const { return m_isNeedUpdate; }

  appkit::NSView* JobTypeView = nullptr;
  appkit::NSButton *defaultButton = nullptr, *setupButton = nullptr;
  appkit::NSPopUpButton* jobtypeButton = nullptr;

 private:
  void initializeUI();
  void updateMarkedSelections();
  void changejobtypeModeOption();
  void changejobUserIDOption(const std::string& text);
  void changejobPasscodeOption(const std::string& text);
  void changejobnameOption(const std::string& text);
  void send(const char* key, const std::string& value);
  void writeNonPPDSettingsToPrintSettings();
  void getNonPPDSettingsFromPrintSettings();

  bool m_isNeedUpdate = false;
  std::unique_ptr<JobTypeSetup> m_aJobTypeSetup;  // its one owner
  printing::PDEPluginCallback& m_JobTypePDEPluginCallbackObject;
  std::optional<std::string> m_thePDEName;
  std::shared_ptr<core::Bundle> m_pluginBundle;
  appkit::LoadedObjects m_loaded;
  std::string m_Docname;
  bool m_useConstraintHandling = false, m_hasInited = false;
  double m_basicWidth = 0, m_basicHeight = 0;  // basicSize
  std::optional<std::vector<std::string>> m_supportedOptions;
  ppd_file_t* m_QuilletRefppd = nullptr;  // this pane's own callback's PPD
  ppd_option_t *m_jobtypeOption = nullptr, *m_jobnameOption = nullptr, *m_jobidOption = nullptr,
               *m_secureprintOption = nullptr, *m_newjobOption = nullptr;
  std::optional<faxdeck::PDEChoiceList> m_jobtypeChoices, m_jobnameChoices;
  faxdeck::PDEChoice* m_jobtypeSelection = nullptr;
};

}  // namespace printdeck
