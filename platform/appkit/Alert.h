// Alerts and sheets of the AppKit façade; their texts are shown as given, never used as formats.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace appkit {

class NSWindow;

// Answers of NSAlert, by button position.
constexpr int NSAlertFirstButtonReturn = 1000;
constexpr int NSAlertSecondButtonReturn = 1001;
constexpr int NSAlertThirdButtonReturn = 1002;

// Runs an application-modal alert with up to three buttons (an empty default title gives "OK");
// answers 1 for the default button, 0 for the alternate and -1 for the other.
int runAlertPanel(const std::string& message, const std::string& informative,
                  const std::string& defaultButton = {}, const std::string& alternateButton = {},
                  const std::string& otherButton = {});

// An alert built step by step, run modally or as a sheet on a window.
class NSAlert {
 public:
  void setMessageText(std::string t) { m_message = std::move(t); }
  void setInformativeText(std::string t) { m_informative = std::move(t); }
  const std::string& messageText() const { return m_message; }
  const std::string& informativeText() const { return m_informative; }
  void addButtonWithTitle(std::string t) { m_buttons.push_back(std::move(t)); }
  // Runs it modally; answers NSAlertFirstButtonReturn + the button's position.
  int runModal();
  // Shows it as a sheet; the handler gets NSAlertFirstButtonReturn + the position in a later pass.
  void beginSheetModalForWindow(NSWindow* w, std::function<void(int)> handler);

 private:
  std::string m_message, m_informative;
  std::vector<std::string> m_buttons;
};

}  // namespace appkit
