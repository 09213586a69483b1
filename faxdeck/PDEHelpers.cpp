// The print-dialog helpers over CUPS's PPD records, ICU's character classes and the system log.
#include "faxdeck/PDEHelpers.h"

#include <cups/ppd.h>
#include <syslog.h>
#include <unicode/uchar.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "appkit/SystemVersion.h"
#include "core/text.h"

namespace faxdeck {
namespace {

// Serves the print panes with PPD choices for pop-ups, the recorded bundle path, system-version
// answers, trace lines and a text-field formatter. PDEChoice objects point into the PPD's own
// arrays: ArrayFromPPDOption makes them, InitPopUpFromArray attaches them to menu items and
// FindChoiceForString picks one. The formatter checks text at each edit in isPartialStringValid
// and as a whole in getObjectValue; both use this character set for fax numbers. The bundle path
// is read and written under a lock.
const char kFaxCharacters[] = "0123456789*#:-";

std::mutex g_bPathLock;
std::string g_BPath;

// A PPD text as UTF-8; bytes that are not valid UTF-8 read as the empty text.
std::string utf8Text(const char* text) {
  return text && core::isValidUtf8(text) ? std::string(text) : std::string();
}

bool allOf(const std::string& text, const char* allowed) {
  // strchr also finds the terminator of the allowed set, so a NUL byte in the text needs its own
  // test. An empty text passes.
  for (char c : text)
    if (c == '\0' || !std::strchr(allowed, c)) return false;
  return true;
}

// Every character of any script's decimal-digit class (Unicode Nd).
bool allDecimalDigits(const std::string& text) {
  // Turns false at the first character of another class and stays so; an empty text passes. An
  // Arabic-Indic digit is accepted, "½" is not.
  bool ok = true;
  core::forEachCodePoint(
      text, [&](char32_t c) { ok = ok && u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; });
  return ok;
}

}  // namespace

std::shared_ptr<PDEChoice> PDEChoice::choiceWithChoice(ppd_choice_t* choice) {
  return std::make_shared<PDEChoice>(choice);
}

const std::string& PDEChoice::ppdTitle() const {
  // The keyword is copied as it stands, without the UTF-8 test that userTitle applies.
  if (!m_ppdTitle) m_ppdTitle = std::string(m_choice->choice);
  return *m_ppdTitle;
}

const std::string& PDEChoice::userTitle() const {
  if (!m_userTitle) m_userTitle = utf8Text(m_choice->text);
  return *m_userTitle;
}

bool PDEChoice::isDefaultChoice() const {
  const ppd_option_t* option = m_choice->option;
  // Both fields are 41-byte arrays in the CUPS records, so the comparison stays inside them.
  return option && std::strncmp(m_choice->choice, option->defchoice, 41) == 0;
}

std::string PDEChoice::description() const {
  const ppd_option_t* option = m_choice->option;
  // The choice lies in its option's array, so the pointer difference is its index: the second of
  // three has index 1 and place 2. Without an option the text says 0 of 0.
  int place = option ? static_cast<int>(m_choice - option->choices) + 1 : 0;
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return "<PDEChoice " + std::string(address) + " userTitle:\"" + userTitle() + "\" ppdTitle:\"" +
         ppdTitle() + "\" marked:" + (m_choice->marked ? "YES" : "NO") + " choice:" + std::to_string(place) +
         " of " + std::to_string(option ? option->num_choices : 0) + ">";
}

std::optional<PDEChoiceList> ArrayFromPPDOption(ppd_option_t* option) {
  if (!option) return std::nullopt;
  PDEChoiceList out;
  out.reserve(static_cast<size_t>(option->num_choices));
  // Each wrapper keeps the address of an array element, not a copy. An option without choices
  // gives an empty list, which differs from the nullopt for no option.
  for (int i = 0; i < option->num_choices; ++i)
    out.push_back(PDEChoice::choiceWithChoice(&option->choices[i]));
  return out;
}

// A keyword that matches nothing gives null and does not fall back to the default choice. The
// pointer is borrowed from the list, which must outlive its use.
PDEChoice* FindChoiceForString(const std::optional<std::string>& keyword, const PDEChoiceList& choices) {
  for (const auto& c : choices)
    if (keyword ? c->ppdTitle() == *keyword : c->isDefaultChoice()) return c.get();
  return nullptr;
}

void InitPopUpFromArray(appkit::NSPopUpButton& popup, const PDEChoiceList& choices) {
  // Cleared first, so that filling the pop-up again replaces the items.
  popup.removeAllItems();
  for (const auto& c : choices) {
    auto item = std::make_unique<appkit::NSMenuItem>(c->userTitle(), "");
    item->setKeyEquivalent("");
    item->setRepresentedObject(c);
    popup.popUpMenu().addItem(std::move(item));
  }
}

std::string CreateOptionTitle(ppd_option_t* option) { return option ? utf8Text(option->text) : ""; }

void setBPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_bPathLock);
  g_BPath = path;
}

std::string getBPath() {
  std::lock_guard<std::mutex> lock(g_bPathLock);
  return g_BPath;
}

bool RunningOn107OrLater() {
  static const bool answer = [] {
    // Preset to 10.4, so the answer is no if the call leaves v unchanged.
    appkit::SystemVersion v{10, 4, 0};
    appkit::systemVersion(&v);
    // The major number decides first: 11.0 passes although its minor is below 7, and 10.6 fails.
    return v.major > 10 || (v.major == 10 && v.minor > 6);
  }();
  return answer;
}

bool RunningOn106OrLater() {
  static const bool answer = [] {
    appkit::SystemVersion v{10, 4, 0};
    appkit::systemVersion(&v);
    // Here 10.6 passes, as 6 is above 5.
    return v.major > 10 || (v.major == 10 && v.minor > 5);
  }();
  return answer;
}

std::string PDETraceLine(const char* tag, const PDEChoice* self, const char* format,
                         std::initializer_list<core::FormatArg> args) {
  // A null format counts as an empty message.
  std::string message = core::format(format ? format : "", args);
  if (self) return std::string(tag) + " self(" + self->description() + ") " + message;
  return std::string(tag) + " " + message;
}

void _PDELog(const PDEChoice* self, const char* format, std::initializer_list<core::FormatArg> args) {
  syslog(LOG_DEBUG, "%s", PDETraceLine("LOG", self, format, args).c_str());
}
void _PDEProlog(const PDEChoice* self, const char* format, std::initializer_list<core::FormatArg> args) {
  syslog(LOG_DEBUG, "%s", PDETraceLine("BEGIN", self, format, args).c_str());
}
void _PDEEpilog(const PDEChoice* self, const char* format, std::initializer_list<core::FormatArg> args) {
  syslog(LOG_DEBUG, "%s", PDETraceLine("END", self, format, args).c_str());
}

void CustomTextFieldFormatter::setTF(int mode, appkit::NSButton* button) {
  funcMode = mode;
  // A null button keeps the one linked before. The pointer is not owned, so the button must
  // outlive its use in isPartialStringValid.
  if (button) TextBtnCtrl = button;
}

std::optional<std::string> CustomTextFieldFormatter::stringForObjectValue(const core::Value& v) const {
  return v.stringValue();
}

bool CustomTextFieldFormatter::IsAlphanumericAndSymbolsl(const std::string& text) {
  for (unsigned char c : text)
    if (c < 32 || c > 126) return false;
  return true;
}

bool CustomTextFieldFormatter::getObjectValue(core::Value* out, const std::string& s, std::string*) const {
  // The value is stored before the checks, so it is filled in even when the answer is false.
  if (out) *out = core::Value(s);
  // The first mode that is on decides alone; with none on, any text passes. The byte limit is
  // applied in isPartialStringValid.
  if (bAlphaOnly) return IsAlphanumericAndSymbolsl(s);
  if (bPhNum) return allOf(s, kFaxCharacters);
  if (bNumOnly) return allOf(s, "0123456789");
  return true;
}

bool CustomTextFieldFormatter::isPartialStringValid(std::string* partial, appkit::Range* proposedSelection,
                                                    const std::string&, appkit::Range originalSelection,
                                                    std::string*) const {
  const std::string& text = *partial;
  const size_t length = text.size();
  // A negative limit counts as 0, since a plain cast would turn it into a huge one. Bytes are
  // counted, so "é" takes two.
  const bool fits = length <= static_cast<size_t>(std::max(maxLength, 0));
  // What was typed or pasted: from the old selection's start to the new caret; none for a deletion.
  std::string inserted;
  // Typing "5" between the digits of "12" gives "152": the old selection starts at 1, the new
  // caret is at 2, and "5" is what was inserted. Without a proposed selection nothing counts as
  // inserted.
  size_t from = originalSelection.location, to = proposedSelection ? proposedSelection->location : from;
  if (to > from && to <= text.size()) inserted = text.substr(from, to - from);
  // Only the inserted part is tested for its characters, so a deletion passes here as long as the
  // rest fits.
  if (bNumOnly) return fits && allDecimalDigits(inserted);
  if (bPhNum) {
    bool valid = fits && allOf(inserted, kFaxCharacters);
    // Only an accepted edit changes the button: emptying the field disables it, and a refused edit
    // leaves it as it was.
    if (valid && TextBtnCtrl) TextBtnCtrl->setEnabled(length > 0);
    return valid;
  }
  // This mode tests the whole text, unlike the two above, so a forbidden character already in the
  // field blocks each edit that keeps it.
  if (bAlphaOnly) return fits && IsAlphanumericAndSymbolsl(text);
  return fits;
}

}  // namespace faxdeck
