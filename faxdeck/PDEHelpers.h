// Print-dialog helpers the panes share: PPD choices for pop-ups, the bundle path, system-version
// tests, trace helpers and the text-field formatter with byte limits and character modes.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appkit/Controls.h"
#include "appkit/Formatter.h"
#include "core/format.h"

typedef struct ppd_choice_s ppd_choice_t;
typedef struct ppd_option_s ppd_option_t;

namespace faxdeck {

// One choice of a PPD option as a pop-up item shows it; valid while its PPD stays open.
class PDEChoice : public appkit::NSObject {
 public:
  static std::shared_ptr<PDEChoice> choiceWithChoice(ppd_choice_t* choice);
  explicit PDEChoice(ppd_choice_t* choice) : m_choice(choice) {}
  ppd_choice_t* choice() const { return m_choice; }
  // The choice keyword, made once.
  const std::string& ppdTitle() const;
  // The choice's translated text (UTF-8), made once.
  const std::string& userTitle() const;
  // Whether this is its option's default choice.
  bool isDefaultChoice() const;
  // A debug text with both titles, the marked flag and the choice's place ("choice:2 of 3").
  std::string description() const;

 private:
  ppd_choice_t* m_choice;
  mutable std::optional<std::string> m_ppdTitle, m_userTitle;
};

using PDEChoiceList = std::vector<std::shared_ptr<PDEChoice>>;

// One PDEChoice per choice of the option, in PPD order; none for no option.
std::optional<PDEChoiceList> ArrayFromPPDOption(ppd_option_t* option);
// The first choice with that keyword; with no keyword, the first default choice; else null.
PDEChoice* FindChoiceForString(const std::optional<std::string>& keyword, const PDEChoiceList& choices);
// Fills the pop-up with one item per choice (its userTitle, the choice as represented object).
void InitPopUpFromArray(appkit::NSPopUpButton& popup, const PDEChoiceList& choices);
// The option's translated text (UTF-8); faxdeck's own, apart from any other plug-in's.
std::string CreateOptionTitle(ppd_option_t* option);

// The plug-in bundle's path, recorded when the print dialog loads the plug-in.
void setBPath(const std::string& path);
std::string getBPath();

// The plug-ins run on 10.5 or later only.
inline bool RunningOn105OrLater() { return true; }
// Whether the system is 10.7 or later (resp. 10.6), asked once and kept.
bool RunningOn107OrLater();
bool RunningOn106OrLater();

// Trace lines to the system log: the caller's message is formatted first (a safe format), then
// tagged ("LOG", "BEGIN", "END") with the object's description; data never becomes a format.
void _PDELog(const PDEChoice* self, const char* format, std::initializer_list<core::FormatArg> args = {});
void _PDEProlog(const PDEChoice* self, const char* format, std::initializer_list<core::FormatArg> args = {});
void _PDEEpilog(const PDEChoice* self, const char* format, std::initializer_list<core::FormatArg> args = {});
// The line a trace helper writes.
std::string PDETraceLine(const char* tag, const PDEChoice* self, const char* format,
                         std::initializer_list<core::FormatArg> args);

// A text-field formatter: a limit in UTF-8 bytes and one character mode (digits, fax number, name).
class CustomTextFieldFormatter : public appkit::NSFormatter {
 public:
  void setMaximumLength(int length) { maxLength = length; }
  void setNumberOnly(bool on) { bNumOnly = on; }
  void setNameAlpha(bool on) { bAlphaOnly = on; }
  void setPhoneNumber(bool on) { bPhNum = on; }
  int maximumLength() const { return maxLength; }
  bool bNumberOnly() const { return bNumOnly; }
  bool bPhoneNumber() const { return bPhNum; }
  // Stores a mode number (read by nothing) and links the button that fax-number mode enables.
  void setTF(int mode, appkit::NSButton* button);

  std::optional<std::string> stringForObjectValue(const core::Value& v) const override;
  // The final check, modes taken as name, fax number, digits (ASCII only).
  bool getObjectValue(core::Value* out, const std::string& s, std::string* error) const override;
  // The check of each edit, modes taken as digits (any script's decimal digits), fax number, name.
  bool isPartialStringValid(std::string* partial, appkit::Range* proposedSelection,
                            const std::string& original, appkit::Range originalSelection,
                            std::string* error) const override;
  // Whether every character is printable ASCII (32 to 126); YES for an empty text.
  static bool IsAlphanumericAndSymbolsl(const std::string& text);

 private:
  int maxLength = 2147483647;
  bool bNumOnly = false, bPhNum = false, bAlphaOnly = false;
  int funcMode = 0;
  appkit::NSButton* TextBtnCtrl = nullptr;
};

}  // namespace faxdeck
