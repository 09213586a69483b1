// The custom resolution dialog's rules: the source's limits, the fields' keys and corrections, OK.
#pragma once

#include <array>
#include <string>

namespace halvor7twn {

// The resolution limits of a scan source: glass 75..4800 (9 fixed, 12 items), feeder 75..600 (6, 9).
struct ResolutionRange {
  int minimum, maximum, itemCount, fixedCount;
};
ResolutionRange ResolutionRangeOf(int scanSource);

// The three custom resolutions being edited, with the limits taken when the dialog is made.
class CustomResolutionFields {
 public:
  CustomResolutionFields(int scanSource, std::array<int, 3> values, int chosen);
  // "75 dpi - 4800 dpi" (the localized unit given).
  std::string RangeText(const std::string& dpi = "dpi") const;
  // Whether a key goes into a field: digits and the editing keys; a fifth digit only over a selection.
  bool KeyAllowed(unsigned char key, const std::string& text, bool selection) const;
  // After a key: the field's text (the maximum, selected, when above it) and whether OK is enabled.
  struct Edited {
    std::string text;
    bool selectAll, okEnabled;
  };
  Edited AfterKey(const std::string& text) const;
  // The text a field gets when the focus leaves it (the value within the limits).
  std::string OnLeave(const std::string& text) const;
  // OK: each field's value within the limits (an empty field is the minimum).
  std::array<int, 3> OnOK(const std::array<std::string, 3>& texts) const;
  // The resolution item index of the chosen custom value: the fixed count + the choice.
  int ResolutionIndex() const { return m_range.fixedCount + m_chosen; }
  int Chosen() const { return m_chosen; }
  void Choose(int radio) { m_chosen = radio >= 0 && radio <= 2 ? radio : m_chosen; }
  const std::array<int, 3>& Values() const { return m_values; }

 private:
  int Clamp(long v) const;
  ResolutionRange m_range;
  std::array<int, 3> m_values;
  int m_chosen;
};

}  // namespace halvor7twn
