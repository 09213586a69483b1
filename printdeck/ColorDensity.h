// The colour-density options and the state printdeck keeps once per loaded plug-in.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

typedef struct ppd_option_s ppd_option_t;

namespace printdeck {

inline constexpr int kColorDensityCount = 12;

// The twelve keywords in the order they are sent: Black Low, Mid, High, then Cyan, Magenta, Yellow.
extern const std::array<const char*, kColorDensityCount> kColorDensityKeywords;
// The print-settings key of each level, in the same order ("BlackLowSettings", ...).
extern const std::array<const char*, kColorDensityCount> kColorDensitySettingKeys;

// What the colour-balance window and the panes share for the life of the plug-in.
struct PrinterSharedState {
  // ColorDensity<Colour><Level>Setting, in the order sent; each -3 to 3.
  std::array<int, kColorDensityCount> ColorDensitySetting{};
  // The levels of the last OK, in the order sent; none before the first OK.
  std::optional<std::vector<int>> ColorBlanceRes;
  bool CBstate = false;  // "Adjust Color Balance" at the last OK
  int CBtarget = 0;      // target colour at the last OK: 0 Black, 1 Cyan, 2 Magenta, 3 Yellow
  int stateEnableButton = 0, statetargetColorButton = 0;  // the same two, kept in print settings
  int CBColorMode = 0;                                    // 0 colour output, 1 grey
};

// The one copy of the plug-in's shared state.
PrinterSharedState& sharedState();

// The choice text of a level: "-3" to "3", no plus sign.
std::string levelText(int level);
// Whether a level is one the options have.
inline bool isLevel(int level) { return level >= -3 && level <= 3; }
// The level a density option's default choice stands for: position 0 to 6 is level 3 to -3; a
// missing option or a default beyond position 6 gives 0.
int defaultLevel(ppd_option_t* option);

}  // namespace printdeck
