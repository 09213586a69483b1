// Bookvane's shell: the Preferences dialog, the About box and the help page.
#pragma once

#include "appkit/Controls.h"
#include "appkit/ImageView.h"
#include "appkit/Window.h"

namespace bookvane {

class MainWindowController;

// Sets "Speed Dial Preference" and "Search Setup Preference" (the selected row of each radio group).
class PreferencesWindowController : public appkit::NSWindowController {
 public:
  PreferencesWindowController();
  void awakeFromNib() override;
  // Runs the dialog; YES after OK (the rows stored), NO after Cancel (nothing stored).
  bool showPreferences();

  appkit::NSMatrix *speedDialMatrix = nullptr, *searchSetupMatrix = nullptr;
  appkit::NSButton *btnOK = nullptr, *btnCancel = nullptr;

 private:
  void finish(bool result);
  bool closeWindow = false, response = false;
};

// The About box: product name, version, and the maker's web-site button when the bundle names one.
class AboutWindowController : public appkit::NSWindowController {
 public:
  AboutWindowController();
  void awakeFromNib() override;
  // Runs the box until OK.
  void showAbout();

  appkit::NSTextField *productNameTextField = nullptr, *versionTextField = nullptr;
  appkit::NSImageView* aboutLogo = nullptr;
  appkit::NSButton *websiteButton = nullptr, *okButton = nullptr;

 private:
  void showWebsite();
  bool closeWindow = false;
};

// The help action: opens WebHelp/welcome.htm of the bundle with the desktop's opener.
namespace WebHelpController {
bool help();
}

// The main window's commands: Preferences (the search mode set at once after OK) and About.
bool environmentalSettings(MainWindowController& window);
void about();

}  // namespace bookvane
