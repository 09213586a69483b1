// The alerts that the editing dialogs show for refused input.
#pragma once

#include <string>

namespace bookvane {

// "Invalid characters in <label>." for names, logins and passwords.
void ShowCanOnlyUseAlphanumberAndSymbolsError(const std::string& label);
// "Invalid characters in <label>." for host names and addresses.
void ShowNetCheckError(const std::string& label);
// "Invalid characters in <label>." for fax numbers.
void ShowFaxCheckError(const std::string& label);
// "Incorrect settings." naming the personal address's field.
void ShowMailCheckError(const std::string& label);
// Asks whether to take the entry out of its groups: 1 Yes, 0 Cancel.
int ShowTipInformationForRemoveFromGroup(bool faxNumberMissing);

}  // namespace bookvane
