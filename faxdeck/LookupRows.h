// The look-up's address rows, built from the entries of a PC-fax book or of the device book.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "faxdeck/AddressRow.h"
#include "model/BaseEntry.h"

namespace model {
class AddressBookManager;
}

namespace faxdeck {

// The longest name and number an address row holds, in UTF-8 bytes.
inline constexpr size_t kRowNameBytes = 32, kRowNumberBytes = 50;

// Appends one address row: none for an empty number; the number cut to 50 and the name to 32 bytes
// at whole characters; each text only when given.
void addAddressRow(RowList& rows, const std::optional<std::string>& name, const std::string& number,
                   const std::optional<std::string>& email, const std::optional<std::string>& note,
                   const std::optional<std::string>& company, std::shared_ptr<model::GroupEntry> group);

// What a listing reports while it runs, and asks.
struct ListingProgress {
  std::function<void(double percent)> progress;  // may be empty
  std::function<bool()> cancelled;               // may be empty: never
};

// The rows of a PC-fax entry list: persons with a number, and groups that list member IDs. Each
// entry i is followed by progress i / n * 100; a Cancel seen then ends the listing with the rows so far.
RowList listLocalEntries(const std::vector<model::EntryRef>& entries, const ListingProgress& p);
// The rows of the device book: persons with a fax number, and fax groups of which a member is found
// (e-mail groups and servers never). Each entry i is followed by progress 50 + 50 i / count; a
// Cancel seen then ends the listing with the rows so far.
RowList listDeviceEntries(const model::AddressBookManager& book, const ListingProgress& p);

}  // namespace faxdeck
