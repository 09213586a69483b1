// The custom resolution rules: limits per source, key filtering, corrections and OK.
#include "halvor7twn/CustomResolution.h"

#include <algorithm>
#include <cstdlib>

namespace halvor7twn {

// Holds the number rules for three resolution fields, without touching a window. KeyAllowed is
// asked before a key goes in, AfterKey judges the resulting text, and OnLeave and OnOK force a
// value into the range. The limits are taken at construction, so a change of source needs a new
// object.
ResolutionRange ResolutionRangeOf(int scanSource) {
  return scanSource == 1 ? ResolutionRange{75, 600, 9, 6} : ResolutionRange{75, 4800, 12, 9};
}

CustomResolutionFields::CustomResolutionFields(int scanSource, std::array<int, 3> values, int chosen)
    : m_range(ResolutionRangeOf(scanSource)),
      m_values(values),
      m_chosen(chosen >= 0 && chosen <= 2 ? chosen : 0) {}

std::string CustomResolutionFields::RangeText(const std::string& dpi) const {
  return std::to_string(m_range.minimum) + " " + dpi + " - " + std::to_string(m_range.maximum) + " " + dpi;
}

bool CustomResolutionFields::KeyAllowed(unsigned char key, const std::string& text, bool selection) const {
  const bool digit = key >= '0' && key <= '9';
  const bool editing = key == 1 || key == 4 || key == 8 || key == 9 || (key >= 28 && key <= 31) || key == 127;
  if (!digit && !editing) return false;
  // Four digits are enough for 4800; a feeder value such as 6000 passes here and is cut by
  // AfterKey.
  return !(digit && !selection && text.size() >= 4);
}

int CustomResolutionFields::Clamp(long v) const {
  return static_cast<int>(std::clamp<long>(v, m_range.minimum, m_range.maximum));
}

CustomResolutionFields::Edited CustomResolutionFields::AfterKey(const std::string& text) const {
  const long n = std::atol(text.c_str());
  if (n > m_range.maximum) return {std::to_string(m_range.maximum), true, true};
  // A low number is not corrected yet, because typing 300 passes through 3 and 30; only OK is
  // disabled.
  return {text, false, n >= m_range.minimum};
}

std::string CustomResolutionFields::OnLeave(const std::string& text) const {
  return std::to_string(Clamp(std::atol(text.c_str())));
}

std::array<int, 3> CustomResolutionFields::OnOK(const std::array<std::string, 3>& texts) const {
  std::array<int, 3> out{};
  for (int i = 0; i < 3; ++i) out[i] = Clamp(std::atol(texts[i].c_str()));
  return out;
}

}  // namespace halvor7twn
