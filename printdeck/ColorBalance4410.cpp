// The Color Balance window's controls, bars, Default, OK and Cancel.
#include "printdeck/ColorBalance4410.h"

#include <cups/ppd.h>

#include "appkit/Application.h"
#include "core/bundle.h"
#include "core/text.h"

namespace printdeck {
namespace {

// Runs a modal window that edits twelve density levels, three for each of four colours, directly
// in the shared printer state. Start() copies the levels, fills the controls and blocks until OK
// or Cancel stops the modal loop; OK publishes a result, and Cancel writes the copy back. In
// between, an edit in a field or stepper is stored for the selected colour, and targetColorClick()
// then redraws fields, bars and steppers from the stored levels. The nib has to be loaded before
// Start(), which uses the outlets without checking them.
const char* const kRowNames[3] = {"one", "two", "three"};
// The order is that of the levels: 3 * colour + row, with colours as in the target menu. Cyan's
// third row is 3 * 1 + 2 = 5, Cyanhigh.
const char* const kSwatchNames[kColorDensityCount] = {"Blacklow",    "Blackmid",  "Blackhigh",  "Cyanlow",
                                                      "Cyanmid",     "Cyanhigh",  "Magentalow", "Magentamid",
                                                      "Magentahigh", "Yellowlow", "Yellowmid",  "Yellowhigh"};
const ui::Colour kWhite{1, 1, 1, 1, true};

}  // namespace

ColorBalance4410::ColorBalance4410(const std::array<ppd_option_t*, kColorDensityCount>& options)
    : m_options(options) {
  // These strings, and those of the actions below, are the names the nib's connections use, so
  // they have to agree with the nib.
  outlet("window", window);
  outlet("okButton", okButton);
  outlet("closeButton", closeButton);
  outlet("defaultButton", defaultButton);
  outlet("helpButton", helpButton);
  outlet("EnableButton", EnableButton);
  outlet("targetColorButton", targetColorButton);
  outlet("sTextTarget", sTextTarget);
  outlet("sTextOne", sTextOne);
  outlet("sTextTwo", sTextTwo);
  outlet("sTextThree", sTextThree);
  outlet("TextOne", TextOne);
  outlet("TextTwo", TextTwo);
  outlet("TextThree", TextThree);
  outlet("StepperOne", StepperOne);
  outlet("StepperTwo", StepperTwo);
  outlet("StepperThree", StepperThree);
  std::array<appkit::NSBox*, 7>* rows[3] = {&one, &two, &three};
  // Registers one1 to one7, two1 to two7 and three1 to three7; the names count from 1, the arrays
  // from 0.
  for (int r = 0; r < 3; ++r)
    for (int s = 0; s < 7; ++s) outlet(kRowNames[r] + std::to_string(s + 1), (*rows[r])[s]);
  for (int i = 0; i < kColorDensityCount; ++i) outlet(kSwatchNames[i], swatches[i]);
  addAction("okBtnClick:", [this](appkit::NSObject*) { okBtnClick(); });
  addAction("closeBtnClick:", [this](appkit::NSObject*) { closeBtnClick(); });
  addAction("defaultBtnClick:", [this](appkit::NSObject*) { defaultBtnClick(); });
  addAction("HelpBtnClick:", [](appkit::NSObject*) {});
  addAction("EnableBtnClick:", [this](appkit::NSObject*) { EnableBtnClick(); });
  addAction("targetColorClick:", [this](appkit::NSObject*) { targetColorClick(); });
  addAction("TextOneClick:", [this](appkit::NSObject*) { TextOneClick(true); });
  addAction("TextTwoClick:", [this](appkit::NSObject*) { TextTwoClick(true); });
  addAction("TextThreeClick:", [this](appkit::NSObject*) { TextThreeClick(true); });
  addAction("StepperOneClick:", [this](appkit::NSObject*) { StepperOneClick(true); });
  addAction("StepperTwoClick:", [this](appkit::NSObject*) { StepperTwoClick(true); });
  addAction("StepperThreeClick:", [this](appkit::NSObject*) { StepperThreeClick(true); });
}

// The fields and the window hold this object as their delegate, so the links are cut before it
// goes. The outlets are null if the nib was never loaded.
ColorBalance4410::~ColorBalance4410() {
  for (appkit::NSTextField* f : {TextOne, TextTwo, TextThree})
    if (f) f->setDelegate(nullptr);
  if (window) {
    window->setDelegate(nullptr);
    // The qualified name calls the base class's close() directly, bypassing an override.
    window->ui::Window::close();
  }
}

bool ColorBalance4410::load(const core::Bundle& bundle, std::string* error) {
  return appkit::loadNibFromBundle(bundle, "ColorBalance", *this, m_loaded, error) && window;
}

// Becomes the delegate only where the nib named none; windowShouldClose() depends on it.
void ColorBalance4410::nibLoaded(appkit::LoadedObjects& loaded) {
  if (!loaded.windows.empty() && !loaded.windows.front()->delegate())
    loaded.windows.front()->setDelegate(this);
}

void ColorBalance4410::awakeFromNib() {
  closeButton->setRole("cancel");  // Escape
  okButton->setRole("default");    // Return
  for (appkit::NSTextField* f : {TextOne, TextTwo, TextThree}) {
    auto formatter = std::make_unique<CustomTextFieldFormatterPrinter>();
    // Two characters leave room for a sign and one digit, such as -3.
    formatter->setMaximumLength(2);
    formatter->setCBNumber(true);
    f->setFormatter(std::move(formatter));
    f->setDelegate(this);
  }
  window->center();
}

void ColorBalance4410::close() {
  if (window) window->close();
}

// Treats the window's own close control as Cancel. False keeps the window from closing by itself:
// the modal loop ends first, and close() takes the window away later.
bool ColorBalance4410::windowShouldClose(appkit::NSWindow&) {
  closeBtnClick();
  return false;
}

// Returns whatever ColorBlanceRes holds once the modal loop ends. Cancel does not touch it, so the
// caller then gets the value from before this call.
std::optional<std::vector<int>> ColorBalance4410::Start(const core::Bundle& bundle) {
  PrinterSharedState& s = sharedState();
  auto text = [&](const char* key) { return bundle.localized(key); };
  window->setTitle(text("Color Balance"));
  EnableButton->setTitle(text("Adjust Color Balance"));
  okButton->setTitle(text("OK"));
  closeButton->setTitle(text("Cancel"));
  defaultButton->setTitle(text("Default"));
  sTextTarget->setStringValue(text("Target Color"));
  // This is a lookup key, so respelling it changes which entry is looked up.
  sTextOne->setStringValue(text("Hightlights"));
  sTextTwo->setStringValue(text("Midtones"));
  sTextThree->setStringValue(text("Shadows"));
  targetColorButton->removeAllItems();
  // The menu position becomes the colour's index in 3 * colour + row, so this order must match the
  // level and swatch order.
  for (const char* colour : {"Black", "Cyan", "Magenta", "Yellow"})
    targetColorButton->addItemWithTitle(text(colour));
  targetColorButton->selectItemAtIndex(0);
  // Has to be taken before the modal loop, since the controls overwrite the shared levels while
  // the user is still editing.
  m_CBResClose.assign(s.ColorDensitySetting.begin(), s.ColorDensitySetting.end());
  EnableButton->setState(s.CBstate ? 1 : 0);
  targetColorButton->selectItemAtIndex(s.CBtarget);
  // Reads the check box and the selected colour, so both are set before this call.
  EnableBtnClick();
  window->makeKeyAndOrderFront();
  appkit::NSApp().runModalForWindow(window);
  // With the copy empty, a later closeBtnClick() restores nothing.
  m_CBResClose.clear();
  return s.ColorBlanceRes;
}

void ColorBalance4410::okBtnClick() {
  PrinterSharedState& s = sharedState();
  const bool on = EnableButton->state() != 0;
  const int target = targetColorButton->indexOfSelectedItem();
  // Remembered only on OK, so the next Start() opens with the last accepted check box and colour.
  s.CBstate = on;
  s.CBtarget = target;
  s.stateEnableButton = on ? 1 : 0;
  s.statetargetColorButton = target;
  // The edits are already in the shared levels. With the box unticked the result is twelve zeros,
  // but the levels themselves are kept.
  if (on)
    s.ColorBlanceRes = std::vector<int>(s.ColorDensitySetting.begin(), s.ColorDensitySetting.end());
  else
    s.ColorBlanceRes = std::vector<int>(kColorDensityCount, 0);
  appkit::NSApp().stopModal();
}

// Undoes edits and Default alike, since both write the shared levels but leave the copy alone.
void ColorBalance4410::closeBtnClick() {
  PrinterSharedState& s = sharedState();
  for (size_t i = 0; i < m_CBResClose.size() && i < s.ColorDensitySetting.size(); ++i)
    s.ColorDensitySetting[i] = m_CBResClose[i];
  appkit::NSApp().stopModal();
}

// Goes by the PPD's default choice, not by a marked one. The index is the distance from the start
// of the choices array, so a match at choices + 5 gives 5; a null option or an unknown default
// gives 3.
int ColorBalance4410::indexOfMarkedOption(ppd_option_t* option) const {
  ppd_choice_t* choice = option ? ppdFindChoice(option, option->defchoice) : nullptr;
  return choice ? static_cast<int>(choice - option->choices) : 3;
}

void ColorBalance4410::defaultBtnClick() {
  PrinterSharedState& s = sharedState();
  // Relies on m_options having the same order as the levels.
  for (int i = 0; i < kColorDensityCount; ++i) s.ColorDensitySetting[i] = defaultLevel(m_options[i]);
  if (!window) return;  // a restore resets the levels of a window no longer shown
  EnableButton->setState(0);
  targetColorButton->selectItemAtIndex(0);
  EnableBtnClick();
}

// Switches the controls between editing and a neutral display. Unticking changes only what is
// shown: the bars turn white and the fields read 0, while the shared levels stay, so ticking again
// brings them back through targetColorClick().
void ColorBalance4410::EnableBtnClick() {
  const bool on = EnableButton->state() != 0;
  for (appkit::NSTextField* label : {sTextTarget, sTextOne, sTextTwo, sTextThree}) label->setEnabled(on);
  targetColorButton->setEnabled(on);
  if (!on) {
    for (appkit::NSTextField* f : {TextOne, TextTwo, TextThree}) f->setEnabled(false);
    for (appkit::NSStepper* st : {StepperOne, StepperTwo, StepperThree}) st->setEnabled(false);
    for (auto* row : {&one, &two, &three})
      for (appkit::NSBox* b : *row) b->setFillColor(kWhite);
    for (appkit::NSTextField* f : {TextOne, TextTwo, TextThree}) f->setStringValue("0");
    return;
  }
  appkit::NSMenu& menu = targetColorButton->popUpMenu();
  // With automatic enabling on, the menu would decide the items' state itself and override the
  // calls below.
  menu.setAutoenablesItems(false);
  const bool grey = sharedState().CBColorMode == 1;
  // Black is item 0 and the only colour left to choose in this mode, so it is selected before the
  // others are disabled.
  if (grey) targetColorButton->selectItemAtIndex(0);
  for (int i = 1; i < menu.numberOfItems(); ++i) menu.itemAt(i)->setEnabled(!grey);
  for (appkit::NSTextField* f : {TextOne, TextTwo, TextThree}) f->setEnabled(true);
  for (appkit::NSStepper* st : {StepperOne, StepperTwo, StepperThree}) st->setEnabled(true);
  targetColorClick();
}

// Redraws the three rows from the shared levels of the selected colour. With no valid selection
// the fields and bars stay as they are, and the steppers still follow the fields.
void ColorBalance4410::targetColorClick() {
  const int t = targetColorButton->indexOfSelectedItem();
  if (t >= 0 && t <= 3) {
    const auto& levels = sharedState().ColorDensitySetting;
    for (int row = 0; row < 3; ++row) {
      fillcolorbars(3 * t + row);
      field(row)->setStringValue(levelText(levels[3 * t + row]));
    }
  }
  // Comes last because the steppers take their values from the texts just written.
  for (int row = 0; row < 3; ++row) stepper(row)->setIntValue(core::intValue(field(row)->stringValue()));
}

// Draws one level in the row i % 3 with the colour of swatch i: 7 is Magentamid in the second row.
// Level 0 colours segments 4 to 7, level 3 all seven and level -3 only the seventh. An index or
// level out of range leaves the bar unchanged.
void ColorBalance4410::fillcolorbars(int i) {
  if (i < 0 || i >= kColorDensityCount) return;
  const int level = sharedState().ColorDensitySetting[i];
  if (!isLevel(level)) return;
  const std::array<appkit::NSBox*, 7>* rows[3] = {&one, &two, &three};
  const ui::Colour colour = swatches[i]->fillColor();
  // Segments 1 to 3 - L are white, 4 - L to 7 coloured: L + 4 segments show the level.
  for (int segment = 1; segment <= 7; ++segment)
    (*rows[i % 3])[segment - 1]->setFillColor(segment <= 3 - level ? kWhite : colour);
}

appkit::NSTextField* ColorBalance4410::field(int row) const {
  return row == 0 ? TextOne : row == 1 ? TextTwo : TextThree;
}

appkit::NSStepper* ColorBalance4410::stepper(int row) const {
  return row == 0 ? StepperOne : row == 1 ? StepperTwo : StepperThree;
}

// Stores the stepper's value as the level of the selected colour. A caller that redraws by itself
// passes false for sender.
void ColorBalance4410::stepperClick(int row, bool sender) {
  const int t = targetColorButton->indexOfSelectedItem();
  if (t >= 0 && t <= 3) {
    const int level = stepper(row)->intValue();
    sharedState().ColorDensitySetting[3 * t + row] = level;
    field(row)->setStringValue(levelText(level));
  }
  if (sender) targetColorClick();
}

// Copies the typed text into the stepper but stores no level, so a redraw from here shows the
// level stored before. Storing is left to stepperClick().
void ColorBalance4410::rowClick(int row, bool sender) {
  stepper(row)->setIntValue(core::intValue(field(row)->stringValue()));
  if (sender) targetColorClick();
}

void ColorBalance4410::TextOneClick(bool sender) { rowClick(0, sender); }
void ColorBalance4410::TextTwoClick(bool sender) { rowClick(1, sender); }
void ColorBalance4410::TextThreeClick(bool sender) { rowClick(2, sender); }
void ColorBalance4410::StepperOneClick(bool sender) { stepperClick(0, sender); }
void ColorBalance4410::StepperTwoClick(bool sender) { stepperClick(1, sender); }
void ColorBalance4410::StepperThreeClick(bool sender) { stepperClick(2, sender); }

void ColorBalance4410::controlTextDidChange(appkit::NSTextField& f) {
  for (int row = 0; row < 3; ++row) {
    // A lone minus sign is the start of a negative number. Handling it would redraw the field and
    // wipe the sign before the digit is typed.
    if (&f != field(row) || f.stringValue() == "-") continue;
    // The order matters: the text goes to the stepper, the stepper's value to the shared level,
    // and only then is the window redrawn. Typing -2 for Cyan's first row stores -2 at index 3.
    rowClick(row, false);
    stepperClick(row, false);
    targetColorClick();
  }
}

}  // namespace printdeck
