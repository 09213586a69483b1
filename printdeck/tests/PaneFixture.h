// A pane of printdeck on the printer PPD inside a window, as the print dialog shows it, with every write
// of the pane recorded in order.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appkit/Application.h"
#include "appkit/Robot.h"
#include "appkit/Window.h"
#include "core/bundle.h"
#include "printdeck/ColorDensity.h"
#include "printing/PrintJobCallback.h"
#include "ui/Engine.h"

namespace printdeck_test {

using Writes = std::vector<std::pair<std::string, std::string>>;

inline const std::string kSource = std::getenv("SUITE_SOURCE_DIR");
inline const std::string kPrinterPpd = kSource + "/resources/printdeck/Kestrelbox4410.ppd";

// The host's callback, recording each (keyword, choice) a pane sends.
class RecordingCallback : public printing::PDEPluginCallback {
 public:
  explicit RecordingCallback(std::unique_ptr<printing::PrintJobCallback> host) : m_host(std::move(host)) {}
  bool respondsToWillChange() const override { return m_responds; }
  bool willChangePPDOptionKeyValue(const std::string& key, const std::string& value) override {
    writes.emplace_back(key, value);
    return m_host->willChangePPDOptionKeyValue(key, value);
  }
  ppd_file_t* ppdFile() override { return m_host->ppdFile(); }
  const printing::PMPrinter& printer() override { return m_host->printer(); }
  printing::PMPrintSession& printSession() override { return m_host->printSession(); }
  printing::PMPrintSettings& printSettings() override { return m_host->printSettings(); }
  printing::PrintJobCallback& host() { return *m_host; }
  void setResponds(bool r) { m_responds = r; }
  // The writes since the last take.
  Writes take() { return std::exchange(writes, {}); }

  Writes writes;

 private:
  std::unique_ptr<printing::PrintJobCallback> m_host;
  bool m_responds = true;
};

// A callback over a PPD file (empty: a queue without a PPD).
inline std::unique_ptr<RecordingCallback> callbackFor(const std::string& ppd) {
  std::unique_ptr<printing::PrintJobCallback> host;
  printing::Status s = printing::PrintJobCallback::openWithPPD(
      {"Kestrel", "Zenta Kestrelbox 4410", "socket://x"}, ppd, {}, host);
  EXPECT_TRUE(s.ok()) << s.error;
  return std::make_unique<RecordingCallback>(std::move(host));
}

// Every test starts with a fresh engine and a fresh plug-in state.
class PrintdeckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::engine().reset();
    appkit::NSApp().reset();
    printdeck::sharedState() = {};
    bundle = core::Bundle::open(kSource + "/resources/printdeck");
    ASSERT_TRUE(bundle);
  }
  void TearDown() override {
    if (window && shownView) window->contentView().removeSubview(shownView).release();
    window.reset();
    pane.reset();
    callback.reset();
    EXPECT_EQ(ui::engine().sessionDepth(), 0u);
  }
  // Shows a pane's view in a window, as the dialog's pane box holds it.
  void showInWindow(printing::PDEPanel& pane) {
    window = std::make_unique<appkit::NSWindow>();
    window->setName("Print");
    window->setTitle("Print");
    window->setFrame({0, 0, 460, 240});
    shownView = pane.panelView();
    ASSERT_TRUE(shownView);
    window->contentView().addSubview(std::unique_ptr<ui::View>(shownView));
    window->makeKeyAndOrderFront();
  }

  std::shared_ptr<core::Bundle> bundle;
  std::unique_ptr<RecordingCallback> callback;
  std::unique_ptr<printing::PDEPanel> pane;  // outlives the window that shows its view
  std::unique_ptr<appkit::NSWindow> window;
  appkit::NSView* shownView = nullptr;
  appkit::Robot robot;
};

}  // namespace printdeck_test
