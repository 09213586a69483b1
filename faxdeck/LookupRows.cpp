// The look-up's address rows.
#include "faxdeck/LookupRows.h"

#include "core/text.h"
#include "faxdeck/EntryTexts.h"
#include "model/AddressBookManager.h"
#include "model/GroupEntry.h"

namespace faxdeck {
namespace {

// Turns address-book entries into the look-up's rows. Both listings walk their entries in order
// and hand persons and usable groups to addAddressRow, which does the appending. They then report
// progress and test for Cancel, so the entry in hand is finished before the loop ends. The
// callbacks run on the calling thread.
bool isCancelled(const ListingProgress& p) { return p.cancelled && p.cancelled(); }

void report(const ListingProgress& p, double percent) {
  if (p.progress) p.progress(percent);
}

}  // namespace

void addAddressRow(RowList& rows, const std::optional<std::string>& name, const std::string& number,
                   const std::optional<std::string>& email, const std::optional<std::string>& note,
                   const std::optional<std::string>& company, std::shared_ptr<model::GroupEntry> group) {
  // Callers pass persons without testing the number; one without a number is dropped here.
  if (number.empty()) return;
  auto row = std::make_shared<AddressRow>();
  row->values["Phone Number"] = std::string(core::cutUtf8(number, kRowNumberBytes));
  // An unset optional leaves its key out of the row, while an empty text is stored under its key.
  if (name) row->values["Name"] = std::string(core::cutUtf8(*name, kRowNameBytes));
  if (email) row->values["Email Address"] = *email;
  if (note) row->values["Note"] = *note;
  if (company) row->values["Company"] = *company;
  row->GroupEntry = std::move(group);
  rows.push_back(std::move(row));
}

RowList listLocalEntries(const std::vector<model::EntryRef>& entries, const ListingProgress& p) {
  RowList rows;
  const size_t n = entries.size();
  for (size_t i = 0; i < n; ++i) {
    const model::EntryRef& e = entries[i];
    const int catalog = e->typeOfCatalog();
    // The catalog is tested as a bit mask: one group bit is enough to leave the person branch.
    if ((catalog & (model::kCatalogFaxGroup | model::kCatalogEmailGroup | model::kCatalogLocalGroup)) == 0) {
      addAddressRow(rows, entryName(*e), entryFaxNumber(*e), std::string(), entryNote(*e), entryCompany(*e),
                    nullptr);
    } else if (auto group = std::dynamic_pointer_cast<model::GroupEntry>(e);
               group && group->getMemberCount()) {
      // The word "Group" fills the number's place, which also gets the row past the empty-number
      // test; the pointer leads to the group itself.
      addAddressRow(rows, entryName(*e), "Group", std::string(), std::string(), std::string(), group);
    }
    // Four entries report 0, 25, 50 and 75; the loop itself does not report 100.
    report(p, static_cast<double>(i) / static_cast<double>(n) * 100);
    if (isCancelled(p)) break;
  }
  return rows;
}

RowList listDeviceEntries(const model::AddressBookManager& book, const ListingProgress& p) {
  RowList rows;
  const std::vector<model::EntryRef> entries = book.addressEntriesOfType(model::kCatalogDeviceBook);
  const int count = book.getEntryCountOfType(model::kCatalogDeviceBook);
  // The loop ends at the list's end as well as at the count.
  for (int i = 0; i < count && static_cast<size_t>(i) < entries.size(); ++i) {
    const model::EntryRef& e = entries[static_cast<size_t>(i)];
    const int catalog = e->typeOfCatalog();
    // An exact comparison, unlike the bit tests below: a catalog with further bits set is not
    // taken as a person.
    if (catalog == model::kCatalogPersonal) {
      addAddressRow(rows, entryName(*e), entryFaxNumber(*e), entryEmailAddress(*e), std::string(),
                    std::string(), nullptr);
    } else if ((catalog & (model::kCatalogFaxGroup | model::kCatalogLocalGroup)) != 0 &&
               (catalog & model::kCatalogEmailGroup) == 0) {
      auto group = std::dynamic_pointer_cast<model::GroupEntry>(e);
      // An entry that is no GroupEntry gets no member list and so no row.
      auto members = group ? book.getMembersOfGroup(*group) : std::nullopt;
      if (members && !members->empty())
        addAddressRow(rows, entryName(*e), "Group", std::string(), std::string(), std::string(), group);
    }
    // Four entries report 50, 62.5, 75 and 87.5; count is above zero whenever the loop runs.
    report(p, 50 + 50.0 * i / count);
    if (isCancelled(p)) break;
  }
  return rows;
}

}  // namespace faxdeck
