// The print-dialog extension interface: a plug-in's principal class, its panes and the host's callback.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "printing/PrintCore.h"

typedef struct ppd_file_s ppd_file_t;

namespace appkit {
class NSView;
}
namespace core {
class Bundle;
}

namespace printing {

// The dialog type of the print dialog's panes.
inline constexpr const char* kGeneralPageSetupDialogTypeIDStr = "BDB091F4-E57F-11D3-B5CC-0050E4603277";

// What the print dialog offers a pane: the PPD, the job's settings, and changes of options.
class PDEPluginCallback {
 public:
  virtual ~PDEPluginCallback() = default;
  // Whether this host answers willChangePPDOptionKeyValue (a pane asks once, when it is made).
  virtual bool respondsToWillChange() const = 0;
  // A pane's change of a PPD choice or of a plain job option; the answer is not used by panes.
  virtual bool willChangePPDOptionKeyValue(const std::string& key, const std::string& value) = 0;
  // The queue's PPD, open while the dialog is; null when the queue has none.
  virtual ppd_file_t* ppdFile() = 0;
  virtual const PMPrinter& printer() = 0;
  virtual PMPrintSession& printSession() = 0;
  virtual PMPrintSettings& printSettings() = 0;
};

// One pane of the print dialog.
class PDEPanel {
 public:
  virtual ~PDEPanel() = default;
  // The pane's title in the dialog's pop-up of panes.
  virtual std::string panelName() = 0;
  virtual std::string panelKind() = 0;
  // The pane's view, owned by the pane.
  virtual appkit::NSView* panelView() = 0;
  virtual void panelViewDidResize() {}
  virtual bool willShow() = 0;
  // NO keeps the pane showing.
  virtual bool shouldHide() = 0;
  virtual bool saveValues(std::string& error) = 0;
  virtual bool restoreValues(std::string& error) = 0;
  // Asked at Print; the job goes only when every pane answers YES.
  virtual bool shouldPrint() = 0;
  // The PPD options the pane shows.
  virtual std::vector<std::string> supportedPPDOptionKeys() = 0;
  // The host reports a choice that moved without the pane's asking (a resolved conflict).
  virtual void PPDOptionKeyValueDidChange(const std::string& key, const std::string& choice) = 0;
  virtual bool shouldShowHelp() { return false; }
  // The pane's lines in the dialog's summary, (title, value) in order; none by default.
  virtual std::vector<std::pair<std::string, std::string>> summaryInfo() { return {}; }
  virtual void showAdvanced(bool) {}
};

// A plug-in's principal class, made once per load of its bundle.
class PDEPlugIn {
 public:
  virtual ~PDEPlugIn() = default;
  virtual bool initWithBundle(std::shared_ptr<core::Bundle> bundle) = 0;
  // The panes for a dialog type; the host owns them.
  virtual std::vector<std::unique_ptr<PDEPanel>> PDEPanelsForType(const std::string& type,
                                                                  PDEPluginCallback& callback) = 0;
  // A pane of a class the plug-in makes, which its pane list may leave out; null for none.
  virtual std::unique_ptr<PDEPanel> paneOfClass(const std::string&, PDEPluginCallback&) { return nullptr; }
};

}  // namespace printing

// The one entry point a plug-in exports: a new object of the named principal class, or null.
extern "C" {
typedef printing::PDEPlugIn* (*PDEPlugInFactoryProc)(const char* principalClass);
}
#define PDE_PLUGIN_FACTORY_SYMBOL "PDEPlugInFactory"
