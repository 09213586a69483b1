// The address-book manager: storage, ID allocation, undoable changes, queries and save state.
#include "model/AddressBookManager.h"

#include <algorithm>

#include "core/bundle.h"
#include "core/defaults.h"
#include "core/notifications.h"
#include "core/plist.h"
#include "core/undo.h"
#include "model/GroupEntry.h"
#include "model/LocalPersonalEntry.h"
#include "model/PersonalEntry.h"
#include "model/Variant.h"

namespace model {

namespace {

// Stores address-book entries in tables keyed by 16-bit ID, hands out free IDs, answers queries
// and tracks unsaved changes. Fax and e-mail groups share one table and are told apart by two
// counters, which must rise and fall with it. The editing methods take an optional undo manager
// and record the opposite call with the old state; that call passes the same undo manager on, so
// replaying it records its own opposite. Groups know their members by ID, so deleting an entry
// first cuts its group ties and then removes it from its table.
struct Limits {
  int capacity;
  std::uint16_t first, last;
};

// Capacity and allocation range of a catalog; none for catalogs the manager does not store.
std::optional<Limits> limitsOfCatalog(int catalog) {
  // The two kinds of device group share one table, so their ranges must not overlap: 1 to 6 for
  // fax, 7 to 16 for e-mail.
  switch (catalog) {
    case kCatalogPersonal:
      return Limits{99, 1, 99};
    case kCatalogFaxGroup:
      return Limits{6, 1, 6};
    case kCatalogEmailGroup:
      return Limits{10, 7, 16};
    case kCatalogServer:
      return Limits{32, 1, 32};
    case kCatalogLocalPersonal:
    case kCatalogLocalGroup:
      return Limits{500, 1, 500};
    default:
      return std::nullopt;
  }
}

std::shared_ptr<GroupEntry> asGroup(const EntryRef& e) { return std::dynamic_pointer_cast<GroupEntry>(e); }

bool hasText(const std::optional<std::string>& v) { return v && !v->empty(); }

void postEntryChanged() {
  core::NotificationCenter::defaultCenter().post(AddressBookManager::kEntryChangedNotification);
}

}  // namespace

namespace PreferencesWindowController {

// The user's stored value wins, even when it is 0. Without one the value comes from the
// Preferences dictionary of the bundled AddressBook.plist, and 0 stands for anything missing on
// the way.
int preferenceForKey(std::string_view key) {
  auto defaults = core::UserDefaults::standard();
  if (defaults && defaults->contains(key)) return static_cast<int>(defaults->integerForKey(key));
  auto bundle = core::Bundle::main();
  if (!bundle) return 0;
  auto path = bundle->pathForResource("AddressBook", "plist");
  if (!path) return 0;
  auto plist = core::readPropertyList(*path);
  if (!plist || !plist->dict()) return 0;
  const core::Value* prefs = plist->dict()->find("Preferences");
  if (!prefs || !prefs->dict()) return 0;
  const core::Value* v = prefs->dict()->find(key);
  return v ? static_cast<int>(v->intValue()) : 0;
}

// Writes to the user defaults, which preferenceForKey asks first, so a stored value hides the
// bundled one. False when there are no defaults to write to.
bool updatePreferenceAsNewVal(int value, std::string_view key) {
  auto defaults = core::UserDefaults::standard();
  return defaults && defaults->setObject(core::Value(value), key);
}

}  // namespace PreferencesWindowController

AddressBookManager::AddressBookManager() = default;

// Chooses the undo proxy: PC-side catalogs go through localTarget_, the rest through
// deviceTarget_. Both belong to the manager and recorded calls hold them as plain pointers, so no
// recorded call may run after the manager is gone.
InvTarget* AddressBookManager::invTarget(int catalog) {
  return (catalog == kCatalogLocalPersonal || catalog == kCatalogLocalGroup || catalog == kCatalogLocalBook)
             ? &localTarget_
             : &deviceTarget_;
}

AddressBookManager::Table* AddressBookManager::tableOfCatalog(int catalog) {
  return const_cast<Table*>(static_cast<const AddressBookManager*>(this)->tableOfCatalog(catalog));
}

const AddressBookManager::Table* AddressBookManager::tableOfCatalog(int catalog) const {
  switch (catalog) {
    case kCatalogPersonal:
      return &personalEntriesDict;
    case kCatalogFaxGroup:
    case kCatalogEmailGroup:
      return &groupEntriesDict;
    case kCatalogServer:
      return &serverEntriesDict;
    case kCatalogLocalPersonal:
      return &localFaxEntriesDict;
    case kCatalogLocalGroup:
      return &localGroupEntriesDict;
    default:
      return nullptr;
  }
}

// Stores without undo. A full catalog or a taken ID is refused, so the assignment below never
// replaces an entry, and a group counter rises once per stored group.
bool AddressBookManager::addAddressEntry(const EntryRef& entry) {
  if (!entry) return false;
  int catalog = entry->typeOfCatalog();
  Table* table = tableOfCatalog(catalog);
  if (!table || !isEntryIdentifierUsable(entry->identifier(), catalog)) return false;
  (*table)[entry->identifier()] = entry;
  if (catalog == kCatalogFaxGroup) ++m_counterOfFaxGroup;
  if (catalog == kCatalogEmailGroup) ++m_counterOfEMailGroup;
  return true;
}

bool AddressBookManager::deleteAddressEntry(const EntryRef& entry) {
  if (!entry) return false;
  int catalog = entry->typeOfCatalog();
  Table* table = tableOfCatalog(catalog);
  if (!table) return false;
  auto it = table->find(entry->identifier());
  // Only this very entry goes: another entry under the same ID stays, and so do the counters.
  if (it == table->end() || it->second != entry) return false;
  table->erase(it);
  if (catalog == kCatalogFaxGroup) --m_counterOfFaxGroup;
  if (catalog == kCatalogEmailGroup) --m_counterOfEMailGroup;
  return true;
}

// Clears device tables without recording undo. Both group kinds live in one table, so only groups
// whose catalog is in the mask are erased, and only their counter returns to 0.
void AddressBookManager::deleteEntriesByType(int mask) {
  if (mask & kCatalogPersonal) personalEntriesDict.clear();
  if (mask & kCatalogDeviceGroups) {
    std::erase_if(groupEntriesDict,
                  [mask](const auto& item) { return (item.second->typeOfCatalog() & mask) != 0; });
    if (mask & kCatalogFaxGroup) m_counterOfFaxGroup = 0;
    if (mask & kCatalogEmailGroup) m_counterOfEMailGroup = 0;
  }
  if (mask & kCatalogServer) serverEntriesDict.clear();
}

void AddressBookManager::removeAllPCEntry() {
  localFaxEntriesDict.clear();
  localGroupEntriesDict.clear();
}

void AddressBookManager::markDeleted(int catalog) {
  if (catalog & 0x0F)
    deviceEntryDeleted_ = true;
  else
    pcEntryDeleted_ = true;
}

bool AddressBookManager::addEntry(const EntryRef& entry, core::UndoManager* undo, bool dirty) {
  if (!entry) return false;
  entry->setDirty(dirty);
  // The inverse is recorded only for an entry that was really stored: undoing a refused add must
  // not take out another entry.
  if (!addAddressEntry(entry)) return false;
  if (undo) {
    InvTarget* proxy = invTarget(*entry);
    // Passing `undo` along makes the replayed deletion record an addition in turn, which is what
    // redo needs.
    undo->prepareWithInvocationTarget(
        proxy, [proxy, entry, undo, dirty] { proxy->target()->deleteEntry(entry, undo, dirty); });
    if (undo->isUndoing() || undo->isRedoing()) postEntryChanged();
  }
  return true;
}

// Removes a stored entry together with its group ties. The ties are cut first, each through
// deleteMember with its own undo record, and the table entry goes last.
void AddressBookManager::deleteEntry(const EntryRef& entry, core::UndoManager* undo, bool dirty) {
  if (!entry) return;
  int catalog = entry->typeOfCatalog();
  Table* table = tableOfCatalog(catalog);
  if (!table) return;
  auto it = table->find(entry->identifier());
  // Checked before anything is recorded: an entry that is not stored under its own ID must leave
  // no undo step and keep its memberships.
  if (it == table->end() || it->second != entry) return;
  if (undo) {
    InvTarget* proxy = invTarget(*entry);
    undo->prepareWithInvocationTarget(
        proxy, [proxy, entry, undo, dirty] { proxy->target()->addEntry(entry, undo, dirty); });
  }
  if (catalog & kCatalogDeviceGroups)
    removeAllMembersFromGroupEntry(asGroup(entry), undo);
  else if (catalog & kCatalogPersonal)
    removeOwnedRelationsForPersonalEntry(entry, undo);
  else if (catalog & kCatalogLocalGroup)
    removeAllMembersFromGroupEntry(asGroup(entry), undo);
  else if (catalog & kCatalogLocalPersonal)
    removeOwnedRelationsForPersonalEntry(entry, undo);
  deleteAddressEntry(entry);
  // A deletion replayed by undo or redo posts the change but does not raise the deleted flag.
  if (undo && (undo->isUndoing() || undo->isRedoing()))
    postEntryChanged();
  else
    markDeleted(catalog);
}

bool AddressBookManager::setEntryAsIntValue(const EntryRef& entry, int value, std::string_view key,
                                            core::UndoManager* undo, bool dirty) {
  if (!entry) return false;
  int old = entry->intValueForKey(key);
  // Needed for IDs too: moving an entry onto its own ID would otherwise find the entry itself in
  // the table and be refused.
  if (old == value) return true;
  int catalog = entry->typeOfCatalog();
  if (key == "ID") {
    Table* table = tableOfCatalog(catalog);
    if (!table) return false;
    auto it = table->find(entry->identifier());
    // An entry that is not in the table just has its number changed. For a stored one the range
    // test comes first, since 65536 cast to 16 bits would be 0.
    if (it != table->end() && it->second == entry) {
      // Moving onto an ID another entry holds would overwrite it: refuse.
      if (value < 0 || value > 0xFFFF || table->count(static_cast<std::uint16_t>(value))) return false;
      // The table key is moved while the entry still reports its old ID; setIntValue below then
      // brings the entry into line with its key.
      table->erase(it);
      (*table)[static_cast<std::uint16_t>(value)] = entry;
    }
  }
  if (undo) {
    InvTarget* proxy = invTarget(*entry);
    // The dirty mark from before the change is recorded, so undo restores it along with the value.
    bool wasDirty = entry->isDirty();
    std::string k(key);
    undo->prepareWithInvocationTarget(proxy, [proxy, entry, old, k, undo, wasDirty] {
      proxy->target()->setEntryAsIntValue(entry, old, k, undo, wasDirty);
    });
  }
  entry->setIntValue(value, key);
  entry->setDirty(dirty);
  return true;
}

void AddressBookManager::setEntry(const EntryRef& entry, const core::Value& value, std::string_view key,
                                  core::UndoManager* undo, bool dirty) {
  if (!entry) return;
  std::optional<std::string> old = entry->valueForKey(key);
  // Only texts are compared; a value of another type, or a key without an old value, is written
  // even if nothing changes.
  if (old && value.string() && *old == *value.string()) return;
  if (undo) {
    InvTarget* proxy = invTarget(*entry);
    bool wasDirty = entry->isDirty();
    core::Value oldValue = old ? core::Value(*old) : core::Value();
    std::string k(key);
    undo->prepareWithInvocationTarget(proxy, [proxy, entry, oldValue, k, undo, wasDirty] {
      proxy->target()->setEntry(entry, oldValue, k, undo, wasDirty);
    });
  }
  entry->setObject(value, key);
  entry->setDirty(dirty);
}

void AddressBookManager::addMember(const EntryRef& member, const std::shared_ptr<GroupEntry>& group,
                                   core::UndoManager* undo, bool groupDirty, bool memberDirty) {
  // A member already in the group is left alone, so no ID is added twice and no undo step is
  // recorded for it.
  if (!member || !group || group->isOwnerGroupOfEntry(member->identifier())) return;
  if (undo) {
    InvTarget* proxy = invTarget(*group);
    bool gd = group->isDirty(), md = member->isDirty();
    undo->prepareWithInvocationTarget(proxy, [proxy, member, group, undo, gd, md] {
      proxy->target()->deleteMember(member, group, undo, gd, md);
    });
  }
  group->addGroupMember(member->identifier());
  group->setDirty(groupDirty);
  member->setDirty(memberDirty);
}

void AddressBookManager::deleteMember(const EntryRef& member, const std::shared_ptr<GroupEntry>& group,
                                      core::UndoManager* undo, bool groupDirty, bool memberDirty) {
  // The mirror of addMember: an entry outside the group causes no change and no undo step, so undo
  // cannot add a member that was never there.
  if (!member || !group || !group->isOwnerGroupOfEntry(member->identifier())) return;
  if (undo) {
    InvTarget* proxy = invTarget(*group);
    bool gd = group->isDirty(), md = member->isDirty();
    undo->prepareWithInvocationTarget(proxy, [proxy, member, group, undo, gd, md] {
      proxy->target()->addMember(member, group, undo, gd, md);
    });
  }
  group->deleteGroupMember(member->identifier());
  group->setDirty(groupDirty);
  member->setDirty(memberDirty);
}

void AddressBookManager::removeOwnedRelationsForPersonalEntry(const EntryRef& entry,
                                                              core::UndoManager* undo) {
  if (!entry) return;
  for (const auto& group : getOwnerGroupsOfPersonalEntry(*entry))
    deleteMember(entry, group, undo, true, true);
}

void AddressBookManager::removeAllMembersFromGroupEntry(const std::shared_ptr<GroupEntry>& group,
                                                        core::UndoManager* undo) {
  if (!group) return;
  // The loop runs over a separate list, so deleteMember may shrink the group meanwhile. A group
  // without members gives no list at all.
  auto members = getMembersOfGroup(*group);
  if (!members) return;
  for (const auto& m : *members) deleteMember(m, group, undo, true, true);
}

void AddressBookManager::setEmailSubject(const std::optional<std::string>& subject, core::UndoManager* undo) {
  // The e-mail record is made on first use; until then the getters return empty text.
  if (!m_email) m_email = std::make_unique<EMail>();
  if (undo) {
    InvTarget* proxy = invTarget(kCatalogEmail);
    // Read before the change; an absent subject is recorded as absent, not as empty text.
    std::optional<std::string> old = m_email->subject();
    undo->prepareWithInvocationTarget(proxy,
                                      [proxy, old, undo] { proxy->target()->setEmailSubject(old, undo); });
  }
  m_email->setSubject(subject);
}

void AddressBookManager::setEmailContent(const std::optional<std::string>& content, core::UndoManager* undo) {
  if (!m_email) m_email = std::make_unique<EMail>();
  if (undo) {
    InvTarget* proxy = invTarget(kCatalogEmail);
    std::optional<std::string> old = m_email->content();
    undo->prepareWithInvocationTarget(proxy,
                                      [proxy, old, undo] { proxy->target()->setEmailContent(old, undo); });
  }
  m_email->setContent(content);
}

bool AddressBookManager::isEntryIdentifierUsable(std::uint16_t id, int catalog) const {
  auto limits = limitsOfCatalog(catalog);
  const Table* table = tableOfCatalog(catalog);
  if (!limits || !table) return false;
  // Group counts come from the counters, because the shared table's size would add fax and e-mail
  // groups together.
  int used = catalog == kCatalogFaxGroup     ? m_counterOfFaxGroup
             : catalog == kCatalogEmailGroup ? m_counterOfEMailGroup
                                             : static_cast<int>(table->size());
  // A full catalog makes every ID unusable, even a free one.
  if (used >= limits->capacity) return false;
  return table->count(id) == 0;
}

std::uint16_t AddressBookManager::identifierOfAvailble(int catalog) const {
  auto limits = limitsOfCatalog(catalog);
  if (!limits) return 0;
  auto lowestFree = [&]() -> std::uint16_t {
    for (int id = limits->first; id <= limits->last; ++id)
      if (isEntryIdentifierUsable(static_cast<std::uint16_t>(id), catalog))
        return static_cast<std::uint16_t>(id);
    return 0;
  };
  bool aboveHighest = PreferencesWindowController::preferenceForKey("Speed Dial Preference") != 0;
  if (!aboveHighest || !IsDeviceCatalog(catalog)) return lowestFree();
  // Walks down from the top to the highest ID in use. With personal IDs 1, 2 and 5 it stops at 5
  // and the candidate is 6, where the lowest free ID would be 3; with none in use it ends at 0 and
  // gives 1.
  int id = limits->last;
  while (id >= limits->first && isEntryIdentifierUsable(static_cast<std::uint16_t>(id), catalog)) --id;
  int candidate = id + 1;
  // With personal ID 99 in use the candidate would be 100, past the range, so the next line
  // decides.
  if (candidate <= limits->last) return static_cast<std::uint16_t>(candidate);
  return isFaxdeckVariant() ? 0 : lowestFree();  // faxdeck's form does not fall back
}

bool AddressBookManager::canAddEntriesOfType(int catalog, int count) const {
  if (isFaxdeckVariant()) {  // the PC-fax limit whatever the count, the top run alone with speed dial
    if (catalog == kCatalogLocalPersonal) return localFaxEntriesDict.size() < 500;
    if (catalog == kCatalogLocalGroup) return localGroupEntriesDict.size() < 500;
  }
  if (catalog == kCatalogLocalPersonal) return static_cast<int>(localFaxEntriesDict.size()) + count <= 500;
  if (catalog == kCatalogLocalGroup) return static_cast<int>(localGroupEntriesDict.size()) + count <= 500;
  auto limits = limitsOfCatalog(catalog);
  if (!limits) return false;
  int used = catalog == kCatalogPersonal   ? static_cast<int>(personalEntriesDict.size())
             : catalog == kCatalogServer   ? static_cast<int>(serverEntriesDict.size())
             : catalog == kCatalogFaxGroup ? m_counterOfFaxGroup
                                           : m_counterOfEMailGroup;
  used = static_cast<std::uint16_t>(used);
  if (PreferencesWindowController::preferenceForKey("Speed Dial Preference") != 0) {
    // Counts the free IDs in one piece at the top of the range. With 97 the highest personal ID in
    // use, the run is 98 and 99, so a count of 2 fits; a count of 3 is left to the capacity test,
    // or refused in the faxdeck variant.
    int run = 0;
    for (int id = limits->last;
         id >= limits->first && isEntryIdentifierUsable(static_cast<std::uint16_t>(id), catalog); --id)
      ++run;
    if (run >= count) return true;
    if (isFaxdeckVariant()) return false;
  }
  return used + count <= limits->capacity;
}

// Inserts into a list that must already be sorted by ID; 5 into 2, 5, 9 goes before the old 5. The
// entry must not be null.
void AddressBookManager::addEntry(const EntryRef& entry, std::vector<EntryRef>& list) {
  auto pos = std::lower_bound(list.begin(), list.end(), entry->identifier(),
                              [](const EntryRef& e, std::uint16_t id) { return e->identifier() < id; });
  list.insert(pos, entry);
}

// Sections follow each other in a fixed order, so the result ascends within a section but not
// across sections.
std::vector<EntryRef> AddressBookManager::addressEntriesOfType(int f) const {
  std::vector<EntryRef> out;
  // Tables are keyed by integer IDs, so each section comes out ascending already.
  if (f & kCatalogPersonal) {
    for (const auto& [id, e] : personalEntriesDict) {
      // The two filter bits add up: with both set, an entry needs a phone number and an e-mail
      // address.
      if ((f & 0x100) && !hasText(e->valueForKey("Phone Number"))) continue;
      if ((f & 0x200) && !hasText(e->valueForKey("E-Mail Address"))) continue;
      out.push_back(e);
    }
  }
  if (f & kCatalogLocalPersonal)
    for (const auto& [id, e] : localFaxEntriesDict)
      if (hasText(e->valueForKey("Phone Number"))) out.push_back(e);
  if (f & kCatalogLocalGroup)
    for (const auto& [id, e] : localGroupEntriesDict)
      if (e->typeOfCatalog() == kCatalogLocalGroup) out.push_back(e);
  if (f & kCatalogDeviceGroups) {
    // Fax groups (1-6) sort before e-mail groups (7-16) by ID alone.
    for (const auto& [id, e] : groupEntriesDict)
      if (e->typeOfCatalog() & f) out.push_back(e);
  }
  if (f & kCatalogServer)
    for (const auto& [id, e] : serverEntriesDict) out.push_back(e);
  return out;
}

std::optional<std::vector<EntryRef>> AddressBookManager::getMembersOfGroup(const GroupEntry& group) const {
  // No value means a group without members; an empty list means that none of its member IDs
  // matches a stored entry.
  if (group.getMemberCount() <= 0) return std::nullopt;
  // Local groups refer to the PC personal table, other groups to the device's, so the same ID can
  // mean different entries.
  int catalog = group.typeOfCatalog() == kCatalogLocalGroup ? kCatalogLocalPersonal : kCatalogPersonal;
  std::vector<EntryRef> out;
  for (std::uint16_t id : group.members())
    if (EntryRef e = findAddressEntryByIdentifier(id, catalog)) out.push_back(e);
  return out;
}

std::vector<std::shared_ptr<GroupEntry>> AddressBookManager::getOwnerGroupsOfPersonalEntry(
    const BaseEntry& entry) const {
  // Groups are matched by ID alone, so the right table has to be chosen first: ID 5 can exist on
  // both sides.
  const Table& groups =
      entry.typeOfCatalog() == kCatalogLocalPersonal ? localGroupEntriesDict : groupEntriesDict;
  std::vector<std::shared_ptr<GroupEntry>> out;
  for (const auto& [id, e] : groups)
    if (auto g = asGroup(e); g && g->isOwnerGroupOfEntry(entry.identifier())) out.push_back(g);
  return out;
}

const AddressBookManager::Table* AddressBookManager::lookupTable(int catalog) const {
  if (catalog == kCatalogPersonal || catalog == kCatalogLocalPersonal || catalog == kCatalogLocalGroup)
    return tableOfCatalog(catalog);
  // Unlike tableOfCatalog, this accepts both group bits combined, since either kind is in the one
  // table.
  if (catalog & kCatalogDeviceGroups) return &groupEntriesDict;
  return catalog == kCatalogServer ? &serverEntriesDict : nullptr;
}

EntryRef AddressBookManager::findAddressEntryByIdentifier(std::uint16_t id, int catalog) const {
  const Table* table = lookupTable(catalog);
  if (!table) return nullptr;
  auto it = table->find(id);
  return it == table->end() ? nullptr : it->second;
}

EntryRef AddressBookManager::findAddressEntryByQueryDict(const core::Dict& query, int catalog) const {
  return findAddressEntryByQueryDictWithoutEntry(query, catalog, nullptr);
}

// Returns the first match in ID order. The excluded entry is recognised by its address, not its
// ID; null excludes none, as no stored entry is null.
EntryRef AddressBookManager::findAddressEntryByQueryDictWithoutEntry(const core::Dict& query, int catalog,
                                                                     const BaseEntry* exclude) const {
  const Table* table = lookupTable(catalog);
  if (!table) return nullptr;
  for (const auto& [id, e] : *table)
    if (e.get() != exclude && e->isTheSearchEntry(query)) return e;
  return nullptr;
}

bool AddressBookManager::isExistsOfEntryType(int f) const {
  // The personal bit decides alone when it is set; other catalogs in `f` are then not looked at.
  if (f & kCatalogPersonal) {
    if (personalEntriesDict.empty()) return false;
    for (const auto& [id, e] : personalEntriesDict) {
      if ((f & 0x100) && !hasText(e->valueForKey("Phone Number"))) continue;
      if ((f & 0x200) && !hasText(e->valueForKey("E-Mail Address"))) continue;
      return true;
    }
    return false;
  }
  if (f == kCatalogLocalPersonal) return !localFaxEntriesDict.empty();
  if (f == kCatalogLocalGroup) return !localGroupEntriesDict.empty();
  if (f & kCatalogDeviceGroups) {
    int n = f == kCatalogFaxGroup     ? m_counterOfFaxGroup
            : f == kCatalogEmailGroup ? m_counterOfEMailGroup
                                      : m_counterOfFaxGroup + m_counterOfEMailGroup;
    return n > 0;
  }
  if (f & kCatalogServer) return !serverEntriesDict.empty();
  return false;
}

// The filter bits of addressEntriesOfType have no effect here: entries without a phone number
// count too.
int AddressBookManager::getEntryCountOfType(int mask) const {
  int n = 0;
  if (mask & kCatalogPersonal) n += static_cast<int>(personalEntriesDict.size());
  if (mask & kCatalogLocalPersonal) n += static_cast<int>(localFaxEntriesDict.size());
  if (mask & kCatalogLocalGroup) n += static_cast<int>(localGroupEntriesDict.size());
  if (mask & kCatalogServer) n += static_cast<int>(serverEntriesDict.size());
  if (mask & kCatalogFaxGroup) n += m_counterOfFaxGroup;
  if (mask & kCatalogEmailGroup) n += m_counterOfEMailGroup;
  return n;
}

std::string AddressBookManager::getEmailSubject() const {
  return m_email && m_email->subject() ? *m_email->subject() : std::string();
}

std::string AddressBookManager::getEmailContent() const {
  return m_email && m_email->content() ? *m_email->content() : std::string();
}

// Stops at the first dirty entry; an empty table counts as unmodified.
bool AddressBookManager::isElementModified(const Table& table) {
  return std::any_of(table.begin(), table.end(), [](const auto& item) { return item.second->isDirty(); });
}

void AddressBookManager::clearDirty(Table& table) {
  for (auto& [id, e] : table) e->setDirty(false);
}

bool AddressBookManager::isDeviceAddressBookModified() const {
  return isElementModified(personalEntriesDict) || isElementModified(groupEntriesDict) ||
         isElementModified(serverEntriesDict) || (m_email && m_email->isDirty());
}

bool AddressBookManager::isLocalAddressBookModified() const {
  return isElementModified(localFaxEntriesDict) || isElementModified(localGroupEntriesDict);
}

// Resets the deleted flag along with the marks, because a deleted entry is no longer in a table to
// carry a mark of its own.
void AddressBookManager::clearDeviceAddressBookModified() {
  deviceEntryDeleted_ = false;
  clearDirty(personalEntriesDict);
  clearDirty(groupEntriesDict);
  clearDirty(serverEntriesDict);
  if (m_email) m_email->setDirty(false);
}

// The PC-side counterpart; device marks and the e-mail record stay as they are.
void AddressBookManager::clearLocalAddressBookModified() {
  pcEntryDeleted_ = false;
  clearDirty(localFaxEntriesDict);
  clearDirty(localGroupEntriesDict);
}

}  // namespace model
