// The secure-print dialog: its checks at OK, the confirmed setup, Default and the job-name mode.
#include "printdeck/JobTypeSetup.h"

#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "core/bundle.h"
#include "printdeck/JobTypeState.h"
#include "printdeck/PrinterFormatter.h"

namespace printdeck {

// Runs the secure-print dialog as a modal window and turns its fields into the shared job-type
// state. The constructor binds the outlet and action names, so it comes before load, which
// connects the controls. Start then fills the fields and blocks in the modal loop until a button
// handler calls stopModal, with m_isOK telling how it ended. The shared state changes at an OK
// that passes its checks; Cancel leaves the last confirmed setup as it was.
JobTypeSetup::JobTypeSetup() {
  outlet("window", window);
  outlet("pJobNameButton", pJobNameButton);
  outlet("closeButton", closeButton);
  outlet("okButton", okButton);
  outlet("defaultButton", defaultButton);
  outlet("helpButton", helpButton);
  outlet("TextJobName", TextJobName);
  outlet("TextUserIDBox", TextUserIDBox);
  outlet("TextPasscodeBox", TextPasscodeBox);
  outlet("TextJobNameBox", TextJobNameBox);
  outlet("sTextUserID", sTextUserID);
  outlet("sTextPass", sTextPass);
  outlet("sTextJobName", sTextJobName);
  outlet("sTextNewJobName", sTextNewJobName);
  addAction("okBtnClick:", [this](appkit::NSObject*) { okBtnClick(); });
  addAction("closeBtnClick:", [this](appkit::NSObject*) { closeBtnClick(); });
  addAction("defaultBtnClick:", [this](appkit::NSObject*) { defaultBtnClick(); });
  addAction("JobNameBtnClick:", [this](appkit::NSObject*) { JobNameBtnClick(); });
  addAction("HelpBtnClick:", [](appkit::NSObject*) {});
}

JobTypeSetup::~JobTypeSetup() {
  if (window) {
    // The delegate goes first, so closing the window cannot call back into an object that is being
    // destroyed.
    window->setDelegate(nullptr);
    window->ui::Window::close();
  }
}

bool JobTypeSetup::load(const core::Bundle& bundle, std::string* error) {
  // Only the address is kept, so the bundle must outlive this controller. It is set before loading
  // because awakeFromNib takes its titles from it.
  m_pluginBundle = &bundle;
  return appkit::loadNibFromBundle(bundle, "JobTypeSetup", *this, m_loaded, error) && window;
}

void JobTypeSetup::nibLoaded(appkit::LoadedObjects& loaded) {
  // A delegate already set in the interface file is kept; otherwise this controller becomes it, so
  // that the close box reaches windowShouldClose.
  if (!loaded.windows.empty() && !loaded.windows.front()->delegate())
    loaded.windows.front()->setDelegate(this);
}

void JobTypeSetup::awakeFromNib() {
  closeButton->setRole("cancel");  // Escape
  okButton->setRole("default");    // Return
  // Switches on exactly one of the two modes: digits, or name characters.
  auto formatter = [](int max, bool digits) {
    auto f = std::make_unique<CustomTextFieldFormatterPrinter>();
    f->setMaximumLength(max);
    f->setNumberOnly(digits);
    f->setNameAlpha(!digits);
    return f;
  };
  // The limits of 8 and 12 match isValidUserID and isValidPasscode, but typing is checked more
  // loosely: a character such as 200 passes as a name character here and is refused at OK.
  TextUserIDBox->setFormatter(formatter(8, false));
  TextPasscodeBox->setFormatter(formatter(12, true));
  TextJobNameBox->setFormatter(formatter(12, false));
  auto text = [&](const char* key) {
    return m_pluginBundle ? m_pluginBundle->localized(key) : std::string(key);
  };
  closeButton->setTitle(text("Cancel"));
  defaultButton->setTitle(text("Default"));
  okButton->setTitle(text("OK"));
  window->center();
}

void JobTypeSetup::close() {
  if (window) window->close();
}

bool JobTypeSetup::windowShouldClose(appkit::NSWindow&) {
  // Ends the modal loop as a Cancel; returning false keeps the window from closing itself, since
  // the pane closes it after Start returns.
  closeBtnClick();
  return false;
}

void JobTypeSetup::enableJobName(bool on) {
  TextJobNameBox->setEnabled(on);
  TextJobName->setEnabled(on);
}

bool JobTypeSetup::Start(const core::Bundle& bundle, const std::string&) {
  JobTypeState& s = jobTypeState();
  m_pluginBundle = &bundle;
  auto text = [&](const char* key) { return bundle.localized(key); };
  window->setTitle(text("Secure Print"));
  closeButton->setTitle(text("Cancel"));
  okButton->setTitle(text("OK"));
  defaultButton->setTitle(text("Default"));
  pJobNameButton->removeAllItems();
  pJobNameButton->addItemWithTitle(text("Use Existing Name"));
  pJobNameButton->addItemWithTitle(text("Enter Name Mode"));
  pJobNameButton->selectItemAtIndex(0);
  sTextUserID->setStringValue(text("User ID"));
  sTextPass->setStringValue(text("Secure Print Passcode"));
  sTextJobName->setStringValue(text("Job Name"));
  sTextNewJobName->setStringValue(text("New Job Name"));
  JobTypeSetupView = dynamic_cast<appkit::NSView*>(&window->contentView());
  // Element 0 is the job-name mode, so the user ID and passcode are elements 1 and 2.
  if (s.response && s.response->size() >= 3) {
    TextUserIDBox->setStringValue((*s.response)[1].stringValue());
    TextPasscodeBox->setStringValue((*s.response)[2].stringValue());
  }
  // The mode is used directly as the pop-up index, so the two items must be added first and in
  // this order.
  pJobNameButton->selectItemAtIndex(s.jobnameMode);
  enableJobName(s.jobnameMode != 0);
  if (s.docName) TextJobNameBox->setStringValue(*s.docName);
  // Cleared before the loop starts, so only an OK in this run can make Start return true.
  m_isOK = false;
  window->makeKeyAndOrderFront();
  appkit::NSApp().runModalForWindow(window);
  return m_isOK;
}

void JobTypeSetup::alert(const char* message, const char* informative) {
  appkit::NSAlert a;
  a.setMessageText(m_pluginBundle ? m_pluginBundle->localized(message) : message);
  a.setInformativeText(m_pluginBundle ? m_pluginBundle->localized(informative) : informative);
  a.addButtonWithTitle(m_pluginBundle ? m_pluginBundle->localized("OK") : "OK");
  a.runModal();
}

// Both checks come before any change to the shared state. A failed one shows its alert and returns
// without stopModal, so the dialog stays open and the earlier setup survives.
void JobTypeSetup::okBtnClick() {
  const std::string userID = TextUserIDBox->stringValue(), passcode = TextPasscodeBox->stringValue();
  if (!isValidUserID(userID))
    return alert("Invalid value in User ID.", "Specify within a range of 1 to 8 alphanumeric characters.");
  // ASCII digits only: the formatter lets any script's digits through while typing.
  if (!isValidPasscode(passcode))
    return alert("Invalid value in Secure Print Passcode.",
                 "Specify within a range of 1 to 12 alphanumeric characters.");
  JobTypeState& s = jobTypeState();
  s.response.emplace();
  s.docName.reset();
  s.jobnameMode = pJobNameButton->indexOfSelectedItem();
  s.response->push_back(core::Value(s.jobnameMode));
  // Kept in mode 0 too, so the next Start can show the name again.
  s.docName = TextJobNameBox->stringValue();
  s.response->push_back(core::Value(userID));
  s.response->push_back(core::Value(passcode));
  // The name shifts the title by one: mode 1 gives five elements with the name at index 3, mode 0
  // gives four with the title there. Readers must test element 0 before using element 3.
  if (s.jobnameMode != 0) s.response->push_back(core::Value(*s.docName));
  s.response->push_back(core::Value(pJobNameButton->titleOfSelectedItem()));
  m_isOK = true;
  appkit::NSApp().stopModal();
}

void JobTypeSetup::closeBtnClick() {
  appkit::NSApp().stopModal();
  // Start reads the flag after this handler has returned, so setting it after stopModal is early
  // enough.
  m_isOK = false;
}

// Changes the controls alone; the shared state waits for OK. The emptied user ID and passcode fail
// the checks there, so both must be typed again.
void JobTypeSetup::defaultBtnClick() {
  pJobNameButton->selectItemAtIndex(1);
  enableJobName(true);
  TextUserIDBox->setStringValue("");
  TextPasscodeBox->setStringValue("");
  TextJobNameBox->setStringValue("");
}

void JobTypeSetup::JobNameBtnClick() {
  window->makeFirstResponder(nullptr);  // ends any editing
  enableJobName(pJobNameButton->indexOfSelectedItem() != 0);
}

}  // namespace printdeck
