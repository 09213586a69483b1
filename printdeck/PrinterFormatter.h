// printdeck's text-field formatter (a byte limit and one character mode) and its option titles.
#pragma once

#include <optional>
#include <string>

#include "appkit/Formatter.h"

typedef struct ppd_option_s ppd_option_t;

namespace printdeck {

// The formatter of printdeck's fields: a limit in UTF-8 bytes and one mode (digits, colour-balance
// number, name characters); when several are on, the first of those three decides.
class CustomTextFieldFormatterPrinter : public appkit::NSFormatter {
 public:
  void setMaximumLength(int length) { maxLength = length; }
  int maximumLength() const { return maxLength; }
  void setNumberOnly(bool on) { bNumOnly = on; }
  bool bNumberOnly() const { return bNumOnly; }
  void setCBNumber(bool on) { bCBNum = on; }
  bool bCBNumber() const { return bCBNum; }
  void setNameAlpha(bool on) { bAlphaOnly = on; }

  // The field's text is its own object value.
  std::optional<std::string> stringForObjectValue(const core::Value& v) const override;
  bool getObjectValue(core::Value* out, const std::string& s, std::string* error) const override;
  // The check of each edit; it never rewrites the text or the selection.
  bool isPartialStringValid(std::string* partial, appkit::Range* proposedSelection,
                            const std::string& original, appkit::Range originalSelection,
                            std::string* error) const override;

 private:
  int maxLength = 2147483647;
  bool bNumOnly = false, bCBNum = false, bAlphaOnly = false;
};

// Whether every character is a name character: a UTF-16 unit up to 126 or from 160 to 254.
bool isNameText(const std::string& text);

// The label of a PPD option: its translated text and ":", or "Option not found." for none.
std::string CreateOptionTitle(ppd_option_t* option);

}  // namespace printdeck
