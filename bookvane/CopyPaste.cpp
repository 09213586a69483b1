// The main window's copy and paste of entries through the general pasteboard.
#include "EntryPasteboard.h"
#include "MainWindowController.h"
#include "appkit/Alert.h"
#include "appkit/SharedPasteboard.h"
#include "core/bundle.h"
#include "model/LocalPersonalEntry.h"
#include "model/PersonalEntry.h"

namespace bookvane {

namespace {

std::optional<EntryPasteboard::Decoded> pasted(std::string& holder) {
  // Shared by the running copies of this user: another copy's entries paste here too.
  std::optional<std::string> data = appkit::SharedPasteboard::dataForType(EntryPasteboard::kType);
  if (!data) return std::nullopt;
  holder = std::move(*data);
  return EntryPasteboard::decode(holder);
}

}  // namespace

bool MainWindowController::canPaste() const {
  std::string holder;
  std::optional<EntryPasteboard::Decoded> d = pasted(holder);
  return d && EntryPasteboard::acceptsAll(*d, selectedCatalogMask());
}

bool MainWindowController::copySelected() {
  std::vector<model::EntryRef> entries;
  for (int row : m_tableView->selectedRowIndexes())
    if (row >= 0 && row < static_cast<int>(addressEntries.size()))
      entries.push_back(addressEntries[static_cast<size_t>(row)]);
  if (entries.empty()) return false;
  // The data is written at copy time: what another copy reads is the same as on demand.
  return appkit::SharedPasteboard::setData(EntryPasteboard::kType, EntryPasteboard::encode(entries));
}

void MainWindowController::clearPasteboard() {
  // Copied server entries carry their password: nothing outlives the copy that made it.
  appkit::SharedPasteboard::clearIfOwner(EntryPasteboard::kType);
}

void MainWindowController::paste() {
  std::string holder;
  std::optional<EntryPasteboard::Decoded> d = pasted(holder);
  const int mask = selectedCatalogMask();
  if (!d || !EntryPasteboard::acceptsAll(*d, mask)) return;
  model::AddressBookManager& book = *m_addressBookManager;
  const bool toPCFax = mask == model::kCatalogLocalBook, toDevice = mask == 7 || mask == 15;
  // The limits go by the reader's own count of the records, not the header's capped bytes.
  for (std::size_t i = 0; i < EntryPasteboard::supportPasteType.size(); ++i) {
    const int type = EntryPasteboard::supportPasteType[i], n = d->counted[i];
    if (n == 0) continue;
    int target = type;
    if (type == model::kCatalogLocalPersonal && toDevice) target = model::kCatalogPersonal;
    if (type == model::kCatalogPersonal && toPCFax) target = model::kCatalogLocalPersonal;
    if (!book.canAddEntriesOfType(target, n)) {
      appkit::runAlertPanel(core::localized("Cannot add.", "Localizable"),
                            core::localized("Exceeds the available number of registration.", "Localizable"));
      return;
    }
  }
  for (const EntryPasteboard::Record& r : d->records) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(r.bytes.data());
    const int size = static_cast<int>(r.bytes.size());
    model::EntryRef entry;
    if (r.type & mask) {
      entry = model::BaseEntry::createEntryByType(r.type);
      if (!entry) continue;
      if (entry->decodeRiffFmtData(bytes, size) <= 0) break;
    } else if (r.type == model::kCatalogPersonal && toPCFax) {
      model::PersonalEntry personal;
      if (personal.decodeRiffFmtData(bytes, size) <= 0) break;
      if (personal.faxNumber().empty()) continue;
      auto local = std::make_shared<model::LocalPersonalEntry>();
      local->setName(personal.name().value_or(std::string()));
      local->setFaxNumber(personal.faxNumber());
      entry = local;
    } else if (r.type == model::kCatalogLocalPersonal && toDevice) {
      model::LocalPersonalEntry local;
      if (local.decodeRiffFmtData(bytes, size) <= 0) break;
      auto personal = std::make_shared<model::PersonalEntry>();
      personal->setName(local.name().value_or(std::string()));
      personal->setFaxNumber(local.faxNumber());
      entry = personal;
    } else {
      continue;
    }
    const int catalog = entry->typeOfCatalog();
    const std::uint16_t id = book.identifierOfAvailble(catalog);
    if (id == 0) break;  // no free ID: the entry would collide
    entry->setIdentifier(id);
    if (catalog == model::kCatalogLocalPersonal || catalog == model::kCatalogLocalGroup)
      entry->setName(
          EntryPasteboard::genPasteEntryName(entry->name().value_or(std::string()), catalog, book));
    entry->setDirty(true);
    if (!addEntryEx(entry, false)) break;
  }
  m_tableView->reloadData();
  resort();
  updateCurrentInfo();
}

}  // namespace bookvane
