// The texts the fax windows show of an address-book entry.
#include "faxdeck/EntryTexts.h"

#include "model/LocalPersonalEntry.h"
#include "model/PersonalEntry.h"

namespace faxdeck {

// Reads display texts from an entry by testing its actual kind with dynamic_cast, so a caller can
// pass any entry and gets an empty string where the kind has no such text. Only the name needs no
// test: it comes straight from the base class, which may give none.
std::optional<std::string> entryName(const model::BaseEntry& e) { return e.name(); }

std::string entryFaxNumber(const model::BaseEntry& e) {
  if (auto* p = dynamic_cast<const model::PersonalEntry*>(&e)) return p->faxNumber();
  if (auto* l = dynamic_cast<const model::LocalPersonalEntry*>(&e)) return l->faxNumber();
  return {};
}

std::string entryEmailAddress(const model::BaseEntry& e) {
  auto* p = dynamic_cast<const model::PersonalEntry*>(&e);
  return p ? p->emailAddress() : std::string();
}

std::string entryNote(const model::BaseEntry& e) {
  auto* l = dynamic_cast<const model::LocalPersonalEntry*>(&e);
  return l ? l->note() : std::string();
}

std::string entryCompany(const model::BaseEntry& e) {
  auto* l = dynamic_cast<const model::LocalPersonalEntry*>(&e);
  return l ? l->company() : std::string();
}

}  // namespace faxdeck
