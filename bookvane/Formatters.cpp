// The input formatters of the editing dialogs.
#include "Formatters.h"

#include "OutlineView.h"

#include <memory>

#include "Cells.h"
#include "TableView.h"
#include "appkit/Nib.h"
#include "core/format.h"
#include "core/text.h"

namespace bookvane {

namespace {

// Checks and converts the text of dialog fields while the user types. The partial-string methods
// accept or refuse an edit, getObjectValue stores the text unchanged, and stringForObjectValue
// makes the text to show. Range limits are not enforced here but left to the dialogs.
// registerBookvaneClasses ties these classes, the table and outline views and the cells to the
// names interface files use, so it has to run before such a file is loaded.
bool allDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::optional<std::string> Formatter::stringForObjectValue(const core::Value& v) const {
  if (const std::string* s = v.string()) return *s;
  return {};
}

bool Formatter::getObjectValue(core::Value* out, const std::string& s, std::string*) const {
  *out = core::Value(s);
  return true;
}

bool Formatter::isPartialStringValid(const std::string& partial, std::string*, std::string*) const {
  // A paste that passes the limit is refused whole, never cut.
  return !(m_maxStringLength > 0 && partial.size() > static_cast<size_t>(m_maxStringLength));
}

// Takes text or a number: "7" and 7 both give "007", and 1234 stays "1234" because the width is
// only a minimum. Other values give no text.
std::optional<std::string> NumberFormatter::stringForObjectValue(const core::Value& v) const {
  int64_t n;
  if (const std::string* s = v.string())
    n = core::intValue(*s);
  else if (v.isNumber())
    n = v.intValue();
  else
    return {};
  return core::format("%03d", {n});
}

bool NumberFormatter::getObjectValue(core::Value* out, const std::string& s, std::string*) const {
  *out = core::Value(s);
  return true;
}

bool NumberFormatter::isPartialStringValid(const std::string& partial, std::string*, std::string*) const {
  // Empty text must pass, or the user could not clear the field.
  if (partial.empty()) return true;
  if (!allDigits(partial)) return false;
  // The range itself is tested on OK; while typing only more than three digits are refused.
  return m_maxValue == 0 || core::intValue(partial) <= 999;
}

bool PortFormatter::isPartialStringValid(std::string* partial, appkit::Range* proposedSelection,
                                         const std::string&, appkit::Range originalSelection,
                                         std::string*) const {
  // The inserted text lies between the old and the new cursor position: typing 8 after "80" gives
  // 2 and 3, so only "8" is tested. Characters already in the field are not checked again.
  size_t from = originalSelection.location, to = proposedSelection->location;
  if (to <= from || to > partial->size()) return true;  // a deletion inserts nothing
  return allDigits(std::string_view(*partial).substr(from, to - from));
}

void registerBookvaneClasses() {
  appkit::registerClass("TableView", [] { return std::make_unique<TableView>(); });
  appkit::registerClass("OutlineView", [] { return std::make_unique<OutlineView>(); });
  appkit::registerClass("ImageAndTextCell", [] { return std::make_unique<ImageAndTextCell>(); });
  appkit::registerClass("TextFieldCell", [] { return std::make_unique<TextFieldCell>(); });
  appkit::registerClass("Formatter", [] { return std::make_unique<Formatter>(); });
  appkit::registerClass("NumberFormatter", [] { return std::make_unique<NumberFormatter>(); });
  appkit::registerClass("PortFormatter", [] { return std::make_unique<PortFormatter>(); });
}

// The limit counts bytes, not characters: with 4, "abcd" fits, but three two-byte letters do not.
std::unique_ptr<Formatter> lengthLimitFormatter(int32_t bytes) {
  auto f = std::make_unique<Formatter>();
  f->setMaxStringLength(bytes);
  return f;
}

}  // namespace bookvane
