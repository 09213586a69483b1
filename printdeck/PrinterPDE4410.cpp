// The Image Options pane: its controls, their rules, the summary and the colour-balance levels.
#include "printdeck/PrinterPDE4410.h"

#include <cups/ppd.h>

#include "appkit/Window.h"
#include "core/bundle.h"
#include "printdeck/ColorBalance4410.h"
#include "printdeck/PrinterFormatter.h"

namespace printdeck {
namespace {

// Runs an image-settings pane in the print dialog. The constructor looks up the PPD options,
// panelView loads the nib on demand and initializeUI fills the controls once. A pop-up's handler
// passes the chosen keyword through selectionForPopUp to the host callback, reads back what the
// PPD has marked, and lets updateUI show it. If the host takes no such changes, the choice is only
// kept in the pane's selection members. sharedState() carries the colour mode and the density
// levels between the pane and the colour-balance window. The controls are null until the nib is
// loaded, so handlers that use them directly first check PDEView.
PDEChoice* choiceOf(appkit::NSPopUpButton* popup) {
  appkit::NSMenuItem* item = popup ? popup->selectedItem() : nullptr;
  return item ? dynamic_cast<PDEChoice*>(item->representedObject()) : nullptr;
}

void showSelection(appkit::NSPopUpButton* popup, const std::optional<PDEChoiceList>& list,
                   PDEChoice* selection) {
  // The search below compares pointers, so the selection must come from this very list. A null or
  // unfound selection leaves the pop-up as it stands.
  if (!popup || !list || !selection) return;
  for (size_t i = 0; i < list->size(); ++i)
    if ((*list)[i].get() == selection) return popup->selectItemAtIndex(static_cast<int>(i));
}

// querydef: the position of the option's default choice, -1 when it has none.
int querydef(ppd_option_t* option) {
  // The position is the distance from the start of the option's choices array: a default that is
  // the third choice gives 2. A missing option gives -1, like a default keyword that matches no
  // choice.
  ppd_choice_t* choice = option ? ppdFindChoice(option, option->defchoice) : nullptr;
  return choice ? static_cast<int>(choice - option->choices) : -1;
}

}  // namespace

// With nothing selected the result is empty and matches no keyword, so a test such as == "RGB"
// takes its "other" branch.
std::string selectedKeyword(appkit::NSPopUpButton* popup) {
  PDEChoice* c = choiceOf(popup);
  return c ? c->ppdTitle() : std::string();
}

// The option pointers point into the callback's PPD, so they are valid only while that PPD stays
// open. Controls do not exist yet here; only their names are registered.
PrinterPDE4410::PrinterPDE4410(printing::PDEPluginCallback& callback, std::shared_ptr<core::Bundle> bundle)
    : m_pdePluginCallbackObject(callback), m_pluginBundle(std::move(bundle)) {
  PrinterSharedState& s = sharedState();
  // Only these two shared fields start afresh with a new pane; density levels already in
  // ColorBlanceRes stay.
  s.stateEnableButton = 0;
  s.statetargetColorButton = 0;
  // This flag decides between the two modes of the pane: with it, changes go to the host and the
  // selections follow the PPD; without it, nothing is sent.
  m_useConstraintHandling = callback.respondsToWillChange();
  m_QuilletRefppd = callback.ppdFile();
  // Yields null both for a missing PPD and for a missing option, so later code needs just one null
  // test per option.
  auto find = [this](const char* key) {
    return m_QuilletRefppd ? ppdFindOption(m_QuilletRefppd, key) : nullptr;
  };
  m_outputcolorOption = find("ColorModel");
  m_outputcolorChoices = faxdeck::ArrayFromPPDOption(m_outputcolorOption);
  m_imagequalityOption = find("DrvResolution");
  m_imagequalityChoices = faxdeck::ArrayFromPPDOption(m_imagequalityOption);
  m_imagetypeOption = find("ImageType");
  m_imagetypeChoices = faxdeck::ArrayFromPPDOption(m_imagetypeOption);
  m_imageadjustOption = find("ImageAdjustmentMode");
  m_imageadjustChoices = faxdeck::ArrayFromPPDOption(m_imageadjustOption);
  m_screenOption = find("Screen");
  m_screenChoices = faxdeck::ArrayFromPPDOption(m_screenOption);
  m_tonersaveOption = find("TonerMode");
  m_tonersaveChoices = faxdeck::ArrayFromPPDOption(m_tonersaveOption);
  // Brightness gets no choice list because a slider shows it; the option itself is used for the
  // list of supported keys.
  m_brightnessOption = find("Brightness");
  m_GrayGuaranteeOption = find("GrayGuarantee");
  m_GrayGuaranteeChoices = faxdeck::ArrayFromPPDOption(m_GrayGuaranteeOption);
  for (int i = 0; i < kColorDensityCount; ++i) m_densityOptions[i] = find(kColorDensityKeywords[i]);

  // Outlets and actions are registered by name before panelView loads the nib with this object as
  // owner, so the names must match those in the nib.
  outlet("PDEView", PDEView);
  outlet("defaultButton", defaultButton);
  outlet("colorBalanceButton", colorBalanceButton);
  outlet("GrayGuaranteeButton", GrayGuaranteeButton);
  outlet("outputcolorButton", outputcolorButton);
  outlet("imagequalityButton", imagequalityButton);
  outlet("imagetypeButton", imagetypeButton);
  outlet("imageadjustButton", imageadjustButton);
  outlet("TonerSaveButton", TonerSaveButton);
  outlet("screenButton", screenButton);
  outlet("brightnessSlider", brightnessSlider);
  outlet("colorModeText", colorModeText);
  // The colour pop-up is wired to colorModeBtnPushed, which calls changeoutputcolorOption itself
  // and then applies the rules that depend on colour.
  addAction("colorModeBtnPushed:", [this](appkit::NSObject*) { colorModeBtnPushed(); });
  addAction("changeimagequalityOption:", [this](appkit::NSObject*) { changeimagequalityOption(); });
  addAction("changeimagetypeOption:", [this](appkit::NSObject*) { changeimagetypeOption(); });
  addAction("changeimageadjustOption:", [this](appkit::NSObject*) { changeimageadjustOption(); });
  addAction("changescreenOption:", [this](appkit::NSObject*) { changescreenOption(); });
  addAction("changetonersaveOption:", [this](appkit::NSObject*) { changetonersaveOption(); });
  addAction("changeGrayGuaranteeOption:", [this](appkit::NSObject*) { changeGrayGuaranteeOption(); });
  addAction("defaultButtonPushed:", [this](appkit::NSObject*) { defaultButtonPushed(); });
  addAction("colorBalanceButtonPushed:", [this](appkit::NSObject*) { colorBalanceButtonPushed(); });
}

// Defined here, where ColorBalance4410 is a complete type: the header only declares it, and the
// unique_ptr member needs the full type to delete it.
PrinterPDE4410::~PrinterPDE4410() = default;

std::string PrinterPDE4410::panelName() {
  // The name is localized on the first call and then kept; without a bundle the English text is
  // used.
  if (!m_thePDEName)
    m_thePDEName = m_pluginBundle ? m_pluginBundle->localized("Image Options") : "Image Options";
  return *m_thePDEName;
}

appkit::NSView* PrinterPDE4410::panelView() {
  // The nib is loaded only while PDEView is null, so repeated calls return the same view. Without
  // a bundle the result is null.
  if (!PDEView && m_pluginBundle) {
    std::string error;
    if (!appkit::loadNibFromBundle(*m_pluginBundle, "PDEView", *this, m_loaded, &error)) return nullptr;
    ui::Rect r = PDEView->frame();
    // The size from the nib is remembered so that showAdvanced can return to it.
    m_basicWidth = r.width;
    m_basicHeight = r.height;
  }
  return PDEView;
}

// The argument is ignored: both modes get the nib's size, and the view keeps its position.
void PrinterPDE4410::showAdvanced(bool) {
  if (!PDEView) return;
  ui::Rect r = PDEView->frame();
  PDEView->setFrame({r.x, r.y, m_basicWidth, m_basicHeight});
}

void PrinterPDE4410::initializeUI() {
  // Calling panelView here makes sure the outlets are connected before they are used. If it fails,
  // m_hasInited stays false and a later call tries again.
  if (m_hasInited || !panelView()) return;
  auto label = [&](int tag, ppd_option_t* option) {
    if (appkit::NSView* v = PDEView->viewWithTag(tag)) v->setStringValue(CreateOptionTitle(option));
  };
  auto fill = [&](int tag, ppd_option_t* option, const std::optional<PDEChoiceList>& choices,
                  appkit::NSPopUpButton* popup) {
    // A pop-up whose option is absent from the PPD is disabled and gets no items.
    if (!option) return popup->setEnabled(false);
    label(tag, option);
    faxdeck::InitPopUpFromArray(*popup, *choices);
  };
  fill(1, m_outputcolorOption, m_outputcolorChoices, outputcolorButton);
  fill(2, m_imagequalityOption, m_imagequalityChoices, imagequalityButton);
  fill(3, m_imagetypeOption, m_imagetypeChoices, imagetypeButton);
  fill(5, m_imageadjustOption, m_imageadjustChoices, imageadjustButton);
  fill(4, m_screenOption, m_screenChoices, screenButton);
  fill(7, m_tonersaveOption, m_tonersaveChoices, TonerSaveButton);
  // The toner items are enabled one by one by the image-type rule.
  TonerSaveButton->popUpMenu().setAutoenablesItems(false);
  if (m_GrayGuaranteeOption) {
    GrayGuaranteeButton->setTitle(CreateOptionTitle(m_GrayGuaranteeOption));
    // The box starts from the member, which is 1 until restored settings replace it.
    GrayGuaranteeButton->setState(m_GrayGuaranteeValue);
  } else {
    GrayGuaranteeButton->setEnabled(false);
  }
  auto text = [&](const char* key) {
    return m_pluginBundle ? m_pluginBundle->localized(key) : std::string(key);
  };
  colorBalanceButton->setTitle(text("Color Balance..."));
  defaultButton->setTitle(text("Default"));
  const std::pair<int, const char*> labels[] = {
      {1, "Output Color:"},      {2, "Image Quality:"},     {3, "Image Types:"}, {4, "Screen:"},
      {5, "Image adjust mode:"}, {7, "Toner Saving Mode:"}, {10, "Brightness:"}};
  for (const auto& [tag, key] : labels)
    if (appkit::NSView* v = PDEView->viewWithTag(tag)) v->setStringValue(text(key));
  GrayGuaranteeButton->setTitle(text("GrayGuarantee"));
  m_hasInited = true;
}

void PrinterPDE4410::updateUI() {
  // Handlers may call this before initializeUI has run; the pop-ups have no items to select then.
  if (!m_hasInited) return;
  showSelection(outputcolorButton, m_outputcolorChoices, m_outputcolorSelection);
  showSelection(imagequalityButton, m_imagequalityChoices, m_imagequalitySelection);
  showSelection(imagetypeButton, m_imagetypeChoices, m_imagetypeSelection);
  showSelection(screenButton, m_screenChoices, m_screenSelection);
  showSelection(TonerSaveButton, m_tonersaveChoices, m_tonersaveSelection);
  showSelection(imageadjustButton, m_imageadjustChoices, m_imageadjustSelection);
}

// Prefers the choice marked in the PPD and falls back to the option's default; -1 means neither
// was found. The option must not be null. For example, a marked second choice gives 1, whatever
// the default is.
int PrinterPDE4410::indexOfMarkedOption(ppd_option_t* option, const char* key) const {
  ppd_choice_t* choice = m_QuilletRefppd ? ppdFindMarkedChoice(m_QuilletRefppd, key) : nullptr;
  if (!choice) choice = ppdFindChoice(option, option->defchoice);
  return choice ? static_cast<int>(choice - option->choices) : -1;
}

void PrinterPDE4410::updateMarkedSelections() {
  auto read = [&](ppd_option_t* option, const char* key, const std::optional<PDEChoiceList>& list,
                  PDEChoice*& selection) {
    // An absent option leaves its selection untouched, which is null from the start.
    if (!option) return;
    int i = indexOfMarkedOption(option, key);
    // The position found in the PPD is used in the pane's own list, so it is checked against that
    // list's size; -1 becomes a null selection.
    selection =
        i >= 0 && i < static_cast<int>(list->size()) ? (*list)[static_cast<size_t>(i)].get() : nullptr;
  };
  read(m_outputcolorOption, "ColorModel", m_outputcolorChoices, m_outputcolorSelection);
  read(m_imagequalityOption, "DrvResolution", m_imagequalityChoices, m_imagequalitySelection);
  read(m_imageadjustOption, "ImageAdjustmentMode", m_imageadjustChoices, m_imageadjustSelection);
  read(m_screenOption, "Screen", m_screenChoices, m_screenSelection);
  read(m_imagetypeOption, "ImageType", m_imagetypeChoices, m_imagetypeSelection);
  read(m_tonersaveOption, "TonerMode", m_tonersaveChoices, m_tonersaveSelection);
}

// A non-null result tells the caller to store the choice itself. Null means that nothing was
// selected, or that the host was told and the selections have already been refreshed, so the
// caller must not overwrite them.
PDEChoice* PrinterPDE4410::selectionForPopUp(appkit::NSPopUpButton* popup, const std::string& key) {
  PDEChoice* choice = choiceOf(popup);
  if (!choice) return nullptr;
  if (!m_useConstraintHandling) return choice;
  m_pdePluginCallbackObject.willChangePPDOptionKeyValue(key, choice->ppdTitle());
  // The selections are re-read together, not just the one for this key, because the host may
  // change other options to satisfy the PPD's constraints.
  updateMarkedSelections();
  return nullptr;  // the selection follows the PPD's marked choice
}

void PrinterPDE4410::changeoutputcolorOption() {
  if (PDEChoice* c = selectionForPopUp(outputcolorButton, "ColorModel")) m_outputcolorSelection = c;
  // With constraint handling this can move the pop-up away from what the user picked, to the
  // choice the PPD has marked.
  updateUI();
}

void PrinterPDE4410::changeimagequalityOption() {
  if (PDEChoice* c = selectionForPopUp(imagequalityButton, "DrvResolution")) m_imagequalitySelection = c;
  updateUI();
}

void PrinterPDE4410::changeimageadjustOption() {
  if (PDEChoice* c = selectionForPopUp(imageadjustButton, "ImageAdjustmentMode")) m_imageadjustSelection = c;
  updateUI();
}

void PrinterPDE4410::changescreenOption() {
  if (PDEChoice* c = selectionForPopUp(screenButton, "Screen")) m_screenSelection = c;
  updateUI();
}

// Both keywords are read from the pop-ups and sent before the single updateUI. An updateUI between
// them would put the toner pop-up back to its previous selection, and the item just picked by the
// image-type rule would be lost.
void PrinterPDE4410::writeImageTypeAndToner() {
  if (PDEChoice* c = selectionForPopUp(imagetypeButton, "ImageType")) m_imagetypeSelection = c;
  if (PDEChoice* c = selectionForPopUp(TonerSaveButton, "TonerMode")) m_tonersaveSelection = c;
  updateUI();
}

void PrinterPDE4410::colorModeBtnPushed() {
  if (!PDEView) return;
  // Read before changeoutputcolorOption, whose updateUI may select another item; the rest of the
  // method follows the user's pick.
  const bool colour = selectedKeyword(outputcolorButton) == "RGB";
  // 0 stands for "RGB" and 1 for any other keyword, the same coding that colorBalanceButtonPushed
  // uses.
  sharedState().CBColorMode = colour ? 0 : 1;
  changeoutputcolorOption();
  if (colour) {
    appkit::setTextColor(*colorModeText, appkit::controlTextColor());
    GrayGuaranteeButton->setEnabled(true);
    // Sends the box's present state, so a state set just before by defaultButtonPushed reaches the
    // PPD through this call.
    changeGrayGuaranteeOption();
  } else {
    appkit::setTextColor(*colorModeText, appkit::disabledControlTextColor());
    GrayGuaranteeButton->setState(0);
    GrayGuaranteeButton->setEnabled(false);
    // Sent only to a PPD that has the option: a fixed keyword is no free text for the host.
    if (m_useConstraintHandling && m_imagetypeOption)
      m_pdePluginCallbackObject.willChangePPDOptionKeyValue("ImageType", "Off");
  }
}

void PrinterPDE4410::changeimagetypeOption() {
  if (!PDEView) return;
  appkit::NSMenu& toner = TonerSaveButton->popUpMenu();
  const bool normal = selectedKeyword(imagetypeButton) == "Normal";
  // A toner pop-up without a fourth item is left as it is.
  if (normal || toner.numberOfItems() > 3) {
    // "Normal" enables the first three toner items; any other image type disables them and selects
    // the fourth, at index 3. The bound on numberOfItems matters for "Normal" with a short menu:
    // with two items only 0 and 1 are touched.
    for (int i = 0; i < 3 && i < toner.numberOfItems(); ++i) toner.itemAt(i)->setEnabled(normal);
    if (!normal) TonerSaveButton->selectItemAtIndex(3);
  }
  // Selecting an item from code does not send it, so the type and the toner choice that follows
  // from it are sent here.
  writeImageTypeAndToner();
}

void PrinterPDE4410::changetonersaveOption() {
  if (!PDEView) return;
  // The grey box is available only with toner keyword "0" and colour "RGB" together; otherwise it
  // is disabled and cleared. The pop-ups are read before writeImageTypeAndToner can move them.
  if (selectedKeyword(TonerSaveButton) == "0" && selectedKeyword(outputcolorButton) == "RGB") {
    GrayGuaranteeButton->setEnabled(true);
  } else {
    GrayGuaranteeButton->setEnabled(false);
    GrayGuaranteeButton->setState(0);
  }
  writeImageTypeAndToner();
}

void PrinterPDE4410::changeGrayGuaranteeOption() {
  if (m_useConstraintHandling && m_GrayGuaranteeOption && GrayGuaranteeButton)
    m_pdePluginCallbackObject.willChangePPDOptionKeyValue("GrayGuarantee",
                                                          GrayGuaranteeButton->state() ? "True" : "False");
  updateUI();
}

void PrinterPDE4410::defaultButtonPushed() {
  if (!PDEView) return;
  // Each pop-up is set and handed to its handler before the next one is touched. updateUI
  // reselects every pop-up from the stored selections, so setting them all first would lose the
  // later ones. Image quality, image type, adjust mode and brightness are not set to their
  // defaults here.
  outputcolorButton->selectItemAtIndex(querydef(m_outputcolorOption));
  changeoutputcolorOption();
  screenButton->selectItemAtIndex(querydef(m_screenOption));
  changescreenOption();
  TonerSaveButton->selectItemAtIndex(querydef(m_tonersaveOption));
  changetonersaveOption();
  // The first choice counts as checked: a default at position 0 gives 1, while position 1, or -1
  // for no default, gives 0. This comes after changetonersaveOption because that call may clear
  // the box.
  GrayGuaranteeButton->setState(querydef(m_GrayGuaranteeOption) == 0 ? 1 : 0);
  updateUI();
  // Runs last so that the grey box just set is sent for "RGB", or cleared and disabled for another
  // colour mode.
  colorModeBtnPushed();
}

void PrinterPDE4410::colorBalanceButtonPushed() {
  PrinterSharedState& s = sharedState();
  s.CBColorMode = selectedKeyword(outputcolorButton) == "RGB" ? 0 : 1;
  // The previous window's controller is released first, so after a failed load the pane holds none
  // and the shared levels stay as they were.
  m_aColorBalance.reset();
  if (!m_pluginBundle) return;
  // The window gets this pane's own density options, hence the options of the same PPD.
  auto controller = std::make_unique<ColorBalance4410>(m_densityOptions);
  std::string error;
  if (!controller->load(*m_pluginBundle, &error)) return;
  m_aColorBalance = std::move(controller);
  // The answer replaces the shared one even when it is empty; then earlier levels are dropped and
  // nothing is sent below. The controller is kept after close, because restoreValues resets it to
  // its defaults.
  s.ColorBlanceRes = m_aColorBalance->Start(*m_pluginBundle);
  m_aColorBalance->close();
  if (s.ColorBlanceRes) changeColorBlanceOption();
}

void PrinterPDE4410::changeColorBlanceOption() {
  const std::optional<std::vector<int>>& res = sharedState().ColorBlanceRes;
  // Levels are matched to keywords by position, so an answer shorter than kColorDensityCount is
  // not sent at all, not even in part.
  if (m_useConstraintHandling && res && res->size() >= kColorDensityCount)
    for (int i = 0; i < kColorDensityCount; ++i)
      m_pdePluginCallbackObject.willChangePPDOptionKeyValue(kColorDensityKeywords[i], levelText((*res)[i]));
  updateUI();
}

bool PrinterPDE4410::willShow() {
  // The order matters: the pop-ups need their items before updateUI can select one, and
  // changetonersaveOption reads the selected items to set the grey box. It also sends the image
  // type and toner choice each time the pane is shown.
  initializeUI();
  updateUI();
  changetonersaveOption();
  return true;
}

bool PrinterPDE4410::shouldPrint() {
  // The density levels are sent once more just before printing, but only when the job goes to a
  // printer and an answer from the colour-balance window exists. The result is true either way, so
  // this pane never holds back a job.
  if (printing::PMSessionGetDestinationType(m_pdePluginCallbackObject.printSession(),
                                            m_pdePluginCallbackObject.printSettings()) ==
          printing::kPMDestinationPrinter &&
      sharedState().ColorBlanceRes)
    changeColorBlanceOption();
  return true;
}

std::vector<std::pair<std::string, std::string>> PrinterPDE4410::summaryInfo() {
  std::vector<std::pair<std::string, std::string>> out;
  auto line = [&](ppd_option_t* option, PDEChoice* selection) {
    // Needs both the option and a selection, so a selection not yet read from the PPD gives no
    // line.
    if (option && selection) out.emplace_back(CreateOptionTitle(option), selection->userTitle());
  };
  line(m_outputcolorOption, m_outputcolorSelection);
  line(m_imagetypeOption, m_imagetypeSelection);
  line(m_imageadjustOption, m_imageadjustSelection);
  line(m_tonersaveOption, m_tonersaveSelection);
  line(m_screenOption, m_screenSelection);
  // A GrayGuarantee without both choices has no line (there is no choice to name).
  if (m_GrayGuaranteeOption && m_GrayGuaranteeChoices && m_GrayGuaranteeChoices->size() >= 2) {
    // Choice 0 names the checked state and choice 1 the unchecked one, the same order
    // defaultButtonPushed assumes.
    bool checked = GrayGuaranteeButton && GrayGuaranteeButton->state();
    out.emplace_back(CreateOptionTitle(m_GrayGuaranteeOption),
                     (*m_GrayGuaranteeChoices)[checked ? 0 : 1]->userTitle());
  }
  return out;
}

std::vector<std::string> PrinterPDE4410::supportedPPDOptionKeys() {
  // Built once and then returned as a copy; the options are looked up only in the constructor, so
  // the list cannot go stale.
  if (!m_supportedOptions) {
    m_supportedOptions.emplace();
    auto add = [&](ppd_option_t* option, const char* key) {
      // A key is reported only if this PPD has the option, so the list differs between printers.
      if (option) m_supportedOptions->push_back(key);
    };
    add(m_outputcolorOption, "ColorModel");
    add(m_imagequalityOption, "DrvResolution");
    add(m_imagetypeOption, "ImageType");
    add(m_imageadjustOption, "ImageAdjustmentMode");
    add(m_screenOption, "Screen");
    add(m_brightnessOption, "Brightness");
    for (int i = 0; i < kColorDensityCount; ++i) add(m_densityOptions[i], kColorDensityKeywords[i]);
    add(m_tonersaveOption, "TonerMode");
    add(m_GrayGuaranteeOption, "GrayGuarantee");
  }
  return *m_supportedOptions;
}

}  // namespace printdeck
