// The fax pane of the print dialog: cover-page settings from the PPD, and the fax dialog at Print.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appkit/Controls.h"
#include "appkit/Nib.h"
#include "faxdeck/FaxDialog.h"
#include "faxdeck/PDEHelpers.h"
#include "printing/PDE.h"

namespace faxdeck {

// The print-settings key the pane keeps its own value under.
inline constexpr const char* kOurSettingKey = "com.VirUZA.ourSettingKey";

// The fax pane.
class VIRUZA : public printing::PDEPanel, public appkit::NibOwner {
 public:
  // The callback is kept as a reference in m_callback, so it must outlive the pane. The bundle is
  // shared, so it stays alive at least as long as the pane holds it.
  VIRUZA(printing::PDEPluginCallback& callback, std::shared_ptr<core::Bundle> bundle);
  ~VIRUZA() override;

  std::string panelName() override;
  std::string panelKind() override { return "com.VirUZA"; }
  appkit::NSView* panelView() override;
  bool willShow() override;
  bool shouldHide() override;
  bool saveValues(std::string& error) override;
  bool restoreValues(std::string& error) override;
  bool shouldPrint() override;
  std::vector<std::string> supportedPPDOptionKeys() override;
  void PPDOptionKeyValueDidChange(const std::string& key, const std::string& choice) override;
  bool shouldShowHelp() override { return true; }

  // The popups' actions.
  void changecoverPageOption();
  void changesenderOption();
  // Returns a reference to the member, not a copy: it shows later changes and must not be used
  // once the pane is gone.
  const std::string& ourSettingValue() const { return m_ourSettingValue; }
  bool resMyshouldPrint() const { return m_resMyshouldPrint; }

  // These views and controls are plain pointers that start null, so nothing may use them until
  // they have been set from the loaded interface.
  appkit::NSView* faxView = nullptr;
  appkit::NSView* faxBox = nullptr;
  appkit::NSPopUpButton *coverPagePopUp = nullptr, *senderPopUp = nullptr;
  appkit::NSTextField *senderNameTextField = nullptr, *customerSenderNameTextField = nullptr,
                      *companyNameTextField = nullptr;
  appkit::NSButton *addressBookButton = nullptr, *defaultButton = nullptr;

 private:
  void initializeUI();
  void updateUI();
  void updateMarkedSelections();
  PDEChoice* selectionForPopUp(appkit::NSPopUpButton* popup, const std::string& key);
  void write(const std::string& key, const std::string& value);

  printing::PDEPluginCallback& m_callback;
  std::shared_ptr<core::Bundle> m_bundle;
  // Owned by the pane alone. Being declared after m_bundle, it is destroyed before the pane's
  // share of the bundle is released.
  std::unique_ptr<FaxDialog> m_faxDlg;
  // An unset optional means that no name is stored, which differs from a stored name without
  // characters.
  std::optional<std::string> m_thePDEName;
  appkit::LoadedObjects m_loaded;
  bool m_resMyshouldPrint = false, m_useConstraintHandling = false, m_hasInited = false;
  ppd_file_t* m_ppd = nullptr;
  // As with the name, unset can be told from a list that holds no keys.
  std::optional<std::vector<std::string>> m_supportedOptions;
  std::optional<PDEChoiceList> m_coverPageChoices, m_senderChoices;
  ppd_option_t *m_coverPageOption = nullptr, *m_senderOption = nullptr, *m_senderNameOption = nullptr;
  PDEChoice *m_coverPageSelection = nullptr, *m_senderSelection = nullptr;
  // What ourSettingValue() returns until another value is stored.
  std::string m_ourSettingValue = "None";
};

// The principal class of faxdeck.plugin.
class QVFaxPDEPlugIn : public printing::PDEPlugIn {
 public:
  bool initWithBundle(std::shared_ptr<core::Bundle> bundle) override;
  // The returned panes belong to the caller; a pane is destroyed when its unique_ptr is dropped.
  std::vector<std::unique_ptr<printing::PDEPanel>> PDEPanelsForType(
      const std::string& type, printing::PDEPluginCallback& callback) override;

 private:
  std::shared_ptr<core::Bundle> m_pluginBundle;
  std::unique_ptr<appkit::ScopedClassRegistration> m_tableViewClass;  // the plug-in's own classes
};

}  // namespace faxdeck
