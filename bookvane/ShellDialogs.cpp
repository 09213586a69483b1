// Bookvane's Preferences dialog, About box and help page.
#include "ShellDialogs.h"

#include "MainWindowController.h"
#include "PersonalEditController.h"
#include "appkit/Application.h"
#include "appkit/Workspace.h"
#include "core/bundle.h"
#include "core/format.h"
#include "model/AddressBookManager.h"

namespace bookvane {

namespace {

// Shows the Preferences dialog and the About box and opens the help page and web site. Both
// dialogs work alike: the show method resets closeWindow, runs the window modally and closes it,
// while a button action sets closeWindow and stops the modal loop. The free functions at the end
// create a dialog for one use. The two strings here are the preference keys and must be the same
// for reading and storing.
constexpr const char* kSpeedDial = "Speed Dial Preference";
constexpr const char* kSearchSetup = "Search Setup Preference";

// Gives an empty string when the bundle or the key is missing, which the callers take as "not
// provided".
std::string infoText(const char* key) {
  std::shared_ptr<core::Bundle> bundle = core::Bundle::main();
  const core::Value* v = bundle ? bundle->objectForInfoDictionaryKey(key) : nullptr;
  return v ? v->stringValue() : std::string();
}

// Selects the row of the value; a value without a row selects nothing.
void selectRow(appkit::NSMatrix& m, int row) {
  if (!m.selectCellWithTag(row)) m.selectCell(nullptr);
}

}  // namespace

PreferencesWindowController::PreferencesWindowController() : NSWindowController("Preferences") {
  outlet("speedDialMatrix", speedDialMatrix);
  outlet("searchSetupMatrix", searchSetupMatrix);
  outlet("btnOK", btnOK);
  outlet("btnCancel", btnCancel);
  // Stores both rows before finish() ends the loop, so the new values are in place when
  // showPreferences() returns true.
  addAction("ok:", [this](appkit::NSObject*) {
    model::PreferencesWindowController::updatePreferenceAsNewVal(speedDialMatrix->selectedRow(), kSpeedDial);
    model::PreferencesWindowController::updatePreferenceAsNewVal(searchSetupMatrix->selectedRow(),
                                                                 kSearchSetup);
    finish(true);
  });
  addAction("cancel:", [this](appkit::NSObject*) { finish(false); });
}

void PreferencesWindowController::awakeFromNib() { window()->center(); }

bool PreferencesWindowController::showPreferences() {
  appkit::NSWindow* w = window();
  if (!w) return false;
  closeWindow = response = false;
  // The stored value is a row number, but selectRow() looks it up as a tag, so the tag of each
  // cell has to equal its row.
  selectRow(*speedDialMatrix, model::PreferencesWindowController::preferenceForKey(kSpeedDial));
  selectRow(*searchSetupMatrix, model::PreferencesWindowController::preferenceForKey(kSearchSetup));
  w->makeKeyAndOrderFront();
  runDialogModally(w, closeWindow);
  w->close();
  return response;
}

void PreferencesWindowController::finish(bool result) {
  closeWindow = true;
  response = result;
  appkit::NSApp().stopModal();
}

AboutWindowController::AboutWindowController() : NSWindowController("About") {
  outlet("productNameTextField", productNameTextField);
  outlet("versionTextField", versionTextField);
  outlet("aboutLogo", aboutLogo);
  outlet("websiteButton", websiteButton);
  outlet("okButton", okButton);
  addAction("ok:", [this](appkit::NSObject*) {
    closeWindow = true;
    appkit::NSApp().stopModal();
  });
  addAction("showWebsite:", [this](appkit::NSObject*) { showWebsite(); });
}

void AboutWindowController::awakeFromNib() {
  window()->center();
  window()->setTitle(core::localized("About"));
  const std::string product = core::localized("Bookvane");
  productNameTextField->setStringValue(product);
  versionTextField->setStringValue(core::format(
      "%@ %@ %@", {product, core::localized("Version"), infoText("CFBundleShortVersionString")}));
  okButton->setTitle(core::localized("OK"));
  // The button's title and its target come from two separate keys; only the title decides here
  // whether the button is shown.
  const std::string site = infoText("WebSiteText");
  if (!site.empty()) {
    websiteButton->setTitle(site);
  } else {
    websiteButton->setHidden(true);
    websiteButton->setEnabled(false);
  }
}

void AboutWindowController::showAbout() {
  appkit::NSWindow* w = window();
  if (!w) return;
  closeWindow = false;
  w->makeKeyAndOrderFront();
  runDialogModally(w, closeWindow);
  w->close();
}

void AboutWindowController::showWebsite() {
  const std::string url = infoText("WebSiteURL");
  // Without an address in the bundle a click does nothing.
  if (!url.empty()) appkit::openFile(url);
}

bool WebHelpController::help() {
  std::shared_ptr<core::Bundle> bundle = core::Bundle::main();
  std::optional<std::string> page =
      bundle ? bundle->pathForResource("welcome", "htm", "WebHelp") : std::nullopt;
  // False when there is no bundle or page, or when the opener reports failure.
  return page && appkit::openFile(*page);
}

bool environmentalSettings(MainWindowController& window) {
  PreferencesWindowController dialog;
  if (!dialog.showPreferences()) return false;
  // Applies the stored search preference to the open window at once; after Cancel nothing was
  // stored, so this is skipped.
  window.setSearchMode();
  return true;
}

void about() {
  AboutWindowController box;
  box.showAbout();
}

}  // namespace bookvane
