// The Job Type pane: the job-type pop-up, Setup and Default, Print, and its print settings.
#include "printdeck/PrinterJobPDE4410.h"

#include <cups/ppd.h>

#include "core/bundle.h"
#include "core/text.h"
#include "printdeck/JobTypeSetup.h"
#include "printdeck/PrinterFormatter.h"

namespace printdeck {
namespace {

// Runs the Job Type pane and keeps the pop-up, the shared job-type state, the host's PPD options
// and the print settings in step. The constructor looks up the options and binds names; panelView
// loads the interface on demand and initializeUI fills it. Choices reach the host through send,
// mostly by way of the change methods. Setup runs the modal JobTypeSetup dialog and sends what it
// confirmed, shouldPrint sends it again before printing, and saveValues and restoreValues carry
// the settings between sessions.
int querydef(ppd_option_t* option) {
  ppd_choice_t* choice = option ? ppdFindChoice(option, option->defchoice) : nullptr;
  // The choice's offset in the option's own array; -1 tells a missing default from position 0.
  return choice ? static_cast<int>(choice - option->choices) : -1;
}

// Element i of the confirmed setup as text.
std::string element(const core::Array& response, size_t i) {
  return i < response.size() ? response[i].stringValue() : std::string();
}

}  // namespace

PrinterJobPDE4410::PrinterJobPDE4410(printing::PDEPluginCallback& callback,
                                     std::shared_ptr<core::Bundle> bundle)
    : m_JobTypePDEPluginCallbackObject(callback), m_pluginBundle(std::move(bundle)) {
  // When the host does not take change notices this is false, and send does nothing.
  m_useConstraintHandling = callback.respondsToWillChange();
  m_QuilletRefppd = callback.ppdFile();
  auto find = [this](const char* key) {
    // Without a PPD every option stays null, which the later code tests before use.
    return m_QuilletRefppd ? ppdFindOption(m_QuilletRefppd, key) : nullptr;
  };
  m_jobtypeOption = find("JobType");
  m_jobtypeChoices = faxdeck::ArrayFromPPDOption(m_jobtypeOption);
  m_jobnameOption = find("JobNameMode");
  m_jobnameChoices = faxdeck::ArrayFromPPDOption(m_jobnameOption);
  m_jobidOption = find("UserID");
  m_secureprintOption = find("SecurePrintPasscode");
  m_newjobOption = find("NewJob");
  JobTypeState& s = jobTypeState();
  // willShow sets firstRun, so only panes made before the first showing reset these values; a
  // later pane keeps the mode the user confirmed.
  if (s.firstRun == 0) {
    s.jobnameDefault = querydef(m_jobnameOption);
    s.jobnameMode = 1;
  }
  outlet("JobTypeView", JobTypeView);
  outlet("defaultButton", defaultButton);
  outlet("setupButton", setupButton);
  outlet("jobtypeButton", jobtypeButton);
  addAction("jobtypeButtonPushed:", [this](appkit::NSObject*) { jobtypeButtonPushed(); });
  addAction("setupButtonPushed:", [this](appkit::NSObject*) { setupButtonPushed(); });
  addAction("defaultButtonPushed:", [this](appkit::NSObject*) { defaultButtonPushed(); });
  addAction("changejobnameModeOption:", [](appkit::NSObject*) {});
}

PrinterJobPDE4410::~PrinterJobPDE4410() = default;

std::string PrinterJobPDE4410::panelName() {
  // Looked up once; later calls return the stored name.
  if (!m_thePDEName)
    m_thePDEName = m_pluginBundle ? m_pluginBundle->localized("Job Type_Title") : "Job Type_Title";
  return *m_thePDEName;
}

appkit::NSView* PrinterJobPDE4410::panelView() {
  // The interface is loaded on the first call that has a bundle; later calls return the same view.
  if (!JobTypeView && m_pluginBundle) {
    std::string error;
    if (!appkit::loadNibFromBundle(*m_pluginBundle, "JobTypeMain", *this, m_loaded, &error)) return nullptr;
    m_basicWidth = JobTypeView->frame().width;
    m_basicHeight = JobTypeView->frame().height;
  }
  return JobTypeView;
}

void PrinterJobPDE4410::initializeUI() {
  // The controls exist only once panelView has loaded them. m_hasInited is set at the very end, so
  // after a failed load the next call tries again.
  if (m_hasInited || !panelView()) return;
  auto text = [&](const char* key) {
    return m_pluginBundle ? m_pluginBundle->localized(key) : std::string(key);
  };
  if (appkit::NSView* v = JobTypeView->viewWithTag(1)) v->setStringValue(text("Job Type"));
  if (appkit::NSView* v = JobTypeView->viewWithTag(2)) v->setTitle(text("Setup..."));
  if (appkit::NSView* v = JobTypeView->viewWithTag(3)) v->setTitle(text("Default"));
  jobtypeButton->removeAllItems();
  // The order matters: index 0 is taken as normal and index 1 as secure throughout the pane and in
  // the stored settings.
  jobtypeButton->addItemWithTitle(text("Normal Print"));
  jobtypeButton->addItemWithTitle(text("Secure Print"));
  jobtypeButton->selectItemAtIndex(jobTypeState().secureIndex);
  m_hasInited = true;
}

bool PrinterJobPDE4410::willShow() {
  initializeUI();
  if (!JobTypeView) return true;
  JobTypeState& s = jobTypeState();
  // The shared state outlives a pane, so from the second showing on the pop-up follows the index
  // kept there.
  if (s.firstRun) jobtypeButton->selectItemAtIndex(s.secureIndex);
  // Setup has a use only for a secure job, so it is off at index 0.
  setupButton->setEnabled(jobtypeButton->indexOfSelectedItem() != 0);
  s.firstRun = 1;
  return true;
}

std::vector<std::string> PrinterJobPDE4410::supportedPPDOptionKeys() {
  // The optional tells a list not yet built from an empty one; only options the PPD has are
  // listed.
  if (!m_supportedOptions) {
    m_supportedOptions.emplace();
    if (m_jobtypeOption) m_supportedOptions->push_back("JobType");
    if (m_jobidOption) m_supportedOptions->push_back("UserID");
    if (m_jobnameOption) m_supportedOptions->push_back("JobNameMode");
    if (m_secureprintOption) m_supportedOptions->push_back("SecurePrintPasscode");
    if (m_newjobOption) m_supportedOptions->push_back("NewJob");
  }
  return *m_supportedOptions;
}

std::vector<std::pair<std::string, std::string>> PrinterJobPDE4410::summaryInfo() {
  std::string key = m_pluginBundle ? m_pluginBundle->localized("Job Type", "msg") : "Job Type";
  // Before the interface is loaded there is no pop-up, and the summary value is empty.
  return {{key, jobtypeButton ? jobtypeButton->titleOfSelectedItem() : std::string()}};
}

void PrinterJobPDE4410::send(const char* key, const std::string& value) {
  if (m_useConstraintHandling) m_JobTypePDEPluginCallbackObject.willChangePPDOptionKeyValue(key, value);
}

void PrinterJobPDE4410::changejobtypeModeOption() {
  // Without a pop-up the index is -1 and neither value is sent.
  const int index = jobtypeButton ? jobtypeButton->indexOfSelectedItem() : -1;
  if (index == 0) send("JobType", "Normal");
  if (index == 1) send("JobType", "Secure");
}

void PrinterJobPDE4410::changejobUserIDOption(const std::string& text) {
  // Recorded even when send does nothing, so the shared state holds the last text in either case.
  jobTypeState().gUserID = text;
  send("UserID", text);
}

void PrinterJobPDE4410::changejobPasscodeOption(const std::string& text) {
  jobTypeState().gPasscode = text;
  send("SecurePrintPasscode", text);
}

void PrinterJobPDE4410::changejobnameOption(const std::string& text) {
  jobTypeState().gJobName = text;
  send("NewJob", text);
}

void PrinterJobPDE4410::jobtypeButtonPushed() {
  JobTypeState& s = jobTypeState();
  s.secureIndex = jobtypeButton->indexOfSelectedItem();
  if (s.secureIndex == 0) {
    setupButton->setEnabled(false);
    s.jobtypeMode = 0;
    changejobtypeModeOption();
  } else {
    setupButton->setEnabled(true);
    // Set before the dialog opens: setupButtonPushed blocks until it ends, and a cancelled first
    // setup puts the mode back to 0, which a later assignment here would undo. The job type is not
    // sent here but after the dialog.
    s.jobtypeMode = 1;
    setupButtonPushed();  // the secure-print dialog opens at once
  }
}

void PrinterJobPDE4410::setupButtonPushed() {
  JobTypeState& s = jobTypeState();
  m_Docname = printing::PMPrintSettingsGetJobName(m_JobTypePDEPluginCallbackObject.printSession());
  // Destroys the dialog of an earlier Setup, and with it closes its window, before a new one is
  // made.
  m_aJobTypeSetup.reset();
  if (!m_pluginBundle) return;
  auto setup = std::make_unique<JobTypeSetup>();
  std::string error;
  if (!setup->load(*m_pluginBundle, &error)) return;
  m_aJobTypeSetup = std::move(setup);
  // Blocks until the dialog ends; true means this run ended with OK.
  m_isNeedUpdate = m_aJobTypeSetup->Start(*m_pluginBundle, m_Docname);
  // The dialog does not close its own window at OK or Cancel, so it is done here. The controller
  // itself stays until the next Setup or the end of the pane.
  m_aJobTypeSetup->close();
  // A response may come from an earlier OK. If this run was cancelled, that setup stays valid and
  // nothing is sent.
  if (s.response) {
    if (!m_isNeedUpdate) return;
    changejobtypeModeOption();
    changejobUserIDOption(element(*s.response, 1));
    changejobPasscodeOption(element(*s.response, 2));
    // Element 3 is the new job name only when the mode is not 0; in mode 0 it is the mode's title,
    // which must not be sent as a name.
    if ((*s.response)[0].intValue() != 0) changejobnameOption(element(*s.response, 3));
    return;
  }
  // Cancelling the first setup returns the pane to a normal job.
  jobtypeButton->selectItemAtIndex(0);
  s.secureIndex = 0;
  s.jobtypeMode = 0;
  setupButton->setEnabled(false);
  // Reads the pop-up, so it sends "Normal" only because index 0 was selected above.
  changejobtypeModeOption();
}

// Returns the job type to normal but keeps the confirmed setup, so the next Setup dialog still
// shows its user ID.
void PrinterJobPDE4410::defaultButtonPushed() {
  jobtypeButton->selectItemAtIndex(0);
  jobTypeState().secureIndex = 0;
  changejobtypeModeOption();
  setupButton->setEnabled(false);
}

bool PrinterJobPDE4410::shouldPrint() {
  JobTypeState& s = jobTypeState();
  // With a confirmed setup, the job type still follows the pop-up while the other values come from
  // the response.
  if (s.response) {
    changejobtypeModeOption();
    changejobUserIDOption(element(*s.response, 1));
    changejobPasscodeOption(element(*s.response, 2));
    if ((*s.response)[0].intValue() != 0) changejobnameOption(element(*s.response, 3));
  } else {
    // No setup was confirmed, so the job goes out as normal even if the pop-up said secure. The
    // value is sent directly because changejobtypeModeOption would send nothing without a pop-up.
    if (jobtypeButton) jobtypeButton->selectItemAtIndex(0);
    send("JobType", "Normal");
  }
  return true;
}

void PrinterJobPDE4410::updateMarkedSelections() {
  if (!m_jobtypeOption) return;
  ppd_choice_t* choice = ppdFindMarkedChoice(m_QuilletRefppd, "JobType");
  // The user's marked choice comes first; the PPD's default stands in when none is marked.
  if (!choice) choice = ppdFindChoice(m_jobtypeOption, m_jobtypeOption->defchoice);
  int index = choice ? static_cast<int>(choice - m_jobtypeOption->choices) : -1;
  // Catches both -1, when no choice was found, and a position beyond the list built in the
  // constructor.
  if (index < 0 || index >= static_cast<int>(m_jobtypeChoices->size())) {
    m_jobtypeSelection = nullptr;
    return;
  }
  // Points into m_jobtypeChoices without owning the entry, so that list must live as long as the
  // selection is used.
  m_jobtypeSelection = (*m_jobtypeChoices)[static_cast<size_t>(index)].get();
  jobTypeState().jobtypeMode = index;
}

bool PrinterJobPDE4410::restoreValues(std::string&) {
  initializeUI();  // the pop-up has its items before a stored index selects one
  // The PPD marks come first and the print settings second, so where both set the job-type mode
  // the stored setting wins.
  if (m_useConstraintHandling) updateMarkedSelections();
  getNonPPDSettingsFromPrintSettings();
  return true;
}

bool PrinterJobPDE4410::saveValues(std::string&) {
  writeNonPPDSettingsToPrintSettings();
  return true;
}

void PrinterJobPDE4410::writeNonPPDSettingsToPrintSettings() {
  // Before the interface is loaded there is no index to store, and the settings are left
  // untouched.
  if (!jobtypeButton) return;
  printing::PMPrintSettings& settings = m_JobTypePDEPluginCallbackObject.printSettings();
  printing::PMPrintSettingsSetValue(settings, "jobtypeSettings",
                                    std::to_string(jobtypeButton->indexOfSelectedItem()));
  // A passcode an older version kept goes with the first save: it never stays in the settings.
  settings.remove("jobtypePasscode");
  const JobTypeState& s = jobTypeState();
  // Without a confirmed setup only the job type's index is saved.
  if (!s.response) return;
  printing::PMPrintSettingsSetValue(settings, "jobtypeUserID", element(*s.response, 1));
  // Mode 0 has the title at index 3, so nothing is saved as a name then.
  if ((*s.response)[0].intValue() != 0)
    printing::PMPrintSettingsSetValue(settings, "jobtypeDocName", element(*s.response, 3));
}

void PrinterJobPDE4410::getNonPPDSettingsFromPrintSettings() {
  if (!jobtypeButton) return;
  const printing::PMPrintSettings& settings = m_JobTypePDEPluginCallbackObject.printSettings();
  JobTypeState& s = jobTypeState();
  std::string value;
  // Stored values take the checks a typed one does; one that fails is not sent.
  if (printing::PMPrintSettingsGetValue(settings, "jobtypeUserID", value).ok() && isValidUserID(value))
    changejobUserIDOption(value);
  if (printing::PMPrintSettingsGetValue(settings, "jobtypePasscode", value).ok() && s.response &&
      (*s.response)[0].intValue() != 0 && isValidPasscode(value))
    changejobPasscodeOption(value);
  // The 12 bytes match the limit of the dialog's name field. An empty name passes both tests and
  // is sent as it is.
  if (printing::PMPrintSettingsGetValue(settings, "jobtypeDocName", value).ok() && value.size() <= 12 &&
      isNameText(value))
    changejobnameOption(value);
  if (printing::PMPrintSettingsGetValue(settings, "jobtypeSettings", value).ok())
    jobtypeButton->selectItemAtIndex(core::intValue(value));
  else
    jobtypeButton->selectItemAtIndex(0);
  // Read back from the pop-up rather than taken from the stored number, so the state matches what
  // is shown.
  s.secureIndex = jobtypeButton->indexOfSelectedItem();
  if (s.secureIndex == 0) {
    setupButton->setEnabled(false);
    s.jobtypeMode = 0;
  } else {
    setupButton->setEnabled(true);
    s.jobtypeMode = 1;
  }
  // Comes last because it sends whatever the pop-up shows: a stored "1" ends as "Secure", a
  // missing value as "Normal".
  changejobtypeModeOption();
}

}  // namespace printdeck
