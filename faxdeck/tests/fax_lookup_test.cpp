// The address-book look-up and its rows: the PC-fax and device listings, the tabs and their reads,
// adding (duplicates, the 30-row limit, group members), search, sort, delete and property sheets.
#include <gtest/gtest.h>

#include <cstdlib>

#include "appkit/Application.h"
#include "appkit/Robot.h"
#include "faxdeck/LookupRows.h"
#include "faxdeck/PDEHelpers.h"
#include "faxdeck/addrBookLookup.h"
#include "model/AddressBookManager.h"
#include "model/GroupEntry.h"
#include "model/LocalPersonalEntry.h"
#include "model/PersonalEntry.h"
#include "model/ServerEntry.h"
#include "ui/Engine.h"

using namespace faxdeck;
using Names = std::vector<std::string>;

namespace {

const std::string kSource = std::getenv("SUITE_SOURCE_DIR");
// The text is compared whole, so the carriage return and line feed between the two sentences
// count.
const std::string kLimit =
    "Cannot add to Recipient List.\r\nOnly up to 30 entries can be added to Recipient List.";

// This makes an entry of the PC-fax book. An empty fax number is allowed here, and the listing
// tests use it for people who must not appear as rows.
model::EntryRef local(std::uint16_t id, std::optional<std::string> name, std::string fax,
                      std::string note = {}) {
  auto e = std::make_shared<model::LocalPersonalEntry>();
  e->setIdentifier(id);
  e->setName(std::move(name));
  e->setFaxNumber(std::move(fax));
  e->setNote(std::move(note));
  return e;
}

// This makes an entry as the device's book holds it, with an e-mail address where the PC-fax entry
// has a note.
model::EntryRef device(std::uint16_t id, std::string name, std::string fax, std::string mail = {}) {
  auto e = std::make_shared<model::PersonalEntry>();
  e->setIdentifier(id);
  e->setName(std::move(name));
  e->setFaxNumber(std::move(fax));
  e->setEmailAddress(std::move(mail));
  return e;
}

// The kind is 1 for a fax group, 2 for an e-mail group and 3 for a PC-fax group. Members are given
// by identifier only and need not exist, which the tests use for groups whose members cannot be
// found.
std::shared_ptr<model::GroupEntry> group(int kind, std::uint16_t id, std::string name,
                                         std::vector<std::uint16_t> members) {
  auto g = std::make_shared<model::GroupEntry>();
  if (kind == 1) g->setAsFaxGroup();
  if (kind == 2) g->setAsEmailGroup();
  if (kind == 3) g->setAsPCFaxGroup();
  g->setIdentifier(id);
  g->setName(std::move(name));
  for (std::uint16_t m : members) g->addGroupMember(m);
  return g;
}

Names namesOf(const RowList& rows) {
  Names out;
  for (const RowRef& r : rows) out.push_back(r->value("Name"));
  return out;
}

TEST(LookupRows, PcFaxListing) {
  // Of the five entries, the person without a number and the group without members are left out.
  // The name of 40 letters is cut to 32.
  std::vector<model::EntryRef> entries{local(1, std::string(40, 'a'), "100"), local(2, "No Number", ""),
                                       group(3, 1, "Friends", {7}), group(3, 2, "Empty", {}),
                                       local(3, "Odd", "Group")};
  std::vector<double> progress;
  // The second argument pairs a progress callback with a cancel check, and either may be left
  // empty. Progress is reported for skipped entries as well: five entries give steps of 20,
  // starting at 0.
  RowList rows = listLocalEntries(entries, {[&](double p) { progress.push_back(p); }, {}});
  EXPECT_EQ(namesOf(rows), (Names{std::string(32, 'a'), "Friends", "Odd"}));
  EXPECT_TRUE(rows[1]->isGroup());   // member IDs that match nothing still list the group
  EXPECT_FALSE(rows[2]->isGroup());  // a person numbered "Group" stays a person
  EXPECT_EQ(rows[0]->value("Email Address"), "");
  EXPECT_TRUE(rows[0]->has("Note"));
  EXPECT_EQ(progress, (std::vector<double>{0, 20, 40, 60, 80}));

  progress.clear();
  entries.resize(4);
  listLocalEntries(entries, {[&](double p) { progress.push_back(p); }, {}});
  EXPECT_EQ(progress, (std::vector<double>{0, 25, 50, 75}));
  int seen = 0;
  // The check answers yes the first time it is asked. One row is already there by then, so it is
  // asked after an entry has been handled and not before.
  rows = listLocalEntries(entries, {{}, [&] { return ++seen == 1; }});
  EXPECT_EQ(rows.size(), 1u);  // Cancel after the first entry: the rows so far
}

TEST(LookupRows, DeviceListingAndCuts) {
  model::AddressBookManager book;
  // The name is one byte and twenty letters of two bytes, 41 bytes in all. A cut at 32 would split
  // the sixteenth "é", so the listing stops at 31, after fifteen whole ones.
  std::string accented = "a";
  for (int i = 0; i < 20; ++i) accented += "é";
  for (auto e : {device(1, "Bob Baker", "200", "bob@example.com"),
                 device(2, "No Fax", "", "nofax@example.com"), device(3, accented, std::string(60, '9'))})
    ASSERT_TRUE(book.addAddressEntry(e));
  ASSERT_TRUE(book.addAddressEntry(group(1, 1, "Team", {1, 3})));
  // The only member, 40, is not in the book, and the device listing then drops the group. The
  // PC-fax listing keeps such a group, as "Friends" shows in the test above.
  ASSERT_TRUE(book.addAddressEntry(group(1, 2, "Ghosts", {40})));
  ASSERT_TRUE(book.addAddressEntry(group(2, 3, "Mailers", {1})));
  auto server = std::make_shared<model::ServerEntry>();
  server->setIdentifier(1);
  server->setName("Server");
  ASSERT_TRUE(book.addAddressEntry(server));
  std::vector<double> progress;
  // Only people with a fax number and fax groups with a member that is found become rows. The
  // e-mail group, the server and the person with just an e-mail address stay out.
  RowList rows = listDeviceEntries(book, {[&](double p) { progress.push_back(p); }, {}});
  EXPECT_EQ(namesOf(rows), (Names{"Bob Baker", accented.substr(0, 31), "Team"}));
  EXPECT_EQ(rows[0]->value("Email Address"), "bob@example.com");
  EXPECT_EQ(rows[1]->value("Phone Number"), std::string(50, '9'));
  EXPECT_EQ(rows[2]->value("Phone Number"), "Group");
  ASSERT_EQ(progress.size(), static_cast<size_t>(book.getEntryCountOfType(model::kCatalogDeviceBook)));
  // The listing fills the second half of the bar: entry i of n reports 50 + 50 * i / n, so the
  // first reports 50 and 100 itself is not reported.
  const double count = static_cast<double>(progress.size());
  for (size_t i = 0; i < progress.size(); ++i) EXPECT_DOUBLE_EQ(progress[i], 50 + 50 * i / count);
}

// Reads as scripted: each device read answers the next result, filling the device book on 0.
class ScriptedReader : public LookupReader {
 public:
  // The script is kept outside the reader because a look-up owns its reader and each run makes a
  // new one. The counts and passwords can so be checked after the run.
  struct Script {
    std::vector<int> results{0};
    int reads = 0, listings = 0;
    std::vector<std::string> passwords;
  };
  explicit ScriptedReader(Script& s) : m_s(s) {}
  RowList listLocal(addrBookLookup& l) override {
    ++m_s.listings;
    return listLocalEntries(l.localEntries(), {});
  }
  int readDevice(addrBookLookup& l, RowList* rows) override {
    // The password is noted before the result is picked, so refused reads are recorded too.
    m_s.passwords.push_back(l.password);
    // Results are used in order and the last one repeats: with {2, 0} the first read gives 2 and
    // later ones give 0. The list must hold at least one result.
    int r = m_s.results[std::min<size_t>(static_cast<size_t>(m_s.reads++), m_s.results.size() - 1)];
    // A failed read leaves the device book and the caller's rows as they were.
    if (r != 0) return r;
    model::AddressBookManager& book = l.deviceBook();
    // Entries of an earlier read are removed first, so that the same identifiers are not added on
    // top of them.
    book.deleteEntriesByType(model::kCatalogDeviceBook);
    // Eve's number has letters in it, so she is listed but refused when added. "Bad Team" has her
    // as its only member and tests the same through a group.
    for (auto e : {device(1, "Bob Baker", "200"), device(2, "Cleo Clark", "300"),
                   device(3, "Dan Dove", "400"), device(4, "Eve Bad", "12ab")})
      book.addAddressEntry(e);
    book.addAddressEntry(group(1, 1, "Team", {2, 3}));
    book.addAddressEntry(group(1, 2, "Bad Team", {4}));
    *rows = listDeviceEntries(book, {});
    return 0;
  }

 private:
  Script& m_s;
};

class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The language settings of the shell are removed so that they cannot change the texts the
    // tests compare.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    // The engine and the application object are shared by the whole process, so windows and alerts
    // of an earlier test are cleared here. Alerts of several runs inside one test still add up.
    ui::engine().reset();
    appkit::NSApp().reset();
    setBPath(kSource + "/resources/faxdeck");
    // Rows: Ann Archer, Émile Ernst, Desk (of Ann, Émile, Bob and Zed, who have no number), Anna Ames.
    entries = {
        local(1, "Ann Archer", "100", "front desk"), local(2, "Émile Ernst", "110"), local(3, "Bob Bell", ""),
        group(3, 1, "Desk", {1, 2, 3, 5}),           local(4, "Anna Ames", "120"),   local(5, "Zed", "")};
    // The same entry objects go into the vector, which the tab lists, and into the book, as the
    // look-up is given both.
    for (const auto& e : entries) ASSERT_TRUE(book.addAddressEntry(e));
  }
  // A modal session still open here would mean that a look-up, prompt or sheet was never ended.
  void TearDown() override { EXPECT_EQ(ui::engine().sessionDepth(), 0u); }
  // Runs a new look-up over the recipients with the steps queued, then OK unless a step ended it.
  bool run(const RowList& recipients, bool ok = true) {
    // The look-up is kept in the fixture after the run, so tests can read its rows and recipients
    // until the next run replaces it.
    lookup = std::make_unique<addrBookLookup>(std::make_unique<ScriptedReader>(script));
    bool answer = false;
    // This step is queued behind those of the test, so it plays last. If a test step has already
    // ended the session, the depth is 0 and nothing is clicked.
    robot.then("end", [&, ok] {
      if (ui::engine().sessionDepth() > 0) ok ? lookup->startBtnClick() : lookup->closeBtnClick();
    });
    // The call blocks in the modal session while the robot plays the queued steps, which is why
    // tests queue them before calling run.
    robot.run([&] { answer = lookup->bIsVaild(&entries, &book, "", {"Kestrel_Fax", "", ""}, recipients); });
    return answer;
  }
  Names recipients() { return namesOf(lookup->getRecipentInfoArray()); }
  const std::vector<ui::ShownAlert>& alerts() { return ui::engine().shownAlerts(); }
  // The rows are named R0, R1 and so on with numbers from 500, unlike those of the book, so no
  // duplicate question gets in the way of the limit.
  RowList fill(int n) {
    RowList out;
    for (int i = 0; i < n; ++i)
      out.push_back(makeRecipientRow("R" + std::to_string(i), std::to_string(500 + i)));
    return out;
  }

  std::vector<model::EntryRef> entries;
  model::AddressBookManager book;
  // The script is declared before the look-up and so destroyed after it, because the reader inside
  // the look-up holds a reference to it.
  ScriptedReader::Script script;
  std::unique_ptr<addrBookLookup> lookup;
  appkit::Robot robot;
};

TEST_F(LookupTest, OpensListedOnThePcFaxTabAndOkReturnsTheEditedList) {
  RowList given{makeRecipientRow("Kept", "1"), makeRecipientRow("Gone", "2")};
  // Row 0 is Ann Archer, who is added behind the two given recipients.
  robot.select("addressBookTableView", 0).click("addButton");
  // At this point the list is Kept, Gone, Ann Archer, so row 1 is Gone. The answer is for the
  // question asked before deleting.
  robot.select("recipentTableView", 1).click("deleteButton").answer("Yes");
  EXPECT_TRUE(run(given));
  // Bob Bell and Zed have no number and are not listed, which makes Anna Ames row 3 in the tests
  // below.
  EXPECT_EQ(namesOf(lookup->currentRows()), (Names{"Ann Archer", "Émile Ernst", "Desk", "Anna Ames"}));
  EXPECT_EQ(recipients(), (Names{"Kept", "Ann Archer"}));
  EXPECT_EQ(lookup->getRecipentInfoArray()[0], given[0]);  // the same row objects
  EXPECT_EQ(lookup->getRecipentInfoArray()[1]->value("Note"), "front desk");
  EXPECT_EQ(script.listings, 1);
  EXPECT_EQ(script.reads, 0);  // the device is read on the first switch only
  // The stop button ends the session itself, and the look-up then returns false.
  robot.click("stopButton");
  EXPECT_FALSE(run(given, false));
}

TEST_F(LookupTest, DuplicateQuestionOffersYesToAllOnlyWithSeveralRows) {
  RowList given{makeRecipientRow("Ann Archer", "100"), makeRecipientRow("Anna Ames", "120")};
  // Ann is already a recipient. With one row selected the question has two buttons, and Cancel
  // leaves the list at two.
  robot.select("addressBookTableView", 0).click("addButton").answer("Cancel");
  robot.then("select two",
             [&] {
               // Rows 0 and 3 are Ann Archer and Anna Ames, both already recipients. "Yes to all"
               // at Ann's question also covers Anna, so two more rows go in.
               lookup->addressBookTableView->selectRowIndexes({0, 3}, false);
             })
      .click("addButton")
      .answer("Yes to all");
  run(given);
  EXPECT_EQ(recipients(), (Names{"Ann Archer", "Anna Ames", "Ann Archer", "Anna Ames"}));
  ASSERT_EQ(alerts().size(), 2u);  // after Yes to all no further question
  EXPECT_EQ(alerts()[0].content.buttons, (std::vector<std::string>{"Yes", "Cancel"}));
  EXPECT_EQ(alerts()[1].content.buttons, (std::vector<std::string>{"Yes", "Cancel", "Yes to all"}));
  EXPECT_EQ(
      alerts()[0].content.informative,
      "The following recipient has been registered in the Recipient List.\r\nPhone Number : 100\r\nName : "
      "Ann Archer\r\nAdd the same recipient?");
}

TEST_F(LookupTest, LimitEndsAPersonalAddAndSkipsTheRestOfAGroup) {
  robot.then("two",
             [&] {
               // The rows are Ann, Émile and the group Desk. With 29 recipients Ann becomes the
               // thirtieth, Émile meets the limit, and the add ends there without trying Desk.
               lookup->addressBookTableView->selectRowIndexes({0, 1, 2}, false);
             })
      .click("addButton")
      .answer(1);
  run(fill(29));
  EXPECT_EQ(lookup->getRecipentInfoArray().size(), 30u);
  EXPECT_EQ(recipients().back(), "Ann Archer");
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alerts()[0].content.informative, kLimit);

  // The group Desk: Ann, Émile and Bob (no number: skipped silently) and ID 5 (Zed, no number).
  // At 29 rows, Ann goes in and the limit skips Émile; the next personal row meets it again.
  robot.then("group and a person",
             [&] {
               // The rows are Desk and Anna Ames. The limit met inside the group ends only that
               // group, so Anna is still tried and raises a second alert.
               lookup->addressBookTableView->selectRowIndexes({2, 3}, false);
             })
      .click("addButton")
      .answer(1)
      .answer(1);
  run(fill(29));
  EXPECT_EQ(recipients().back(), "Ann Archer");
  EXPECT_EQ(lookup->getRecipentInfoArray().size(), 30u);
  // The count includes the one alert of the first run, as the engine is not reset between the two.
  EXPECT_EQ(alerts().size(), 3u);
  // The group's member goes in as a new row with its own texts.
  EXPECT_EQ(lookup->getRecipentInfoArray().back()->value("Note"), "front desk");
}

TEST_F(LookupTest, DeviceTabReadsOncePromptsForThePasswordAndAddsGroupMembers) {
  // Not logged in: the prompt; then a good read. Switching back and forth reads no more.
  script.results = {2, 0};
  // The first read answers 2, which opens the password prompt. Its OK button starts the second
  // read with the typed password, and that one succeeds.
  robot.choose("mainTabview", "Device Address Book")
      .type("passwordSecureTextField", "2468")
      .click("OkButton")
      .then("read", [&] {
        EXPECT_EQ(namesOf(lookup->currentRows()),
                  (Names{"Bob Baker", "Cleo Clark", "Dan Dove", "Eve Bad", "Team", "Bad Team"}));
      });
  robot.then("select",
             [&] {
               // The rows are Bob, Team and Bad Team. Team is replaced by its members Cleo and
               // Dan, and Bad Team brings in nobody.
               lookup->RaddressBookTableView->selectRowIndexes({0, 4, 5}, false);
             })
      .click("RaddButton")
      .answer(1);  // Eve's number is refused
  robot.choose("mainTabview", "PC-Fax Address Book").choose("mainTabview", "Device Address Book");
  run({});
  // Both reads belong to the first switch to the device tab. The later switch finds the tab read
  // and leaves the device alone.
  EXPECT_EQ(script.reads, 2);
  EXPECT_EQ(script.passwords, (std::vector<std::string>{"", "2468"}));
  EXPECT_EQ(recipients(), (Names{"Bob Baker", "Cleo Clark", "Dan Dove"}));
  EXPECT_TRUE(lookup->isDeviceTabRead());
  // The password prompt is a window of its own and not an alert, so only Eve's refused number is
  // counted.
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alerts()[0].content.message, "Invalid characters in Fax Number.");

  // A failed read is tried again on the next switch; a cancelled prompt reads no more.
  script = {};
  script.results = {1, 2};
  robot.choose("mainTabview", "Device Address Book")
      .choose("mainTabview", "PC-Fax Address Book")
      .choose("mainTabview", "Device Address Book")
      .click("CancelButton");
  run({});
  // The first switch reads and gets 1, the second reads and gets 2. Cancelling the prompt ends the
  // matter without a third read.
  EXPECT_EQ(script.reads, 2);
  EXPECT_FALSE(lookup->isDeviceTabRead());
  EXPECT_TRUE(lookup->currentRows().empty());
}

TEST_F(LookupTest, SearchNarrowsOnlyWhileTheTextGrows) {
  std::vector<Names> seen;
  // The returned step takes its picture of the rows when the robot reaches it, not when it is
  // queued.
  auto note = [&](const char* what) { return [&, what] { seen.push_back(namesOf(lookup->currentRows())); }; };
  robot.type("searchBar", "an").then("an", note("an"));
  // The robot types behind the text already there, so the field now holds "ann".
  robot.type("searchBar", "n").then("ann", note("ann"));
  // After the field is emptied, "e" does not continue "ann". Émile and Desk were not among the
  // rows of the last search, so finding them shows that the search began again from the full list.
  robot.then("bo", [&] { lookup->searchBar->setStringValue(""); })
      .type("searchBar", "e")
      .then("e", note("e"));
  robot.then("clear", [&] { lookup->searchBar->setStringValue(""); })
      .then("search empty", [&] { lookup->searchUsingToolbarSearchField(lookup->searchBar); })
      .then("empty", note(""));
  run({});
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], (Names{"Ann Archer", "Anna Ames"}));
  EXPECT_EQ(seen[1], (Names{"Ann Archer", "Anna Ames"}));
  EXPECT_EQ(seen[2], (Names{"Ann Archer", "Émile Ernst", "Desk", "Anna Ames"}));  // "e" finds "É"
  EXPECT_EQ(seen[3], (Names{"Ann Archer", "Émile Ernst", "Desk", "Anna Ames"}));
}

TEST_F(LookupTest, RecipientSortIsMirroredAndPropertySheetsFollowEachOther) {
  RowList given{makeRecipientRow("bo", "2"), makeRecipientRow("Al", "1")};
  // The row "bo" is selected before sorting. It moves from row 0 to row 1 and the selection has to
  // move with it.
  robot.select("recipentTableView", 0);
  robot.clickHeader("recipentTableView", "Name");
  robot.then("sorted", [&] {
    EXPECT_EQ(recipients(), (Names{"Al", "bo"}));
    EXPECT_EQ(lookup->recipentTableView->selectedRow(), 1);
    // The header was clicked in the other recipient table, yet this one must show the same sort
    // mark and highlighted column.
    EXPECT_EQ(lookup->RrecipentTableView->tableColumnWithIdentifier("Name")->indicatorImage(),
              "NSAscendingSortIndicator");
    EXPECT_EQ(lookup->RrecipentTableView->highlightedTableColumn()->columnIdentifier(), "Name");
  });
  // Two rows selected: the higher row's sheet first (the group), then the person's; Escape closes each.
  std::vector<std::string> sheets;
  robot.then("select",
             [&] {
               // Rows 0 and 2 are Ann Archer and the group Desk, so the two kinds of sheet can be
               // told apart by their window names.
               lookup->addressBookTableView->selectRowIndexes({0, 2}, false);
             })
      .click("propertyButton")
      .then("group sheet", [&] { sheets.push_back(robot.current().name()); })
      .press(ui::Key::Escape)
      .then("person sheet", [&] { sheets.push_back(robot.current().name()); })
      .press(ui::Key::Escape);
  run(given);
  EXPECT_EQ(sheets, (std::vector<std::string>{"GroupProperty", "Property"}));
}

}  // namespace
