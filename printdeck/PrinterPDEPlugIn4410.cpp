// printdeck's principal class and its help-book registration.
#include "printdeck/PrinterPDEPlugIn4410.h"

#include "core/bundle.h"
#include "printdeck/PrinterJobPDE4410.h"
#include "printdeck/PrinterPDE4410.h"
#include "printing/HelpBook.h"

namespace printdeck {

// Creates the plug-in's panes for the print dialog. initWithBundle has to come first, because
// paneOfClass hands the stored bundle to each pane, which needs it for its nib and localized
// texts.
bool PrinterPDEPlugIn4410::initWithBundle(std::shared_ptr<core::Bundle> bundle) {
  m_pluginBundle = std::move(bundle);
  // The registration's answer changes nothing: a plug-in without help still shows its panes.
  if (m_pluginBundle) printing::AHRegisterHelpBook(m_pluginBundle->bundlePath());
  return true;
}

// The caller owns the pane, which keeps a reference to the callback, so the callback must outlive
// it. An unknown class name gives null.
std::unique_ptr<printing::PDEPanel> PrinterPDEPlugIn4410::paneOfClass(const std::string& className,
                                                                      printing::PDEPluginCallback& callback) {
  if (className == "PrinterPDE4410") return std::make_unique<PrinterPDE4410>(callback, m_pluginBundle);
  if (className == "PrinterJobPDE4410") return std::make_unique<PrinterJobPDE4410>(callback, m_pluginBundle);
  return nullptr;
}

std::vector<std::unique_ptr<printing::PDEPanel>> PrinterPDEPlugIn4410::PDEPanelsForType(
    const std::string& type, printing::PDEPluginCallback& callback) {
  std::vector<std::unique_ptr<printing::PDEPanel>> PDEs;
  PDEs.reserve(2);
  // Other dialog types get an empty list; for this one only the image pane is added.
  if (type != printing::kGeneralPageSetupDialogTypeIDStr) return PDEs;
  if (auto pane = paneOfClass("PrinterPDE4410", callback)) PDEs.push_back(std::move(pane));
  return PDEs;
}

}  // namespace printdeck
