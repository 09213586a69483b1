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

namespace {

std::shared_ptr<PersonalEntry> person(std::uint16_t id, const std::string& name = "P",
                                      const std::string& fax = "0123") {
  auto e = std::make_shared<PersonalEntry>();
  e->setIdentifier(id);
  e->setName(name);
  e->setFaxNumber(fax);
  return e;
}

std::shared_ptr<GroupEntry> group(std::uint16_t id, int catalog) {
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

class BookManagerTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    core::UserDefaults::reset();
    undo_.setGroupsByEvent(false);
  }
  void TearDown() override {
    core::UserDefaults::reset();
    ModelTest::TearDown();
  }
  void speedDial(int v) {
    ASSERT_TRUE(PreferencesWindowController::updatePreferenceAsNewVal(v, "Speed Dial Preference"));
  }
  // Runs one change as one undo step.
  template <class F>
  void step(F f) {
    undo_.beginUndoGrouping();
    f();
    undo_.endUndoGrouping();
  }

  testsupport::PreferencesFolder prefs_;  // XDG_CONFIG_HOME of the test's own, put back at the end
  AddressBookManager book_;
  core::UndoManager undo_;
};

TEST_F(BookManagerTest, ShippedPreferenceIsLowestFree) {
  EXPECT_EQ(PreferencesWindowController::preferenceForKey("Speed Dial Preference"), 0);
  EXPECT_EQ(PreferencesWindowController::preferenceForKey("No Such Key"), 0);
  speedDial(1);
  EXPECT_EQ(PreferencesWindowController::preferenceForKey("Speed Dial Preference"), 1);
}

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
    EXPECT_FALSE(book.addAddressEntry(person(100)));
  }
  // Six fax groups fill their kind; e-mail groups can still come.
  for (std::uint16_t id = 1; id <= 6; ++id) ASSERT_TRUE(book_.addAddressEntry(group(id, kCatalogFaxGroup)));
  EXPECT_EQ(book_.identifierOfAvailble(kCatalogFaxGroup), 0);
  EXPECT_FALSE(book_.isEntryIdentifierUsable(7, kCatalogFaxGroup));
  EXPECT_EQ(book_.identifierOfAvailble(kCatalogEmailGroup), 7);
  EXPECT_TRUE(book_.addAddressEntry(group(7, kCatalogEmailGroup)));
  EXPECT_EQ(book_.counterOfFaxGroup(), 6);
  EXPECT_EQ(book_.counterOfEMailGroup(), 1);

  for (std::uint16_t id = 1; id <= 499; ++id) ASSERT_TRUE(book_.addAddressEntry(pcfax(id)));
  EXPECT_TRUE(book_.canAddEntriesOfType(kCatalogLocalPersonal, 1));
  EXPECT_FALSE(book_.canAddEntriesOfType(kCatalogLocalPersonal, 2));
}

TEST_F(BookManagerTest, DeleteRemovesOnlyTheEntryGiven) {
  auto stored = group(2, kCatalogFaxGroup);
  auto impostor = group(2, kCatalogFaxGroup);
  ASSERT_TRUE(book_.addAddressEntry(stored));
  EXPECT_FALSE(book_.deleteAddressEntry(impostor));
  EXPECT_EQ(book_.findAddressEntryByIdentifier(2, kCatalogFaxGroup), stored);
  EXPECT_EQ(book_.counterOfFaxGroup(), 1);
  book_.deleteEntry(impostor, &undo_, true);
  EXPECT_EQ(book_.counterOfFaxGroup(), 1);
  EXPECT_FALSE(book_.isDeviceNeedToSave());
  EXPECT_TRUE(book_.deleteAddressEntry(stored));
  EXPECT_EQ(book_.counterOfFaxGroup(), 0);
}

TEST_F(BookManagerTest, RefusedAddRecordsNoInverse) {
  auto first = person(5, "First");
  ASSERT_TRUE(book_.addAddressEntry(first));
  step([&] { book_.addEntry(person(5, "Second"), &undo_, true); });
  EXPECT_FALSE(undo_.canUndo());
  EXPECT_EQ(book_.findAddressEntryByIdentifier(5, kCatalogPersonal), first);
}

TEST_F(BookManagerTest, DeleteAndUndoRestoreMembershipsAndFlags) {
  auto p = person(4);
  auto g1 = group(1, kCatalogFaxGroup), g3 = group(3, kCatalogFaxGroup);
  for (auto& g : {g1, g3}) g->addGroupMember(4);
  for (EntryRef e : {EntryRef(p), EntryRef(g1), EntryRef(g3)}) ASSERT_TRUE(book_.addAddressEntry(e));
  g3->setDirty(true);
  int posts = 0;
  int token = core::NotificationCenter::defaultCenter().addObserver(
      this, "FLAddEntryChanged", nullptr, [&](const core::Notification&) { ++posts; });

  step([&] { book_.deleteEntry(p, &undo_, p->isDirty()); });
  EXPECT_EQ(book_.findAddressEntryByIdentifier(4, kCatalogPersonal), nullptr);
  EXPECT_FALSE(g1->isOwnerGroupOfEntry(4));
  EXPECT_FALSE(g3->isOwnerGroupOfEntry(4));
  EXPECT_TRUE(book_.isDeviceNeedToSave());
  EXPECT_EQ(posts, 0);

  ASSERT_TRUE(undo_.undo());
  EXPECT_EQ(book_.findAddressEntryByIdentifier(4, kCatalogPersonal), p);
  EXPECT_TRUE(g1->isOwnerGroupOfEntry(4));
  EXPECT_TRUE(g3->isOwnerGroupOfEntry(4));
  EXPECT_FALSE(p->isDirty());
  EXPECT_FALSE(g1->isDirty());
  EXPECT_TRUE(g3->isDirty());
  EXPECT_EQ(posts, 1);

  book_.clearDeviceAddressBookModified();
  ASSERT_TRUE(undo_.redo());
  EXPECT_EQ(book_.findAddressEntryByIdentifier(4, kCatalogPersonal), nullptr);
  EXPECT_FALSE(g1->isOwnerGroupOfEntry(4));
  EXPECT_EQ(posts, 2);
  core::NotificationCenter::defaultCenter().removeObserverToken(token);
}

TEST_F(BookManagerTest, IdChangeRekeysAndRefusesATakenId) {
  auto p = person(5), other = person(7);
  ASSERT_TRUE(book_.addAddressEntry(p));
  ASSERT_TRUE(book_.addAddressEntry(other));
  step([&] { EXPECT_TRUE(book_.setEntryAsIntValue(p, 9, "ID", &undo_, true)); });
  EXPECT_EQ(book_.findAddressEntryByIdentifier(9, kCatalogPersonal), p);
  EXPECT_EQ(book_.findAddressEntryByIdentifier(5, kCatalogPersonal), nullptr);
  EXPECT_TRUE(p->isDirty());
  ASSERT_TRUE(undo_.undo());
  EXPECT_EQ(book_.findAddressEntryByIdentifier(5, kCatalogPersonal), p);
  EXPECT_EQ(p->identifier(), 5);
  EXPECT_FALSE(p->isDirty());

  step([&] { EXPECT_FALSE(book_.setEntryAsIntValue(p, 7, "ID", &undo_, true)); });
  EXPECT_EQ(book_.findAddressEntryByIdentifier(7, kCatalogPersonal), other);
  EXPECT_EQ(p->identifier(), 5);
  EXPECT_FALSE(undo_.canUndo());
}

TEST_F(BookManagerTest, EqualValuesRecordNothing) {
  auto p = person(5, "Smith");
  ASSERT_TRUE(book_.addAddressEntry(p));
  step([&] {
    book_.setEntry(p, core::Value("Smith"), "Name", &undo_, true);
    book_.setEntryAsIntValue(p, 5, "ID", &undo_, true);
  });
  EXPECT_FALSE(undo_.canUndo());
  EXPECT_FALSE(p->isDirty());
  step([&] { book_.setEntry(p, core::Value("Jones"), "Name", &undo_, true); });
  ASSERT_TRUE(undo_.undo());
  EXPECT_EQ(p->name(), "Smith");
}

TEST_F(BookManagerTest, DroppingDeviceHistoryKeepsPCFaxHistory) {
  auto p = person(1);
  auto l = pcfax(1);
  step([&] {
    book_.addEntry(p, &undo_, true);
    book_.addEntry(l, &undo_, true);
  });
  undo_.removeAllActionsWithTarget(book_.deviceTarget());
  ASSERT_TRUE(undo_.undo());
  EXPECT_EQ(book_.findAddressEntryByIdentifier(1, kCatalogLocalPersonal), nullptr);
  EXPECT_EQ(book_.findAddressEntryByIdentifier(1, kCatalogPersonal), p);
}

TEST_F(BookManagerTest, QueriesSortByNumericId) {
  for (std::uint16_t id : {10, 2, 7})
    ASSERT_TRUE(book_.addAddressEntry(group(id, id <= 6 ? kCatalogFaxGroup : kCatalogEmailGroup)));
  ASSERT_TRUE(book_.addAddressEntry(group(1, kCatalogFaxGroup)));
  std::vector<int> ids;
  for (const auto& e : book_.addressEntriesOfType(kCatalogDeviceGroups)) ids.push_back(e->identifier());
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 7, 10}));

  ASSERT_TRUE(book_.addAddressEntry(pcfax(3)));
  ASSERT_TRUE(book_.addAddressEntry(pcfax(2, "")));
  ASSERT_TRUE(book_.addAddressEntry(pcfax(20)));
  ids.clear();
  for (const auto& e : book_.addressEntriesOfType(kCatalogLocalPersonal)) ids.push_back(e->identifier());
  EXPECT_EQ(ids, (std::vector<int>{3, 20}));

  EXPECT_FALSE(book_.isExistsOfEntryType(3));
  EXPECT_TRUE(book_.isExistsOfEntryType(kCatalogFaxGroup));
  EXPECT_EQ(book_.getEntryCountOfType(kCatalogDeviceGroups | kCatalogLocalPersonal), 7);
}

TEST_F(BookManagerTest, MembersAndStorageByType) {
  auto g = group(2, kCatalogFaxGroup);
  EXPECT_FALSE(book_.getMembersOfGroup(*g).has_value());
  g->addGroupMember(1);
  g->addGroupMember(8);
  ASSERT_TRUE(book_.addAddressEntry(person(8)));
  auto members = book_.getMembersOfGroup(*g);
  ASSERT_TRUE(members.has_value());
  ASSERT_EQ(members->size(), 1u);
  EXPECT_EQ((*members)[0]->identifier(), 8);

  ASSERT_TRUE(book_.addAddressEntry(g));
  ASSERT_TRUE(book_.addAddressEntry(pcfax(1)));
  book_.setEmailSubject("Hi", nullptr);
  book_.deleteEntriesByType(kCatalogDeviceBook);
  EXPECT_EQ(book_.getEntryCountOfType(kCatalogDeviceBook), 0);
  EXPECT_EQ(book_.counterOfFaxGroup(), 0);
  EXPECT_TRUE(book_.isLocalFaxEntryExists());
  EXPECT_EQ(book_.getEmailSubject(), "Hi");
}

TEST_F(BookManagerTest, EmailSettingsUndo) {
  EXPECT_EQ(book_.getEmailSubject(), "");
  step([&] { book_.setEmailSubject("Report", &undo_); });
  EXPECT_EQ(book_.getEmailSubject(), "Report");
  ASSERT_TRUE(undo_.undo());
  EXPECT_EQ(book_.getEmailSubject(), "");
}

TEST_F(BookManagerTest, DeletionMarkOfEachBook) {
  auto l = pcfax(1);
  ASSERT_TRUE(book_.addAddressEntry(l));
  step([&] { book_.deleteEntry(l, &undo_, false); });
  EXPECT_TRUE(book_.isPCNeedToSave());
  EXPECT_FALSE(book_.isDeviceNeedToSave());
  book_.clearLocalAddressBookModified();
  EXPECT_FALSE(book_.isNeedToSave());

  // A clean server deleted sets the device mark; its redo after a clear does not set it again.
  auto s = std::make_shared<ServerEntry>();
  s->setIdentifier(3);
  ASSERT_TRUE(book_.addAddressEntry(s));
  step([&] { book_.deleteEntry(s, &undo_, false); });
  EXPECT_TRUE(book_.isDeviceNeedToSave());
  ASSERT_TRUE(undo_.undo());
  book_.clearDeviceAddressBookModified();
  ASSERT_TRUE(undo_.redo());
  EXPECT_FALSE(book_.isDeviceNeedToSave());
}

}  // namespace
