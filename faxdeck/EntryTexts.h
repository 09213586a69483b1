// The texts the fax windows show of an address-book entry, whatever its kind.
#pragma once

#include <optional>
#include <string>

#include "model/BaseEntry.h"

namespace faxdeck {

// The entry's name, or none.
std::optional<std::string> entryName(const model::BaseEntry& e);
// The fax number of a personal or PC-fax entry; empty for other kinds or none.
std::string entryFaxNumber(const model::BaseEntry& e);
// The e-mail address of a device personal entry; empty otherwise.
std::string entryEmailAddress(const model::BaseEntry& e);
// The note and company of a PC-fax entry; empty otherwise.
std::string entryNote(const model::BaseEntry& e);
std::string entryCompany(const model::BaseEntry& e);

}  // namespace faxdeck
