// The colour-density keywords, level texts and the plug-in's shared state.
#include "printdeck/ColorDensity.h"

#include <cups/ppd.h>

namespace printdeck {

// Names the twelve density levels and turns them into text or reads them from a PPD default. The
// two tables and the shared settings array use one order, so index i must mean the same colour and
// tone in all three; index 4 is Cyan Mid everywhere.
const std::array<const char*, kColorDensityCount> kColorDensityKeywords = {
    "ZRColorDensityBlackLow",   "ZRColorDensityBlackMid",   "ZRColorDensityBlackHigh",
    "ZRColorDensityCyanLow",    "ZRColorDensityCyanMid",    "ZRColorDensityCyanHigh",
    "ZRColorDensityMagentaLow", "ZRColorDensityMagentaMid", "ZRColorDensityMagentaHigh",
    "ZRColorDensityYellowLow",  "ZRColorDensityYellowMid",  "ZRColorDensityYellowHigh"};

const std::array<const char*, kColorDensityCount> kColorDensitySettingKeys = {
    "BlackLowSettings",    "BlackMidSettings",  "BlackHighSettings",  "CyanLowSettings",
    "CyanMidSettings",     "CyanHighSettings",  "MagentaLowSettings", "MagentaMidSettings",
    "MagentaHighSettings", "YellowLowSettings", "YellowMidSettings",  "YellowHighSettings"};

PrinterSharedState& sharedState() {
  // Built on the first call and alive until the plug-in goes; every caller gets a reference to the
  // same object.
  static PrinterSharedState state;
  return state;
}

std::string levelText(int level) { return std::to_string(level); }

int defaultLevel(ppd_option_t* option) {
  ppd_choice_t* choice = option ? ppdFindChoice(option, option->defchoice) : nullptr;
  // A missing choice counts as position 3, which the next line turns into level 0; a default that
  // is the second choice has position 1 and gives level 2.
  int position = choice ? static_cast<int>(choice - option->choices) : 3;
  return position >= 0 && position <= 6 ? 3 - position : 0;
}

}  // namespace printdeck
