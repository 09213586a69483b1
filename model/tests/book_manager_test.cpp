// Tests of the book manager: ID allocation, identity-safe storage, undo and redo, queries, save state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/defaults.h"
#include "core/notifications.h"
#include "core/undo.h"
#include "model/AddressBookManager.h"
#include "model/GroupEntry.h"
#include "model/LocalPersonalEntry.h"
#include "model/PersonalEntry.h"
#include "model/ServerEntry.h"
#include "model_fixture.h"
#include "testsupport/TestSupport.h"

using namespace model;

namespace {

// The defaults give a name and a fax number, so tests that care only about IDs can pass the ID
// alone.
std::shared_ptr<PersonalEntry> person(std::uint16_t id, const std::string& name = "P",
                                      const std::string& fax = "0123") {
  auto e = std::make_shared<PersonalEntry>();
  e->setIdentifier(id);
  e->setName(name);
  e->setFaxNumber(fax);
  return e;
}

std::shared_ptr<GroupEntry> group(std::uint16_t id, int catalog) {
  // createEntryByType returns the base type and the cast is unchecked, so catalog must be one of
  // the group kinds.
  auto g = std::static_pointer_cast<GroupEntry>(BaseEntry::createEntryByType(catalog));
  g->setIdentifier(id);
  g->setName("G" + std::to_string(id));
  return g;
}

std::shared_ptr<LocalPersonalEntry> pcfax(std::uint16_t id, const std::string& fax = "0456") {
  auto e = std::make_shared<LocalPersonalEntry>();
  e->setIdentifier(id);
  e->setName("L" + std::to_string(id));
  e->setFaxNumber(fax);
  return e;
}

// Undo steps are grouped by hand here: with grouping by event switched off, a step begins and ends
// exactly where step() says. The preferences are reset before and after a test, so a speed dial
// setting does not reach the next one.
class BookManagerTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    core::UserDefaults::reset();
    m_undo.setGroupsByEvent(false);
  }
  void TearDown() override {
    core::UserDefaults::reset();
    ModelTest::TearDown();
  }
  void speedDial(int v) {
    // ASSERT in a helper returns from the helper only. The calling test is marked as failed but
    // goes on.
    ASSERT_TRUE(PreferencesWindowController::updatePreferenceAsNewVal(v, "Speed Dial Preference"));
  }
  // Runs one change as one undo step.
  template <class F>
  void step(F f) {
    m_undo.beginUndoGrouping();
    f();
    m_undo.endUndoGrouping();
  }

  // Declared before the book and the undo manager, so it is set up first and put back last.
  testsupport::PreferencesFolder m_prefs;  // XDG_CONFIG_HOME of the test's own, put back at the end
  AddressBookManager m_book;
  core::UndoManager m_undo;
};

TEST_F(BookManagerTest, ShippedPreferenceIsLowestFree) {
  // A key that does not exist also answers 0, so 0 serves both as the shipped setting and as the
  // answer for an unknown key.
  EXPECT_EQ(PreferencesWindowController::preferenceForKey("Speed Dial Preference"), 0);
  EXPECT_EQ(PreferencesWindowController::preferenceForKey("No Such Key"), 0);
  speedDial(1);
  EXPECT_EQ(PreferencesWindowController::preferenceForKey("Speed Dial Preference"), 1);
}

// With preference 1 the next ID follows the highest one used: {3, 7} gives 8. When the highest is
// the last slot, 99 for persons or 32 for servers, the search starts again at the low end and
// gives 1. With 0 the lowest gap wins: {1, 2, 5} gives 3. Mail groups start at 7 under both
// settings, because IDs 1 to 6 belong to fax groups. Catalog 16 gets 0, which means no ID.
TEST_F(BookManagerTest, Allocation) {
  struct Case {
    int pref;
    int catalog;
    std::vector<int> used;
    int want;
  } cases[] = {
      {1, kCatalogPersonal, {3, 7}, 8},
      {1, kCatalogPersonal, {99}, 1},
      {1, kCatalogPersonal, {}, 1},
      {0, kCatalogPersonal, {1, 2, 5}, 3},
      {1, kCatalogLocalPersonal, {1, 2, 3, 4}, 5},
      {0, kCatalogLocalPersonal, {1, 2, 3, 4}, 5},
      {1, kCatalogServer, {32}, 1},
      {0, kCatalogEmailGroup, {}, 7},
      {1, kCatalogEmailGroup, {}, 7},
      {0, 16, {}, 0},
  };
  for (const auto& c : cases) {
    AddressBookManager book;
    speedDial(c.pref);
    for (int id : c.used) {
      // Persons and PC-fax entries come from the helpers with a name and a number, other kinds
      // bare from the factory. The EntryRef conversions give all branches one type. The ID is set
      // again below because the factory does not take one.
      EntryRef e = c.catalog == kCatalogPersonal        ? EntryRef(person(static_cast<std::uint16_t>(id)))
                   : c.catalog == kCatalogLocalPersonal ? EntryRef(pcfax(static_cast<std::uint16_t>(id)))
                                                        : BaseEntry::createEntryByType(c.catalog);
      e->setIdentifier(static_cast<std::uint16_t>(id));
      ASSERT_TRUE(book.addAddressEntry(e));
    }
    EXPECT_EQ(book.identifierOfAvailble(c.catalog), c.want) << "pref " << c.pref << " catalog " << c.catalog;
  }
}

TEST_F(BookManagerTest, FullTablesAllocateNothing) {
  for (int pref : {0, 1}) {
    AddressBookManager book;
    speedDial(pref);
    for (std::uint16_t id = 1; id <= 99; ++id) ASSERT_TRUE(book.addAddressEntry(person(id)));
    EXPECT_EQ(book.identifierOfAvailble(kCatalogPersonal), 0);
    // Refused because 99 persons are stored and not because of the number 100: the table tests
    // store a person with ID 300 in a nearly empty book.
    EXPECT_FALSE(book.addAddressEntry(person(100)));
  }
  // Six fax groups fill their kind; e-mail groups can still come.
  for (std::uint16_t id = 1; id <= 6; ++id) ASSERT_TRUE(m_book.addAddressEntry(group(id, kCatalogFaxGroup)));
  EXPECT_EQ(m_book.identifierOfAvailble(kCatalogFaxGroup), 0);
  // ID 7 is free but lies in the range of the mail groups, so a fax group may not take it even
  // when its own six are used up.
  EXPECT_FALSE(m_book.isEntryIdentifierUsable(7, kCatalogFaxGroup));
  EXPECT_EQ(m_book.identifierOfAvailble(kCatalogEmailGroup), 7);
  EXPECT_TRUE(m_book.addAddressEntry(group(7, kCatalogEmailGroup)));
  EXPECT_EQ(m_book.counterOfFaxGroup(), 6);
  EXPECT_EQ(m_book.counterOfEMailGroup(), 1);

  // PC-fax entries are limited to 500. With 499 stored, one more fits and two do not.
  for (std::uint16_t id = 1; id <= 499; ++id) ASSERT_TRUE(m_book.addAddressEntry(pcfax(id)));
  EXPECT_TRUE(m_book.canAddEntriesOfType(kCatalogLocalPersonal, 1));
  EXPECT_FALSE(m_book.canAddEntriesOfType(kCatalogLocalPersonal, 2));
}

TEST_F(BookManagerTest, DeleteRemovesOnlyTheEntryGiven) {
  auto stored = group(2, kCatalogFaxGroup);
  // Same ID and catalog as the stored group but another object. Deletion compares the object
  // itself, so a stale copy cannot remove the entry that now holds its ID.
  auto impostor = group(2, kCatalogFaxGroup);
  ASSERT_TRUE(m_book.addAddressEntry(stored));
  EXPECT_FALSE(m_book.deleteAddressEntry(impostor));
  EXPECT_EQ(m_book.findAddressEntryByIdentifier(2, kCatalogFaxGroup), stored);
  EXPECT_EQ(m_book.counterOfFaxGroup(), 1);
  // The call with undo must leave nothing behind either: the counter stays and the book is not
  // marked as changed, although the last argument is true.
  m_book.deleteEntry(impostor, &m_undo, true);
  EXPECT_EQ(m_book.counterOfFaxGroup(), 1);
  EXPECT_FALSE(m_book.isDeviceNeedToSave());
  EXPECT_TRUE(m_book.deleteAddressEntry(stored));
  EXPECT_EQ(m_book.counterOfFaxGroup(), 0);
}

TEST_F(BookManagerTest, RefusedAddRecordsNoInverse) {
  auto first = person(5, "First");
  ASSERT_TRUE(m_book.addAddressEntry(first));
  // The group is opened and closed around a refused add. An inverse recorded here would offer the
  // user an undo for a change that never happened. The accepted add below shows that the same path
  // does record one.
  step([&] { EXPECT_FALSE(m_book.addEntry(person(5, "Second"), &m_undo, true)); });
  EXPECT_FALSE(m_undo.canUndo());
  step([&] { EXPECT_TRUE(m_book.addEntry(person(6, "Third"), &m_undo, true)); });
  EXPECT_TRUE(m_undo.canUndo());
  EXPECT_EQ(m_book.findAddressEntryByIdentifier(5, kCatalogPersonal), first);
}

TEST_F(BookManagerTest, DeleteAndUndoRestoreMembershipsAndFlags) {
  auto p = person(4);
  auto g1 = group(1, kCatalogFaxGroup), g3 = group(3, kCatalogFaxGroup);
  for (auto& g : {g1, g3}) g->addGroupMember(4);
  for (EntryRef e : {EntryRef(p), EntryRef(g1), EntryRef(g3)}) ASSERT_TRUE(m_book.addAddressEntry(e));
  // One group is dirty before the deletion and one is clean, so undo must put back each group's
  // own flag. Setting them all to one value would fail for g1 or for g3.
  g3->setDirty(true);
  int posts = 0;
  // The callback holds a reference to the local counter, so the observer has to be removed before
  // posts goes out of scope.
  int token = core::NotificationCenter::defaultCenter().addObserver(
      this, "FLAddEntryChanged", nullptr, [&](const core::Notification&) { ++posts; });

  step([&] { m_book.deleteEntry(p, &m_undo, p->isDirty()); });
  EXPECT_EQ(m_book.findAddressEntryByIdentifier(4, kCatalogPersonal), nullptr);
  EXPECT_FALSE(g1->isOwnerGroupOfEntry(4));
  EXPECT_FALSE(g3->isOwnerGroupOfEntry(4));
  EXPECT_TRUE(m_book.isDeviceNeedToSave());
  // A direct deletion posts nothing. Undo and redo post once each, which is how the count reaches
  // 1 and then 2.
  EXPECT_EQ(posts, 0);

  ASSERT_TRUE(m_undo.undo());
  EXPECT_EQ(m_book.findAddressEntryByIdentifier(4, kCatalogPersonal), p);
  EXPECT_TRUE(g1->isOwnerGroupOfEntry(4));
  EXPECT_TRUE(g3->isOwnerGroupOfEntry(4));
  EXPECT_FALSE(p->isDirty());
  EXPECT_FALSE(g1->isDirty());
  EXPECT_TRUE(g3->isDirty());
  EXPECT_EQ(posts, 1);

  m_book.clearDeviceAddressBookModified();
  ASSERT_TRUE(m_undo.redo());
  EXPECT_EQ(m_book.findAddressEntryByIdentifier(4, kCatalogPersonal), nullptr);
  EXPECT_FALSE(g1->isOwnerGroupOfEntry(4));
  EXPECT_EQ(posts, 2);
  core::NotificationCenter::defaultCenter().removeObserverToken(token);
}

TEST_F(BookManagerTest, IdChangeRekeysAndRefusesATakenId) {
  auto p = person(5), other = person(7);
  ASSERT_TRUE(m_book.addAddressEntry(p));
  ASSERT_TRUE(m_book.addAddressEntry(other));
  // An ID change must also move the entry to its new key. Checking both 9 and 5 catches an entry
  // that is findable under two IDs or still under the old one.
  step([&] { EXPECT_TRUE(m_book.setEntryAsIntValue(p, 9, "ID", &m_undo, true)); });
  EXPECT_EQ(m_book.findAddressEntryByIdentifier(9, kCatalogPersonal), p);
  EXPECT_EQ(m_book.findAddressEntryByIdentifier(5, kCatalogPersonal), nullptr);
  EXPECT_TRUE(p->isDirty());
  ASSERT_TRUE(m_undo.undo());
  EXPECT_EQ(m_book.findAddressEntryByIdentifier(5, kCatalogPersonal), p);
  EXPECT_EQ(p->identifier(), 5);
  EXPECT_FALSE(p->isDirty());

  // ID 7 belongs to another entry, so nothing may move. The undo above emptied the undo stack, so
  // canUndo would turn true if the refused change had recorded anything.
  step([&] { EXPECT_FALSE(m_book.setEntryAsIntValue(p, 7, "ID", &m_undo, true)); });
  EXPECT_EQ(m_book.findAddressEntryByIdentifier(7, kCatalogPersonal), other);
  EXPECT_EQ(p->identifier(), 5);
  EXPECT_FALSE(m_undo.canUndo());
}

TEST_F(BookManagerTest, EqualValuesRecordNothing) {
  auto p = person(5, "Smith");
  ASSERT_TRUE(m_book.addAddressEntry(p));
  // Setting a value that is already there must not create an empty undo step or make the entry
  // dirty. The change to "Jones" is the counterpart that has to be recorded.
  step([&] {
    m_book.setEntry(p, core::Value("Smith"), "Name", &m_undo, true);
    m_book.setEntryAsIntValue(p, 5, "ID", &m_undo, true);
  });
  EXPECT_FALSE(m_undo.canUndo());
  EXPECT_FALSE(p->isDirty());
  step([&] { m_book.setEntry(p, core::Value("Jones"), "Name", &m_undo, true); });
  ASSERT_TRUE(m_undo.undo());
  EXPECT_EQ(p->name(), "Smith");
}

TEST_F(BookManagerTest, DroppingDeviceHistoryKeepsPCFaxHistory) {
  auto p = person(1);
  auto l = pcfax(1);
  // Both adds form one undo step but are recorded under different targets. Dropping the device
  // target takes out only its half, so undo removes the PC-fax entry and the person stays.
  step([&] {
    m_book.addEntry(p, &m_undo, true);
    m_book.addEntry(l, &m_undo, true);
  });
  m_undo.removeAllActionsWithTarget(m_book.deviceTarget());
  ASSERT_TRUE(m_undo.undo());
  EXPECT_EQ(m_book.findAddressEntryByIdentifier(1, kCatalogLocalPersonal), nullptr);
  EXPECT_EQ(m_book.findAddressEntryByIdentifier(1, kCatalogPersonal), p);
}

TEST_F(BookManagerTest, QueriesSortByNumericId) {
  // Added out of order and with a two-digit ID: sorted as text, 10 would come before 2.
  for (std::uint16_t id : {10, 2, 7})
    ASSERT_TRUE(m_book.addAddressEntry(group(id, id <= 6 ? kCatalogFaxGroup : kCatalogEmailGroup)));
  ASSERT_TRUE(m_book.addAddressEntry(group(1, kCatalogFaxGroup)));
  std::vector<int> ids;
  for (const auto& e : m_book.addressEntriesOfType(kCatalogDeviceGroups)) ids.push_back(e->identifier());
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 7, 10}));

  ASSERT_TRUE(m_book.addAddressEntry(pcfax(3)));
  // An entry without a fax number is stored but left out of the list of PC-fax entries. It still
  // counts below: four groups and three PC-fax entries make 7.
  ASSERT_TRUE(m_book.addAddressEntry(pcfax(2, "")));
  ASSERT_TRUE(m_book.addAddressEntry(pcfax(20)));
  ids.clear();
  for (const auto& e : m_book.addressEntriesOfType(kCatalogLocalPersonal)) ids.push_back(e->identifier());
  EXPECT_EQ(ids, (std::vector<int>{3, 20}));

  EXPECT_FALSE(m_book.isExistsOfEntryType(3));
  EXPECT_TRUE(m_book.isExistsOfEntryType(kCatalogFaxGroup));
  EXPECT_EQ(m_book.getEntryCountOfType(kCatalogDeviceGroups | kCatalogLocalPersonal), 7);
}

TEST_F(BookManagerTest, MembersAndStorageByType) {
  auto g = group(2, kCatalogFaxGroup);
  // A group with no member IDs gives no list at all, which differs from an empty list. The group
  // need not be in the book to be asked.
  EXPECT_FALSE(m_book.getMembersOfGroup(*g).has_value());
  g->addGroupMember(1);
  g->addGroupMember(8);
  ASSERT_TRUE(m_book.addAddressEntry(person(8)));
  auto members = m_book.getMembersOfGroup(*g);
  ASSERT_TRUE(members.has_value());
  // The group names IDs 1 and 8, but only person 8 is stored. An ID without an entry is passed
  // over.
  ASSERT_EQ(members->size(), 1u);
  EXPECT_EQ((*members)[0]->identifier(), 8);

  ASSERT_TRUE(m_book.addAddressEntry(g));
  ASSERT_TRUE(m_book.addAddressEntry(pcfax(1)));
  m_book.setEmailSubject("Hi", nullptr);
  // Clears the persons and groups of the device along with the group counter. The PC-fax book and
  // the e-mail settings must survive it.
  m_book.deleteEntriesByType(kCatalogDeviceBook);
  EXPECT_EQ(m_book.getEntryCountOfType(kCatalogDeviceBook), 0);
  EXPECT_EQ(m_book.counterOfFaxGroup(), 0);
  EXPECT_TRUE(m_book.isLocalFaxEntryExists());
  EXPECT_EQ(m_book.getEmailSubject(), "Hi");
}

TEST_F(BookManagerTest, EmailSettingsUndo) {
  EXPECT_EQ(m_book.getEmailSubject(), "");
  step([&] { m_book.setEmailSubject("Report", &m_undo); });
  EXPECT_EQ(m_book.getEmailSubject(), "Report");
  ASSERT_TRUE(m_undo.undo());
  // Undoing the first subject leads back to an empty text, the same answer as before anything was
  // set.
  EXPECT_EQ(m_book.getEmailSubject(), "");
}

TEST_F(BookManagerTest, DeletionMarkOfEachBook) {
  auto l = pcfax(1);
  ASSERT_TRUE(m_book.addAddressEntry(l));
  // The entry is clean and false is passed, yet a deletion changes the file, so the book must ask
  // to be saved. The mark belongs to the PC-fax book alone.
  step([&] { m_book.deleteEntry(l, &m_undo, false); });
  EXPECT_TRUE(m_book.isPCNeedToSave());
  EXPECT_FALSE(m_book.isDeviceNeedToSave());
  m_book.clearLocalAddressBookModified();
  EXPECT_FALSE(m_book.isNeedToSave());

  // A clean server deleted sets the device mark; its redo after a clear does not set it again.
  auto s = std::make_shared<ServerEntry>();
  s->setIdentifier(3);
  ASSERT_TRUE(m_book.addAddressEntry(s));
  step([&] { m_book.deleteEntry(s, &m_undo, false); });
  EXPECT_TRUE(m_book.isDeviceNeedToSave());
  ASSERT_TRUE(m_undo.undo());
  m_book.clearDeviceAddressBookModified();
  // Undo brings the server back, and the clear stands for a save made in between.
  ASSERT_TRUE(m_undo.redo());
  EXPECT_FALSE(m_book.isDeviceNeedToSave());
}

}  // namespace
