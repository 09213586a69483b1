// The input alerts: localized texts, filled by the safe format; informative texts shown as they are.
#include "InputAlerts.h"

#include "appkit/Alert.h"
#include "core/bundle.h"
#include "core/format.h"

namespace bookvane {

namespace {

// Shows the alerts for refused input and asks one question about group membership. The label goes
// in as an argument, so a percent sign in it is not read as a format; callers pass it already
// translated, whereas the informative text is a key that is translated here.
void invalidCharacters(const std::string& label, const char* informative) {
  appkit::runAlertPanel(core::format(core::localized("Invalid characters in %@."), {label}),
                        core::localized(informative));
}

}  // namespace

void ShowCanOnlyUseAlphanumberAndSymbolsError(const std::string& label) {
  invalidCharacters(label, "You can only use alphanumeric characters (a-z, A-Z, 0-9) and symbols.");
}

void ShowNetCheckError(const std::string& label) {
  invalidCharacters(label, "You can only use alphanumeric characters and symbols (- . :).");
}

void ShowFaxCheckError(const std::string& label) {
  invalidCharacters(label, "You can only use numeric characters (0-9) and symbols (* # : = -).");
}

// The second line of the text joins the translated "Personal Address" and the label with a colon,
// so the label should name one field.
void ShowMailCheckError(const std::string& label) {
  appkit::runAlertPanel(
      core::localized("Incorrect settings."),
      core::format("%@\n%@ : %@", {core::localized("Please check the settings for following items."),
                                   core::localized("Personal Address"), label}));
}

// Only asks; the removal is left to the caller. The flag picks the sentence: true speaks of the
// fax group and the phone number, false of the e-mail group and the address.
int ShowTipInformationForRemoveFromGroup(bool faxNumberMissing) {
  const char* message =
      faxNumberMissing
          ? "The personal address is removed from Fax group because there is no phone number."
          : "The personal address is removed from E-mail group because there is no E-mail address.";
  return appkit::runAlertPanel(core::localized(message), {}, core::localized("Yes"),
                               core::localized("Cancel"));
}

}  // namespace bookvane
