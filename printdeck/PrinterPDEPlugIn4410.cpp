// printdeck's principal class and its help-book registration.
#include "printdeck/PrinterPDEPlugIn4410.h"

#include "core/bundle.h"
#include "printdeck/PrinterPDE4410.h"

namespace printdeck {
namespace {

std::vector<std::string>& helpBooks() {
  static std::vector<std::string> books;
  return books;
}

}  // namespace

bool AHRegisterHelpBook(const std::string& bundlePath) {
  if (bundlePath.empty()) return false;
  helpBooks().push_back(bundlePath);
  return true;
}

const std::vector<std::string>& registeredHelpBooks() { return helpBooks(); }

bool PrinterPDEPlugIn4410::initWithBundle(std::shared_ptr<core::Bundle> bundle) {
  m_pluginBundle = std::move(bundle);
  // The registration's answer changes nothing: a plug-in without help still shows its panes.
  AHRegisterHelpBook(m_pluginBundle ? m_pluginBundle->bundlePath() : std::string());
  return true;
}

std::unique_ptr<printing::PDEPanel> PrinterPDEPlugIn4410::paneOfClass(const std::string& className,
                                                                      printing::PDEPluginCallback& callback) {
  if (className == "PrinterPDE4410") return std::make_unique<PrinterPDE4410>(callback, m_pluginBundle);
  return nullptr;
}

std::vector<std::unique_ptr<printing::PDEPanel>> PrinterPDEPlugIn4410::PDEPanelsForType(
    const std::string& type, printing::PDEPluginCallback& callback) {
  std::vector<std::unique_ptr<printing::PDEPanel>> PDEs;
  PDEs.reserve(2);
  if (type != printing::kGeneralPageSetupDialogTypeIDStr) return PDEs;
  if (auto pane = paneOfClass("PrinterPDE4410", callback)) PDEs.push_back(std::move(pane));
  return PDEs;
}

}  // namespace printdeck
