// The input formatters of the editing dialogs: a byte-length limit, ID numbers and port numbers.
#pragma once

#include <cstdint>
#include <memory>

#include "appkit/Formatter.h"

namespace bookvane {

// Limits a field's text to a number of UTF-8 bytes (0 or less: no limit).
class Formatter : public appkit::NSFormatter {
 public:
  void setMaxStringLength(int32_t n) { m_maxStringLength = n; }
  int32_t maxStringLength() const { return m_maxStringLength; }
  std::optional<std::string> stringForObjectValue(const core::Value& v) const override;
  bool getObjectValue(core::Value* out, const std::string& s, std::string* error) const override;
  std::optional<std::string> attributedStringForObjectValue(const core::Value&) const override { return {}; }
  bool isPartialStringValid(const std::string& partial, std::string* newString,
                            std::string* error) const override;

 private:
  int32_t m_maxStringLength = 0;
};

// A Formatter that limits a field to that many UTF-8 bytes.
std::unique_ptr<Formatter> lengthLimitFormatter(int32_t bytes);

// The ID fields: digits only while typing, shown with at least three digits.
class NumberFormatter : public appkit::NSNumberFormatter {
 public:
  // The range the dialog tests on OK.
  void setValueRangeAsMin(int32_t min, int32_t max) {
    m_minValue = min;
    m_maxValue = max;
  }
  int32_t minValue() const { return m_minValue; }
  int32_t maxValue() const { return m_maxValue; }
  std::optional<std::string> stringForObjectValue(const core::Value& v) const override;
  bool getObjectValue(core::Value* out, const std::string& s, std::string* error) const override;
  std::optional<std::string> attributedStringForObjectValue(const core::Value&) const override { return {}; }
  bool isPartialStringValid(const std::string& partial, std::string* newString,
                            std::string* error) const override;

 private:
  int32_t m_minValue = 0, m_maxValue = 0;
};

// The port field: an edit may insert decimal digits only.
class PortFormatter : public appkit::NSNumberFormatter {
 public:
  using appkit::NSNumberFormatter::isPartialStringValid;
  bool isPartialStringValid(std::string* partial, appkit::Range* proposedSelection,
                            const std::string& original, appkit::Range originalSelection,
                            std::string* error) const override;
};

// Registers Bookvane's view and formatter classes for the interface files.
void registerBookvaneClasses();

}  // namespace bookvane
