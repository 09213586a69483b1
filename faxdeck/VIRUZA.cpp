// The fax pane and the plug-in's principal class.
#include "faxdeck/VIRUZA.h"

#include <cups/ppd.h>

#include "appkit/Alert.h"
#include "appkit/Window.h"
#include "appkit/Workspace.h"
#include "core/bundle.h"
#include "faxdeck/DeviceLink.h"
#include "faxdeck/FaxJobOptions.h"
#include "faxdeck/TableView.h"

namespace faxdeck {
namespace {

// The external address-book application the address-book button starts: none.
const char kExtAddressBookPath[] = "";

// A function-local static is constructed at first use, so a factory can be set even during the
// start-up of other globals.
FaxDialogFactory& factory() {
  static FaxDialogFactory f;
  return f;
}

// The position of the option's marked choice, else of its default choice; -1 when neither exists.
int indexOfMarkedOption(ppd_file_t* ppd, ppd_option_t* option, const char* key) {
  ppd_choice_t* choice = ppdFindMarkedChoice(ppd, key);
  if (!choice) choice = ppdFindChoice(option, option->defchoice);
  // The choices lie in one array, so the pointer difference is the position: the third choice
  // gives 2.
  return choice ? static_cast<int>(choice - option->choices) : -1;
}

// Matches by object identity, not by title, so the selection must point into this very list. With
// no selection the popup keeps its current item.
void selectSelection(appkit::NSPopUpButton* popup, const std::optional<PDEChoiceList>& list,
                     PDEChoice* selection) {
  if (!popup || !list || !selection) return;
  for (size_t i = 0; i < list->size(); ++i)
    if ((*list)[i].get() == selection) popup->selectItemAtIndex(static_cast<int>(i));
}

}  // namespace

void setFaxDialogFactory(FaxDialogFactory f) { factory() = std::move(f); }

// Answers null when no factory has been set; shouldPrint() then refuses the job.
std::unique_ptr<FaxDialog> makeFaxDialog(const core::Bundle& bundle) {
  return factory() ? factory()(bundle) : nullptr;
}

VIRUZA::VIRUZA(printing::PDEPluginCallback& callback, std::shared_ptr<core::Bundle> bundle)
    : m_callback(callback), m_bundle(std::move(bundle)) {
  // Chooses how the pane works from here on. If the dialog takes option changes, they are sent to
  // it and the selections are read back from the PPD; if not, the pane keeps the chosen items
  // itself.
  m_useConstraintHandling = callback.respondsToWillChange();
  m_ppd = callback.ppdFile();
  // Without a PPD the three options stay null, and initializeUI() disables the controls that
  // depend on them.
  if (m_ppd) {
    m_coverPageOption = ppdFindOption(m_ppd, "CoverPage");
    m_senderOption = ppdFindOption(m_ppd, "Sender");
    m_senderNameOption = ppdFindOption(m_ppd, "SenderName");
  }
  m_coverPageChoices = ArrayFromPPDOption(m_coverPageOption);
  m_senderChoices = ArrayFromPPDOption(m_senderOption);

  outlet("faxView", faxView);
  outlet("faxBox", faxBox);
  outlet("coverPagePopUp", coverPagePopUp);
  outlet("senderPopUp", senderPopUp);
  outlet("senderNameTextField", senderNameTextField);
  outlet("customerSenderNameTextField", customerSenderNameTextField);
  outlet("companyNameTextField", companyNameTextField);
  outlet("addressBookButton", addressBookButton);
  outlet("defaultButton", defaultButton);
  addAction("changecoverPageOption:", [this](appkit::NSObject*) { changecoverPageOption(); });
  addAction("changesenderOption:", [this](appkit::NSObject*) { changesenderOption(); });
  addAction("changesenderCompanyOption:", [this](appkit::NSObject* sender) {
    if (auto* control = dynamic_cast<appkit::NSControl*>(sender)) write("Company", control->stringValue());
    updateUI();
  });
  addAction("addressBookButtonPhshed:", [](appkit::NSObject*) {
    if (appkit::launchApplication(kExtAddressBookPath)) return;
    // The printing application's texts: inside the print dialog the main bundle is the host's.
    std::shared_ptr<core::Bundle> main = core::Bundle::main();
    appkit::NSAlert alert;
    alert.setMessageText(main ? main->localized("Printer driver is dameged.") : "Printer driver is dameged.");
    alert.setInformativeText(main ? main->localized("Please reinstall printer driver.")
                                  : "Please reinstall printer driver.");
    alert.runModal();
  });
  addAction("defaultButtonPushed:", [](appkit::NSObject*) {});
}

VIRUZA::~VIRUZA() {
  if (m_faxDlg) m_faxDlg->close();
}

std::string VIRUZA::panelName() {
  if (!m_thePDEName) m_thePDEName = m_bundle ? m_bundle->localized("VirUza") : "VirUza";
  return *m_thePDEName;
}

// Loads the interface on first use. The load fills the faxView outlet, so later calls return the
// same view, while a failed load leaves it null and is tried again next time.
appkit::NSView* VIRUZA::panelView() {
  if (!faxView && m_bundle) {
    std::string error;
    if (!appkit::loadNibFromBundle(*m_bundle, "VirUZA", *this, m_loaded, &error)) return nullptr;
  }
  return faxView;
}

// Runs its setup once. The flag is set at the very end, so updateUI() stays idle until the popups
// are filled, and a call that finds no view can be repeated later.
void VIRUZA::initializeUI() {
  if (m_hasInited || !panelView()) return;
  auto name = std::make_unique<CustomTextFieldFormatter>();
  name->setMaximumLength(30);
  name->setNameAlpha(true);
  customerSenderNameTextField->setFormatter(std::move(name));
  auto company = std::make_unique<CustomTextFieldFormatter>();
  company->setMaximumLength(50);
  company->setPhoneNumber(true);
  companyNameTextField->setFormatter(std::move(company));
  // The captions have no outlets and are found by tag: 1 for the cover page, 2 for the sender, 3
  // for the sender's name. A missing tag is skipped.
  auto label = [&](int tag, ppd_option_t* option) {
    if (appkit::NSView* v = faxView->viewWithTag(tag)) v->setStringValue(CreateOptionTitle(option));
  };
  if (m_coverPageOption) {
    label(1, m_coverPageOption);
    InitPopUpFromArray(*coverPagePopUp, *m_coverPageChoices);
  } else {
    coverPagePopUp->setEnabled(false);
  }
  if (m_senderOption) {
    label(2, m_senderOption);
    InitPopUpFromArray(*senderPopUp, *m_senderChoices);
  } else {
    senderPopUp->setEnabled(false);
  }
  if (m_senderNameOption)
    label(3, m_senderNameOption);
  else
    senderNameTextField->setEnabled(false);
  faxBox->setTitle(m_bundle->localized("Cover Page Settings"));
  m_hasInited = true;
}

void VIRUZA::updateUI() {
  if (!m_hasInited) return;
  selectSelection(coverPagePopUp, m_coverPageChoices, m_coverPageSelection);
  selectSelection(senderPopUp, m_senderChoices, m_senderSelection);
}

// Takes the selections from the PPD's marks. A PPD position is used directly as an index into the
// choice list, so the list must hold the option's choices in the PPD's order: position 1 selects
// the second entry. An option with neither a marked nor a default choice ends with no selection.
void VIRUZA::updateMarkedSelections() {
  if (!m_ppd) return;
  if (m_coverPageOption) {
    int i = indexOfMarkedOption(m_ppd, m_coverPageOption, "CoverPage");
    m_coverPageSelection = i < 0 ? nullptr : (*m_coverPageChoices)[static_cast<size_t>(i)].get();
  }
  if (m_senderOption) {
    int i = indexOfMarkedOption(m_ppd, m_senderOption, "Sender");
    m_senderSelection = i < 0 ? nullptr : (*m_senderChoices)[static_cast<size_t>(i)].get();
  }
}

// Does nothing when the dialog does not take option changes.
void VIRUZA::write(const std::string& key, const std::string& value) {
  if (m_useConstraintHandling) m_callback.willChangePPDOptionKeyValue(key, value);
}

// A non-null result is for the caller to store. Null means either that nothing usable is selected
// or that the choice has been sent to the dialog and the selections have already been refreshed.
PDEChoice* VIRUZA::selectionForPopUp(appkit::NSPopUpButton* popup, const std::string& key) {
  appkit::NSMenuItem* item = popup ? popup->selectedItem() : nullptr;
  auto* choice = item ? dynamic_cast<PDEChoice*>(item->representedObject()) : nullptr;
  if (!choice) return nullptr;
  if (!m_useConstraintHandling) return choice;
  // Written before the refresh, so the marks are read after the dialog has handled the change. If
  // another choice ends up marked, updateUI() moves the popup to that one.
  write(key, choice->ppdTitle());
  updateMarkedSelections();
  return nullptr;  // the selection follows the PPD's marked choice
}

// Works by position in the popup: item 0 locks the custom name field, item 1 opens it, and other
// positions leave it as it is. The item is read first, since updateUI() may move the popup
// afterwards.
void VIRUZA::changesenderOption() {
  int index = senderPopUp->indexOfSelectedItem();
  if (index == 0) customerSenderNameTextField->setEnabled(false);
  if (index == 1) customerSenderNameTextField->setEnabled(true);
  if (PDEChoice* c = selectionForPopUp(senderPopUp, "Sender")) m_senderSelection = c;
  updateUI();
}

// Items 0 and 1 enable the sender popup. Item 2 disables it together with the custom name field,
// whatever the sender popup shows.
void VIRUZA::changecoverPageOption() {
  int index = coverPagePopUp->indexOfSelectedItem();
  if (index == 0 || index == 1) senderPopUp->setEnabled(true);
  if (index == 2) {
    senderPopUp->setEnabled(false);
    customerSenderNameTextField->setEnabled(false);
  }
  if (PDEChoice* c = selectionForPopUp(coverPagePopUp, "CoverPage")) m_coverPageSelection = c;
  updateUI();
}

// An open fax dialog is only brought forward. Otherwise the pane is set up, and the two change
// handlers are run as if the user had picked the current items, which also sends these choices to
// a dialog that takes them.
bool VIRUZA::willShow() {
  if (m_faxDlg) {
    m_faxDlg->front();
    return true;
  }
  // Must precede updateUI(), which returns at once before the setup is done.
  initializeUI();
  updateUI();
  changesenderOption();
  // Runs after the sender handler so that the cover page has the last word: with sender item 1 and
  // cover page item 2, the first call enables the custom name field and this one disables it
  // again.
  changecoverPageOption();
  return true;
}

// Refuses to hide the pane while the fax dialog is open and shows that dialog instead.
bool VIRUZA::shouldHide() {
  if (!m_faxDlg) return true;
  m_faxDlg->front();
  return false;
}

bool VIRUZA::saveValues(std::string&) {
  m_callback.printSettings().set(kOurSettingKey, m_ourSettingValue);
  return true;
}

// The marks are read before updateUI() so that the popups show the restored choices. When the
// settings hold no value under the pane's key, "None" takes its place and the restore still
// succeeds.
bool VIRUZA::restoreValues(std::string&) {
  updateMarkedSelections();
  if (!m_callback.printSettings().get(kOurSettingKey, m_ourSettingValue).ok()) m_ourSettingValue = "None";
  updateUI();
  return true;
}

// Runs the fax dialog before the job goes out and lets it print only if that dialog was confirmed.
// The member m_faxDlg is set for the whole run, so a second call meanwhile just brings the dialog
// forward and answers NO.
bool VIRUZA::shouldPrint() {
  if (m_faxDlg) {
    m_faxDlg->front();
    return false;
  }
  const printing::PMPrinter& printer = m_callback.printer();
  // Output that does not go to a printer, such as a file or a preview, proceeds without asking for
  // a fax number.
  if (printing::PMSessionGetDestinationType(m_callback.printSession(), m_callback.printSettings()) !=
      printing::kPMDestinationPrinter)
    return true;
  m_faxDlg = m_bundle ? makeFaxDialog(*m_bundle) : nullptr;
  if (!m_faxDlg) return m_resMyshouldPrint = false;
  bool started = m_faxDlg->bIsVaild("", "", printer);
  if (started) {
    // The values are read while the dialog still exists, since it is closed and destroyed below.
    // The delay stays absent unless the user asked for one, which keeps "no delay" apart from any
    // delay value.
    FaxDialogValues values{m_faxDlg->getPhoneNumber(), std::nullopt, m_faxDlg->getSenderName(),
                           m_faxDlg->getPasswd()};
    if (m_faxDlg->isDelay()) values.delay = m_faxDlg->getDelay();
    writeFaxJobOptions(
        m_callback,
        faxJobOptions(values, customerSenderNameTextField ? customerSenderNameTextField->stringValue() : ""));
  }
  m_faxDlg->close();
  m_faxDlg.reset();
  return m_resMyshouldPrint = started;
}

// Built on the first call and kept, as the options are looked up only in the constructor. An
// option the PPD lacks is not listed.
std::vector<std::string> VIRUZA::supportedPPDOptionKeys() {
  if (!m_supportedOptions) {
    m_supportedOptions.emplace();
    m_supportedOptions->reserve(8);
    if (m_coverPageOption) m_supportedOptions->push_back("CoverPage");
    if (m_senderOption) m_supportedOptions->push_back("Sender");
    if (m_senderNameOption) m_supportedOptions->push_back("SenderName");
  }
  return *m_supportedOptions;
}

// Only records the new selection; the popups show it at the next updateUI(). Keys other than these
// two are ignored.
void VIRUZA::PPDOptionKeyValueDidChange(const std::string& key, const std::string& choice) {
  if (key == "CoverPage" && m_coverPageChoices)
    m_coverPageSelection = FindChoiceForString(choice, *m_coverPageChoices);
  if (key == "Sender" && m_senderChoices) m_senderSelection = FindChoiceForString(choice, *m_senderChoices);
}

bool QVFaxPDEPlugIn::initWithBundle(std::shared_ptr<core::Bundle> bundle) {
  m_pluginBundle = std::move(bundle);
  if (m_pluginBundle) setBPath(m_pluginBundle->bundlePath());
  useFaxdeckVariants();
  // Held by the plug-in object, so the "TableView" name stays registered while the object lives.
  m_tableViewClass = registerTableViewClass();
  return true;
}

// Any type other than the general one gets an empty list. Each call makes a new pane, which shares
// the plug-in's bundle.
std::vector<std::unique_ptr<printing::PDEPanel>> QVFaxPDEPlugIn::PDEPanelsForType(
    const std::string& type, printing::PDEPluginCallback& callback) {
  std::vector<std::unique_ptr<printing::PDEPanel>> panes;
  if (type == printing::kGeneralPageSetupDialogTypeIDStr)
    panes.push_back(std::make_unique<VIRUZA>(callback, m_pluginBundle));
  return panes;
}

}  // namespace faxdeck
