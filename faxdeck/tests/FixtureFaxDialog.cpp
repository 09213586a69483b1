// A stand-in fax dialog for tests of the host with the real pane: one recipient's name and number,
// Start and Cancel, loaded from the fixture bundle's "FaxDlg" interface file. Built only into the
// test bundle, where it registers itself when the plug-in loads.
#include "appkit/Application.h"
#include "appkit/Controls.h"
#include "appkit/Nib.h"
#include "appkit/Window.h"
#include "core/bundle.h"
#include "faxdeck/FaxDialog.h"
#include "faxdeck/FaxJobOptions.h"

namespace faxdeck {
namespace {

// The fixture dialog.
class FixtureFaxDialog : public FaxDialog, public appkit::NibOwner {
 public:
  bool load(const core::Bundle& bundle) {
    outlet("nameField", m_name);
    outlet("numberField", m_number);
    addAction("start:", [this](appkit::NSObject*) { stop(true); });
    addAction("cancel:", [this](appkit::NSObject*) { stop(false); });
    std::string error;
    return appkit::loadNibFromBundle(bundle, "FaxDlg", *this, m_loaded, &error) && !m_loaded.windows.empty();
  }
  bool bIsVaild(const std::string&, const std::string&, const printing::PMPrinter&) override {
    appkit::NSWindow* w = m_loaded.windows.front().get();
    w->makeKeyAndOrderFront();
    appkit::NSModalSession s = appkit::NSApp().beginModalSessionForWindow(w);
    while (appkit::NSApp().runModalSession(s) == appkit::NSRunContinuesResponse) {
    }
    appkit::NSApp().endModalSession(s);
    return m_started;
  }
  std::string getPhoneNumber() override {
    return recipientList({{m_name->stringValue(), m_number->stringValue()}});
  }
  bool isDelay() override { return false; }
  std::string getDelay() override { return {}; }
  std::string getSenderName() override {
    return nameList({{m_name->stringValue(), m_number->stringValue()}});
  }
  std::string getPasswd() override { return {}; }
  void front() override { m_loaded.windows.front()->makeKeyAndOrderFront(); }
  void close() override {
    if (!m_loaded.windows.empty()) m_loaded.windows.front()->close();
  }

 private:
  void stop(bool started) {
    m_started = started;
    appkit::NSApp().stopModal();
  }
  appkit::LoadedObjects m_loaded;
  appkit::NSTextField *m_name = nullptr, *m_number = nullptr;
  bool m_started = false;
};

// Registers the fixture when the plug-in loads.
const bool g_registered = [] {
  setFaxDialogFactory([](const core::Bundle& bundle) -> std::unique_ptr<FaxDialog> {
    auto dialog = std::make_unique<FixtureFaxDialog>();
    if (!dialog->load(bundle)) return nullptr;
    return dialog;
  });
  return true;
}();

}  // namespace
}  // namespace faxdeck
