// The caution alert seam: the installed presenter, the silent default and the recording one.
#include "scanner/CautionAlert.h"

#include "scanner/BundleHelpers.h"

#include <atomic>

namespace scanner {

namespace {

// Until a presenter is installed, the alert only reaches the (discarded) diagnostic text.
class CSilentCautionAlert : public CCautionAlertSeam {
 public:
  void Show(const std::string& title, const std::string& message) override {
    DS_LogText("alert \"%s\": %s", title.c_str(), message.c_str());
  }
};

CSilentCautionAlert g_silentAlert;
std::atomic<CCautionAlertSeam*> g_alertSeam{nullptr};

}  // namespace

void SetCautionAlertSeam(CCautionAlertSeam* seam) { g_alertSeam.store(seam); }

CCautionAlertSeam& CautionAlertSeam() {
  CCautionAlertSeam* seam = g_alertSeam.load();
  return seam ? *seam : g_silentAlert;
}

void StandardCautionAlert(const std::string& title, const std::string& message) {
  CautionAlertSeam().Show(title, message);
}

void CRecordingCautionAlert::Show(const std::string& title, const std::string& message) {
  m_shown.push_back({title, message});
}

CCautionAlertScope::CCautionAlertScope(CCautionAlertSeam& seam) : m_previous(g_alertSeam.exchange(&seam)) {}

CCautionAlertScope::~CCautionAlertScope() { g_alertSeam.store(m_previous); }

}  // namespace scanner
