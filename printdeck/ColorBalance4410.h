// The Color Balance window: twelve colour-density levels set by target colour and tone row.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "appkit/Controls.h"
#include "appkit/Nib.h"
#include "appkit/ValueControls.h"
#include "appkit/Window.h"
#include "printdeck/ColorDensity.h"
#include "printdeck/PrinterFormatter.h"

namespace printdeck {

// The controller of the modal Color Balance window; the levels it edits are the plug-in's shared ones.
class ColorBalance4410 : public appkit::NibOwner,
                         public appkit::NSWindowDelegate,
                         public appkit::NSTextFieldDelegate {
 public:
  // The density options of the pane's PPD (for Default), in the order sent.
  explicit ColorBalance4410(const std::array<ppd_option_t*, kColorDensityCount>& options);
  ~ColorBalance4410() override;
  ColorBalance4410(const ColorBalance4410&) = delete;
  ColorBalance4410& operator=(const ColorBalance4410&) = delete;

  // Loads the interface file "ColorBalance" of the bundle with this controller as owner.
  bool load(const core::Bundle& bundle, std::string* error);
  // Runs the window modally; the levels of the last OK (this one's, or an earlier one's), or none.
  std::optional<std::vector<int>> Start(const core::Bundle& bundle);
  // Closes the window.
  void close();

  void okBtnClick();
  void closeBtnClick();
  void defaultBtnClick();
  void EnableBtnClick();
  void targetColorClick();
  // Paints the bar of level i (0 to 11) in its row.
  void fillcolorbars(int i);
  // Row edits; with a sender (a person's action) they end by showing the target again.
  void TextOneClick(bool sender), TextTwoClick(bool sender), TextThreeClick(bool sender);
  void StepperOneClick(bool sender), StepperTwoClick(bool sender), StepperThreeClick(bool sender);
  void controlTextDidChange(appkit::NSTextField& field) override;
  // The close box is Cancel; the window stays until the pane closes it.
  bool windowShouldClose(appkit::NSWindow&) override;
  // The position of the option's default choice; 3 (level 0) when the option or its default is missing.
  int indexOfMarkedOption(ppd_option_t* option) const;

  appkit::NSWindow* window = nullptr;
  appkit::NSButton *okButton = nullptr, *closeButton = nullptr, *defaultButton = nullptr,
                   *helpButton = nullptr, *EnableButton = nullptr;
  appkit::NSPopUpButton* targetColorButton = nullptr;
  appkit::NSTextField *sTextTarget = nullptr, *sTextOne = nullptr, *sTextTwo = nullptr, *sTextThree = nullptr;
  appkit::NSTextField *TextOne = nullptr, *TextTwo = nullptr, *TextThree = nullptr;
  appkit::NSStepper *StepperOne = nullptr, *StepperTwo = nullptr, *StepperThree = nullptr;
  // The seven segments of rows One (Low), Two (Mid) and Three (High).
  std::array<appkit::NSBox*, 7> one{}, two{}, three{};
  // One swatch per level, in the order sent; its fill colour paints that row's bar.
  std::array<appkit::NSBox*, kColorDensityCount> swatches{};

 protected:
  void nibLoaded(appkit::LoadedObjects& loaded) override;
  void awakeFromNib() override;

 private:
  void rowClick(int row, bool sender);
  void stepperClick(int row, bool sender);
  appkit::NSTextField* field(int row) const;
  appkit::NSStepper* stepper(int row) const;

  std::array<ppd_option_t*, kColorDensityCount> m_options;
  appkit::LoadedObjects m_loaded;
  std::vector<int> m_CBResClose;  // the levels as the window opened
};

}  // namespace printdeck
