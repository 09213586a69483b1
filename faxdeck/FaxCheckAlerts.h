// The plug-in's input alerts, in its own wording and string table "msg".
#pragma once

#include <string>

namespace faxdeck {

// A fax number holds characters it may not hold; the label is looked up as a key first.
void ShowFaxCheckError(const std::string& label);
// The same for an e-mail address, a network address and a plain alphanumeric field (no flow uses them).
void ShowMailCheckError(const std::string& label);
void ShowNetCheckError(const std::string& label);
void ShowCanOnlyUseAlphanumberAndSymbolsError(const std::string& label);
// Kept for the shared editors' sake; shows nothing and answers 0.
int ShowTipInformationForRemoveFromGroup();

}  // namespace faxdeck
