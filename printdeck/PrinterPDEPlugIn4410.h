// printdeck's principal class: the help book and the panes for the print dialog.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "printing/PDE.h"

namespace printdeck {

// The principal class of printdeck.plugin; it holds no print state of its own.
class PrinterPDEPlugIn4410 : public printing::PDEPlugIn {
 public:
  bool initWithBundle(std::shared_ptr<core::Bundle> bundle) override;
  // A fresh list each call: the Image Options pane for the print dialog's type, empty for another.
  std::vector<std::unique_ptr<printing::PDEPanel>> PDEPanelsForType(
      const std::string& type, printing::PDEPluginCallback& callback) override;
  // A pane of a class the plug-in makes ("PrinterPDE4410", "PrinterJobPDE4410"), or null.
  std::unique_ptr<printing::PDEPanel> paneOfClass(const std::string& className,
                                                  printing::PDEPluginCallback& callback);

 private:
  std::shared_ptr<core::Bundle> m_pluginBundle;
};

}  // namespace printdeck
