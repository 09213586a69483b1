// The plug-in's input alerts; every text from the table "msg", the informative text never a format.
#include "faxdeck/FaxCheckAlerts.h"

#include "appkit/Alert.h"
#include "core/format.h"
#include "faxdeck/FaxTexts.h"

namespace faxdeck {
namespace {

// The Show...CheckError functions and their alphanumeric sibling hand a field's label and a fixed
// text about its permitted characters to invalidCharacters, which shows one alert; they only
// report, so the caller tests the input and repairs the field.
void invalidCharacters(const std::string& label, const char* informativeKey) {
  // The label is a key as well: "Password" is looked up in the table first, and its translation
  // replaces %@ in the message.
  appkit::runAlertPanel(core::format(msg("Invalid characters in %@."), {msg(label)}), msg(informativeKey));
}

}  // namespace

void ShowFaxCheckError(const std::string& label) {
  invalidCharacters(label, "You can only use numeric characters(0-9) and symbols(* # : -).");
}

void ShowMailCheckError(const std::string& label) {
  invalidCharacters(label,
                    "You can only use alphanumeric characters and symbols(@ . - _) in an E-mail address.");
}

void ShowNetCheckError(const std::string& label) {
  invalidCharacters(label, "You can only use alphanumeric characters and symbols(- . :).");
}

void ShowCanOnlyUseAlphanumberAndSymbolsError(const std::string& label) {
  invalidCharacters(label, "You can only use alphanumeric characters(a-z, A-Z, 0-9) and symbols.");
}

int ShowTipInformationForRemoveFromGroup() { return 0; }

}  // namespace faxdeck
