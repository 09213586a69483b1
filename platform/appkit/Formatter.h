// Formatters: the object value of a field's text and the check of each edit while typing.
#pragma once

#include <optional>
#include <string>

#include "appkit/Object.h"
#include "core/value.h"

namespace appkit {

// A selection in a text, in UTF-8 bytes.
struct Range {
  size_t location = 0;
  size_t length = 0;
  bool operator==(const Range&) const = default;
};

// Turns object values into texts and back, and checks edits while the user types.
class NSFormatter : public NSObject {
 public:
  // The text shown for an object value; none when the formatter cannot show it.
  virtual std::optional<std::string> stringForObjectValue(const core::Value& v) const = 0;
  // The object value of a text; false (with a description) when the text has none.
  virtual bool getObjectValue(core::Value* out, const std::string& s, std::string* error) const = 0;
  // Styled text for the value; none: the cell draws plain text.
  virtual std::optional<std::string> attributedStringForObjectValue(const core::Value&) const { return {}; }
  // Whether a field may take the edited text; a formatter may give a replacement instead.
  virtual bool isPartialStringValid(const std::string& partial, std::string* newString,
                                    std::string* error) const;
  // The form that sees the selections: the default hands the edited text to the form above.
  virtual bool isPartialStringValid(std::string* partial, Range* proposedSelection,
                                    const std::string& original, Range originalSelection,
                                    std::string* error) const;
};

// The platform's number formatter: integers with a pattern ("#0": no grouping; "#,##0": grouped).
class NSNumberFormatter : public NSFormatter {
 public:
  const std::string& format() const { return m_format; }
  void setFormat(std::string f) { m_format = std::move(f); }
  std::optional<std::string> stringForObjectValue(const core::Value& v) const override;
  bool getObjectValue(core::Value* out, const std::string& s, std::string* error) const override;

 private:
  std::string m_format = "#0";
};

}  // namespace appkit
