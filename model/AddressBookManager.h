// The in-memory device and PC-fax books of one window: tables, limits, IDs, undoable changes, queries.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"
#include "model/BaseEntry.h"
#include "model/EMail.h"

namespace core {
class UndoManager;
}

namespace model {

class AddressBookManager;
class GroupEntry;

// The undo proxy of one book: actions recorded under it run on its manager, so that one book's
// history can be dropped with removeAllActionsWithTarget() while the other's stays.
class InvTarget {
 public:
  explicit InvTarget(AddressBookManager* target) : target_(target) {}
  AddressBookManager* target() const { return target_; }

 private:
  AddressBookManager* target_;  // not owned
};

// Integer preferences kept in the user defaults, with shipped defaults in AddressBook.plist.
namespace PreferencesWindowController {
// The user default of a key, else the bundle's "Preferences" value, else 0.
int preferenceForKey(std::string_view key);
// Stores a value in the user defaults and writes them at once.
bool updatePreferenceAsNewVal(int value, std::string_view key);
}  // namespace PreferencesWindowController

// The device book (personal entries, groups, servers, e-mail settings) and the PC-fax book.
class AddressBookManager {
 public:
  using Table = std::map<std::uint16_t, EntryRef>;

  AddressBookManager();
  AddressBookManager(const AddressBookManager&) = delete;
  AddressBookManager& operator=(const AddressBookManager&) = delete;

  InvTarget* deviceTarget() { return &deviceTarget_; }
  InvTarget* localTarget() { return &localTarget_; }
  // The proxy under which actions about an object of a catalog are recorded.
  InvTarget* invTarget(int catalog);
  InvTarget* invTarget(const BaseEntry& entry) { return invTarget(entry.typeOfCatalog()); }

  // Stores an entry without undo; false when its table is full or its ID taken.
  bool addAddressEntry(const EntryRef& entry);
  // Removes exactly this entry (not another one under its ID); false when it was not stored.
  bool deleteAddressEntry(const EntryRef& entry);
  // Empties the device tables a catalog mask names, without undo.
  void deleteEntriesByType(int mask);
  void removeAllPCEntry();

  // Undoable changes; each records its inverse on the undo manager first.
  // Answers whether the book stored the entry (a full table or a taken ID refuses it).
  bool addEntry(const EntryRef& entry, core::UndoManager* undo, bool dirty);
  void deleteEntry(const EntryRef& entry, core::UndoManager* undo, bool dirty);
  // Integer keys, "ID" among them; an ID already in use by another entry is refused (false).
  bool setEntryAsIntValue(const EntryRef& entry, int value, std::string_view key, core::UndoManager* undo,
                          bool dirty);
  void setEntry(const EntryRef& entry, const core::Value& value, std::string_view key,
                core::UndoManager* undo, bool dirty);
  void addMember(const EntryRef& member, const std::shared_ptr<GroupEntry>& group, core::UndoManager* undo,
                 bool groupDirty, bool memberDirty);
  void deleteMember(const EntryRef& member, const std::shared_ptr<GroupEntry>& group, core::UndoManager* undo,
                    bool groupDirty, bool memberDirty);
  void removeOwnedRelationsForPersonalEntry(const EntryRef& entry, core::UndoManager* undo);
  void removeAllMembersFromGroupEntry(const std::shared_ptr<GroupEntry>& group, core::UndoManager* undo);
  void setEmailSubject(const std::optional<std::string>& subject, core::UndoManager* undo);
  void setEmailContent(const std::optional<std::string>& content, core::UndoManager* undo);

  bool isEntryIdentifierUsable(std::uint16_t id, int catalog) const;
  // A free ID for a new entry of a catalog; 0 when there is none.
  std::uint16_t identifierOfAvailble(int catalog) const;
  bool canAddEntriesOfType(int catalog, int count) const;

  // Entries of the catalogs a flag word names, section by section, each by ascending ID.
  std::vector<EntryRef> addressEntriesOfType(int flags) const;
  // Inserts after the last element with a smaller ID.
  static void addEntry(const EntryRef& entry, std::vector<EntryRef>& list);
  // Members of a group in member order; none when it has no members.
  std::optional<std::vector<EntryRef>> getMembersOfGroup(const GroupEntry& group) const;
  std::vector<std::shared_ptr<GroupEntry>> getOwnerGroupsOfPersonalEntry(const BaseEntry& entry) const;
  EntryRef findAddressEntryByIdentifier(std::uint16_t id, int catalog) const;
  EntryRef findAddressEntryByQueryDict(const core::Dict& query, int catalog) const;
  EntryRef findAddressEntryByQueryDictWithoutEntry(const core::Dict& query, int catalog,
                                                   const BaseEntry* exclude) const;
  bool isLocalFaxEntryExists() const { return !localFaxEntriesDict.empty(); }
  bool isGroupEntryExists() const { return !groupEntriesDict.empty(); }
  bool isLocalGroupEntryExists() const { return !localGroupEntriesDict.empty(); }
  bool isExistsOfEntryType(int flags) const;
  int getEntryCountOfType(int mask) const;
  EMail* email() const { return m_email.get(); }
  // Installs e-mail settings (a restore or a decoded block); none removes them.
  void setEmail(std::unique_ptr<EMail> email) { m_email = std::move(email); }
  std::string getEmailSubject() const;
  std::string getEmailContent() const;

  bool isDeviceAddressBookModified() const;
  bool isLocalAddressBookModified() const;
  bool isDeviceNeedToSave() const { return isDeviceAddressBookModified() || deviceEntryDeleted_; }
  bool isPCNeedToSave() const { return isLocalAddressBookModified() || pcEntryDeleted_; }
  bool isNeedToSave() const { return isDeviceNeedToSave() || isPCNeedToSave(); }
  void clearDeviceAddressBookModified();
  void clearLocalAddressBookModified();
  static bool isElementModified(const Table& table);
  static void clearDirty(Table& table);

  // Writes the image of device table 1, 6, 8 or 16 into a caller's buffer prefilled with 0xFF.
  // Entries whose slot lies outside the buffer are skipped and counted in *skipped.
  bool encodeDeviceFmtData(std::uint8_t* buffer, std::uint32_t size, int catalog, int* skipped = nullptr);
  // Adds the entries of one received block; *slotBase is the slot of the block's first record and
  // moves on by the block's records, so that the blocks of one table keep their slot numbers.
  bool decodeDeviceFmtData(const std::uint8_t* data, std::uint32_t size, int catalog,
                           std::uint32_t* slotBase);
  // Writes an entry's info text, with its group memberships or members.
  bool fillInfoView(InfoTextView* view, const EntryRef& entry) const;

  const Table& personalEntries() const { return personalEntriesDict; }
  const Table& groupEntries() const { return groupEntriesDict; }
  const Table& serverEntries() const { return serverEntriesDict; }
  const Table& localFaxEntries() const { return localFaxEntriesDict; }
  const Table& localGroupEntries() const { return localGroupEntriesDict; }
  int counterOfFaxGroup() const { return m_counterOfFaxGroup; }
  int counterOfEMailGroup() const { return m_counterOfEMailGroup; }

  // Name of the notification posted when an undo or redo adds or removes an entry.
  static constexpr const char* kEntryChangedNotification = "FLAddEntryChanged";

 private:
  Table* tableOfCatalog(int catalog);
  const Table* tableOfCatalog(int catalog) const;
  // The table the look-ups search for a catalog: groups for any catalog naming a group kind.
  const Table* lookupTable(int catalog) const;
  void markDeleted(int catalog);

  Table personalEntriesDict;
  Table groupEntriesDict;
  Table serverEntriesDict;
  Table localFaxEntriesDict;
  Table localGroupEntriesDict;
  std::unique_ptr<EMail> m_email;
  int m_counterOfFaxGroup = 0;
  int m_counterOfEMailGroup = 0;
  bool deviceEntryDeleted_ = false;
  bool pcEntryDeleted_ = false;
  InvTarget deviceTarget_{this};
  InvTarget localTarget_{this};
};

}  // namespace model
