// The book manager's device table images (encode and decode) and the info text of one entry.
#include <string>

#include "core/bundle.h"
#include "core/format.h"
#include "model/AddressBookManager.h"
#include "model/GroupEntry.h"
#include "model/PersonalEntry.h"
#include "model/ServerEntry.h"

namespace model {

namespace {

// Record size of a device table's slots; 0 for catalogs that are not slot tables.
int recordSizeOfCatalog(int catalog) {
  // Groups answer only to the mask 6; a single group kind, 2 or 4, gets 0, and both table codecs
  // then return false.
  switch (catalog) {
    case kCatalogPersonal:
      return PersonalEntry::kDeviceRecordSize;
    case kCatalogDeviceGroups:
      return GroupEntry::kDeviceRecordSize;
    case kCatalogServer:
      return ServerEntry::kDeviceRecordSize;
    default:
      return 0;
  }
}

}  // namespace

bool AddressBookManager::encodeDeviceFmtData(std::uint8_t* buffer, std::uint32_t size, int catalog,
                                             int* skipped) {
  if (skipped) *skipped = 0;
  if (!buffer) return false;
  if (catalog == kCatalogEmail)
    return m_email &&
           m_email->encodeDeviceFmtData(buffer, static_cast<int>(std::min<std::uint32_t>(size, 0x7FFFFFFF)));
  int r = recordSizeOfCatalog(catalog);
  if (r == 0) return false;
  const Table& table = catalog == kCatalogPersonal ? personalEntriesDict
                       : catalog == kCatalogServer ? serverEntriesDict
                                                   : groupEntriesDict;
  for (const auto& [id, entry] : table) {
    // ID 0 has no slot. Its 64-bit offset would wrap, adding r would bring it to 0, and the bounds
    // check below would let a record be written in front of the buffer. Slots filled before this
    // return stay filled.
    if (entry->identifier() == 0) return false;
    // The place comes from the ID, not from the order in the table: ID 3 takes bytes 2r to 3r - 1
    // and so needs a size of at least 3r. Gaps between IDs keep the caller's fill.
    std::uint64_t offset =
        static_cast<std::uint64_t>(entry->identifier() - 1) * static_cast<std::uint64_t>(r);
    // A slot that would not lie wholly inside the image (an ID from a file beyond the device's slots)
    // is left out and counted, never written past the end.
    if (offset + static_cast<std::uint64_t>(r) > size) {
      if (skipped) ++*skipped;
      continue;
    }
    // A refused record leaves the slot as the caller filled it: empty.
    (void)entry->encodeDeviceFmtData(buffer + offset, r);
  }
  // True here does not mean complete: skipped entries show only in the count, and refused records
  // not even there.
  return true;
}

bool AddressBookManager::decodeDeviceFmtData(const std::uint8_t* data, std::uint32_t size, int catalog,
                                             std::uint32_t* slotBase) {
  if (!data) return false;
  if (catalog == kCatalogEmail) {
    if (!m_email) m_email = std::make_unique<EMail>();
    return m_email->decodeDeviceFmtData(data, static_cast<int>(std::min<std::uint32_t>(size, 0x7FFFFFFF)));
  }
  std::uint32_t r = static_cast<std::uint32_t>(recordSizeOfCatalog(catalog));
  if (r == 0) return false;
  std::uint32_t base = slotBase ? *slotBase : 0;
  std::uint32_t records = size / r;
  // Moved on before any record is read, and by empty slots too, so an early return leaves the next
  // block's numbering right: 10 records from base 20 give 30. Bytes short of a whole record are
  // dropped.
  if (slotBase) *slotBase = base + records;
  for (std::uint32_t i = 0; i < records; ++i) {
    const std::uint8_t* record = data + static_cast<size_t>(i) * r;
    if (record[0] == 0x00 || record[0] == 0xFF) continue;
    std::uint32_t slot = base + i;
    // Encoding puts ID n in slot n - 1, so slot 0xFFFE belongs to 65535, the highest 16-bit ID;
    // the block's remaining records are ignored without an error.
    if (slot > 0xFFFE) return true;
    EntryRef entry = BaseEntry::createEntryByType(catalog);
    if (!entry) return true;
    if (!entry->decodeDeviceFmtData(record, static_cast<int>(r), static_cast<std::uint16_t>(slot))) continue;
    // A full table or a taken ID ends the block; entries added before it stay in the book.
    if (!addAddressEntry(entry)) return false;
  }
  return true;
}

bool AddressBookManager::fillInfoView(InfoTextView* view, const EntryRef& entry) const {
  if (!view || !entry) return false;
  entry->fillEntryInfoToTextView(view);
  int catalog = entry->typeOfCatalog();
  auto description = [](const EntryRef& e) {
    return core::format("\t%@\n", {e->valueForKey("Desriptions for Membership").value_or("")});
  };
  auto header = [](std::string_view key, std::string_view table) {
    return core::format("%@:", {core::localized(key, table)});
  };
  std::string text;
  if (catalog & kCatalogPersonal) {
    std::string fax = header("A Fax Group Member of", "Localizable");
    std::string mail = header("A Mail Group Member of", "Localizable");
    bool anyFax = false, anyMail = false;
    for (const auto& e : addressEntriesOfType(kCatalogDeviceGroups)) {
      auto group = std::dynamic_pointer_cast<GroupEntry>(e);
      if (!group || !group->isOwnerGroupOfEntry(entry->identifier())) continue;
      if (group->typeOfCatalog() == kCatalogFaxGroup) {
        fax += description(e);
        anyFax = true;
      } else {
        mail += description(e);
        anyMail = true;
      }
    }
    // Headers are prepared up front but used only when a group matched, and fax groups come before
    // mail groups whatever their IDs.
    if (anyFax) text += fax;
    if (anyMail) text += mail;
  } else if (catalog == kCatalogLocalPersonal) {
    std::string part = header("A Member of", "LocalBook");
    bool any = false;
    for (const auto& e : addressEntriesOfType(kCatalogLocalGroup)) {
      auto group = std::dynamic_pointer_cast<GroupEntry>(e);
      if (!group || !group->isOwnerGroupOfEntry(entry->identifier())) continue;
      part += description(e);
      any = true;
    }
    if (any) text = part;
  } else if (auto group = std::dynamic_pointer_cast<GroupEntry>(entry);
             group && group->getMemberCount() > 0) {
    // A device entry and a PC-fax entry can carry the same ID, so members are sought in the
    // personal table of the group's own book. They print by ascending ID, not in member order.
    bool local = catalog == kCatalogLocalGroup;
    text = core::localized("Members in Group:", "Localizable");
    for (const auto& e : addressEntriesOfType(local ? kCatalogLocalPersonal : kCatalogPersonal))
      if (group->isOwnerGroupOfEntry(e->identifier())) text += description(e);
  }
  view->insertText(text);
  return true;
}

}  // namespace model
