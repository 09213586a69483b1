// Alerts and sheets over the engine.
#include "appkit/Alert.h"

#include "appkit/Window.h"
#include "ui/Engine.h"

namespace appkit {

namespace {

// Turns message texts and button titles into engine alerts and sheets, and the engine's answer
// into the caller's result. The panel function passes the engine's answer on unchanged. NSAlert's
// modal and sheet paths both send it through this mapping: 1 becomes position 0, 0 becomes 1 and
// anything else 2, so an answer of 0 reaches the caller as 1000 + 1 = 1001.
int position(int answer) { return answer == 1 ? 0 : answer == 0 ? 1 : 2; }

}  // namespace

int runAlertPanel(const std::string& message, const std::string& informative,
                  const std::string& defaultButton, const std::string& alternateButton,
                  const std::string& otherButton) {
  std::vector<std::string> buttons{defaultButton.empty() ? std::string("OK") : defaultButton};
  if (!alternateButton.empty()) buttons.push_back(alternateButton);
  if (!otherButton.empty()) {
    // An empty title holds the alternate's place, so the other button stays third and keeps its
    // answer.
    if (alternateButton.empty()) buttons.push_back({});
    buttons.push_back(otherButton);
  }
  return ui::engine().runAlert({message, informative, buttons});
}

int NSAlert::runModal() {
  std::vector<std::string> buttons = m_buttons.empty() ? std::vector<std::string>{"OK"} : m_buttons;
  return NSAlertFirstButtonReturn + position(ui::engine().runAlert({m_message, m_informative, buttons}));
}

void NSAlert::beginSheetModalForWindow(NSWindow* w, std::function<void(int)> handler) {
  std::vector<std::string> buttons = m_buttons.empty() ? std::vector<std::string>{"OK"} : m_buttons;
  ui::engine().beginSheet({m_message, m_informative, buttons}, w, [handler](int answer) {
    if (handler) handler(NSAlertFirstButtonReturn + position(answer));
  });
}

}  // namespace appkit
