// A probe plug-in for the host's tests: two panes that each records each call the host makes, in order,
// in the print setting "probe.trace" (".2" for the second), keep showing while "probe.keep" is "1", and
// answer shouldPrint from the print setting "probe.print" (a refused Print writes "DelaySend" first, which
// must not reach a later job).
#include <string>

#include "printing/PDE.h"

typedef struct ppd_option_s ppd_option_t;

// A helper of the same name as faxdeck's; each plug-in must reach its own (both stay hidden).
namespace faxdeck {
std::string CreateOptionTitle(ppd_option_t*) { return "probe's own title"; }
}  // namespace faxdeck

namespace {

// The probe's pane.
class ProbePanel : public printing::PDEPanel {
 public:
  ProbePanel(printing::PDEPluginCallback& callback, std::string suffix)
      : m_callback(callback), m_suffix(std::move(suffix)) {
    trace("make");
  }
  std::string panelName() override { return "Probe" + m_suffix; }
  std::string panelKind() override { return faxdeck::CreateOptionTitle(nullptr); }
  appkit::NSView* panelView() override { return nullptr; }
  bool willShow() override { return trace("willShow"), true; }
  bool shouldHide() override {
    trace("shouldHide");
    std::string keep;
    return !m_callback.printSettings().get("probe.keep" + m_suffix, keep).ok() || keep != "1";
  }
  bool saveValues(std::string&) override { return trace("save"), true; }
  bool restoreValues(std::string&) override { return trace("restore"), true; }
  bool shouldPrint() override {
    trace("shouldPrint");
    std::string answer;
    if (!m_callback.printSettings().get("probe.print", answer).ok() || answer != "NO") return true;
    m_callback.willChangePPDOptionKeyValue("DelaySend", "07:05");
    return false;
  }
  std::vector<std::string> supportedPPDOptionKeys() override { return {}; }
  void PPDOptionKeyValueDidChange(const std::string& key, const std::string& choice) override {
    trace("didChange " + key + "=" + choice);
  }

 private:
  void trace(const std::string& step) {
    m_trace += (m_trace.empty() ? "" : ",") + step;
    m_callback.printSettings().set("probe.trace" + m_suffix, m_trace);
  }
  printing::PDEPluginCallback& m_callback;
  std::string m_suffix, m_trace;
};

// The probe's principal class.
class ProbePDEPlugIn : public printing::PDEPlugIn {
 public:
  bool initWithBundle(std::shared_ptr<core::Bundle> bundle) override { return bundle != nullptr; }
  std::vector<std::unique_ptr<printing::PDEPanel>> PDEPanelsForType(
      const std::string& type, printing::PDEPluginCallback& callback) override {
    std::vector<std::unique_ptr<printing::PDEPanel>> panes;
    if (type != printing::kGeneralPageSetupDialogTypeIDStr) return panes;
    panes.push_back(std::make_unique<ProbePanel>(callback, ""));
    panes.push_back(std::make_unique<ProbePanel>(callback, ".2"));
    return panes;
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) printing::PDEPlugIn* PDEPlugInFactory(
    const char* principalClass) {
  return std::string(principalClass) == "ProbePDEPlugIn" ? new ProbePDEPlugIn : nullptr;
}
