// The fax dialog driven by the robot: the recipient list's Add, Edit, Delete and sort, Start's checks,
// the getters, the look-up's hand-over, the book popup and Help.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "appkit/Application.h"
#include "appkit/Robot.h"
#include "core/date.h"
#include "faxdeck/FaxDlg.h"
#include "faxdeck/FaxHelp.h"
#include "faxdeck/PDEHelpers.h"
#include "testsupport/TestSupport.h"
#include "ui/Engine.h"

using namespace faxdeck;

namespace {

// Drives a FaxDlg with a scripted robot and checks the rows, fields, getters and alerts it leaves.
// A test builds a dialog with make(), may add rows directly through addItmeToTableView(), queues
// robot steps, and calls run(), which opens the modal session so that the steps play in order.
// Queued steps capture locals by reference, so they must be run before those locals go out of
// scope. The UI engine with its alert log, the clock, the environment, the look-up factory and the
// help opener are shared by the whole process, so the fixture sets them up before a test and
// restores or clears most of them afterwards.
const std::string kSource = std::getenv("SUITE_SOURCE_DIR");
const std::string kLimit =
    "Cannot add to Recipient List.\r\nOnly up to 30 entries can be added to Recipient List.";
// 12:00 UTC on a fixed day, so that delays and their times of day are exact.
constexpr double kNoon = 1767268800;

class FaxDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With no locale set, the alert texts can be compared with fixed English strings.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    // The delay is checked as a time of day, so the zone must be fixed: 11:58 is expected only in
    // UTC.
    setenv("TZ", "UTC", 1);
    tzset();
    std::filesystem::create_directories(m_home.file("Documents"));
    ui::engine().reset();
    appkit::NSApp().reset();
    core::Clock::useVirtualTime(core::Date::withSeconds(kNoon));
    setBPath(kSource + "/resources/faxdeck");
    setAddressLookupFactory({});
  }
  void TearDown() override {
    // The look-up factories and help openers that tests install capture test locals by reference;
    // they must be dropped before another test could call them.
    setAddressLookupFactory({});
    setHelpOpener({});
    core::Clock::useRealTime();
    // A depth above zero would mean a test left a modal session open.
    EXPECT_EQ(ui::engine().sessionDepth(), 0u);
  }
  // A loaded dialog (not running).
  std::unique_ptr<FaxDlg> make() {
    auto d = std::make_unique<FaxDlg>();
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(d->window()) << d->loadError();
    return d;
  }
  // Runs the dialog with the robot's steps queued so far, then Cancel unless a step ended it.
  bool run(FaxDlg& d) {
    bool answer = false;
    // Queued last, so it plays after the test's own steps. If Start or Cancel has already ended
    // the session, the depth is 0 and nothing is pressed; otherwise this press ends it and run()
    // gives false.
    robot.then("end the dialog", [&] {
      if (ui::engine().sessionDepth() > 0) d.closeBtnClick();
    });
    robot.run([&] {
      answer = d.bIsVaild("", "", {"Kestrel_Fax", "Zenta Kestrelbox 4410 Fax", "socket://x"});
    });
    return answer;
  }
  void fill(FaxDlg& d, int n) {
    // Row i is named R(100+i) with number 1000+i, so a row can be told by its number: row 2 is
    // R102 with 1002. All rows differ, so no duplicate question comes up.
    for (int i = 0; i < n; ++i) d.addItmeToTableView("R" + std::to_string(100 + i), std::to_string(1000 + i));
  }
  std::vector<std::string> names(const FaxDlg& d) {
    std::vector<std::string> out;
    for (const RowRef& r : d.recipients()) out.push_back(r->value("Name"));
    return out;
  }
  const std::vector<ui::ShownAlert>& alerts() { return ui::engine().shownAlerts(); }

  testsupport::TempFolder m_home{"faxdeck-home"};
  // Declared after m_home because it reads that folder's path. With HOME set here, the dialog
  // finds its books in the temporary Documents folder.
  testsupport::ScopedEnv m_env{"HOME", m_home.path};
  appkit::Robot robot;
};

TEST_F(FaxDialogTest, AddAndAppendChecks) {
  auto d = make();
  // A typed row: fields emptied, Add disabled again.
  robot.type("senderNameTextField", "Ann").type("phoneNumberTextField", "0123-456").click("addButton");
  // A number with a letter in it (set as a paste would not be): cleaned, alerted, nothing added.
  robot.then("set 12a3", [&] { d->phoneNumberTextField->setStringValue("12a3"); })
      .then("Add", [&] { d->addBtnClick(d->addButton); })
      .answer(1);
  robot.then("clear", [&] { d->phoneNumberTextField->setStringValue(""); });
  run(*d);
  ASSERT_EQ(d->recipients().size(), 1u);
  EXPECT_EQ(d->recipients()[0]->value("Phone Number"), "0123-456");
  EXPECT_EQ(d->recipients()[0]->value("Email Address"), "");
  EXPECT_EQ(d->phoneNumberTextField->stringValue(), "");
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alerts()[0].content.message, "Invalid characters in Fax Number.");

  auto e = make();
  // The alert holds this step open until the next queued step, answer(1), dismisses it; only then
  // does the add return -1.
  robot.then("empty number", [&] { EXPECT_EQ(e->addItmeToTableView("x", ""), -1); }).answer(1);
  // Too long a number is not refused: 51 digits are cut to 50 and the add returns 0, the new row's
  // index.
  robot.then("long number", [&] { EXPECT_EQ(e->addItmeToTableView("x", std::string(51, '7')), 0); });
  run(*e);
  ASSERT_EQ(e->recipients().size(), 1u);
  EXPECT_EQ(e->recipients()[0]->value("Phone Number"), std::string(50, '7'));

  // A 41-byte name whose 32-byte cut would split a character loses that character whole.
  auto f = make();
  // One byte for "a" and two for each of the 20 accented letters make 41. Byte 32 is the first
  // half of the sixteenth accented letter, so the cut falls back to 1 + 15 * 2 = 31 bytes.
  std::string accented = "a";
  for (int i = 0; i < 20; ++i) accented += "é";
  f->addItmeToTableView(accented, "1");
  EXPECT_EQ(f->recipients()[0]->value("Name"), accented.substr(0, 31));

  // Duplicates: Cancel keeps one row, Yes gives two.
  robot.answer("Cancel").answer("Yes").run([&] {
    f->addItmeToTableView(accented, "1");
    f->addItmeToTableView(accented, "1");
  });
  EXPECT_EQ(f->recipients().size(), 2u);
  EXPECT_NE(alerts().back().content.informative.find("Phone Number : 1\r\nName : a"), std::string::npos);

  // The 31st row is refused with the limit alert, its "\r\n" kept.
  auto g = make();
  // Thirty rows fill the list exactly, so the next typed number meets the limit.
  fill(*g, 30);
  robot.type("phoneNumberTextField", "99").click("addButton").answer(1);
  run(*g);
  EXPECT_EQ(g->recipients().size(), 30u);
  EXPECT_EQ(alerts().back().content.informative, kLimit);
}

TEST_F(FaxDialogTest, StartChecksInOrder) {
  // A typed number is added and said so; the dialog stays until the next Start.
  auto d = make();
  robot.type("phoneNumberTextField", "555").click("startButton").answer(1).click("startButton");
  EXPECT_TRUE(run(*d));
  EXPECT_EQ(d->recipients().size(), 1u);
  EXPECT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alerts()[0].content.informative,
            "The current Phone Number has been added automatically to the Recipient List.");

  // The 30th typed row goes in without the alert; a refused add says nothing either.
  auto e = make();
  fill(*e, 29);
  robot.type("phoneNumberTextField", "777").click("startButton");
  robot.type("phoneNumberTextField", "888").click("startButton").answer(1);  // the limit alert only
  robot.then("clear", [&] { e->phoneNumberTextField->setStringValue(""); }).click("startButton");
  EXPECT_TRUE(run(*e));
  EXPECT_EQ(e->recipients().size(), 30u);
  // The log runs on across dialogs: one alert from the first dialog and the limit alert here. The
  // 30th row added none.
  EXPECT_EQ(alerts().size(), 2u);
  EXPECT_EQ(alerts().back().content.informative, kLimit);

  struct Case {
    // Seconds after kNoon. 86340 is 23 h 59 min ahead and refused; 86280 is 23 h 58 min ahead,
    // accepted, and falls at 11:58 the next day.
    double ahead;
    // The value of delayed is what isDelay() gives after the run. It stays true when Start refuses
    // the interval, and is false for a past moment even with the box on.
    bool box, empty, started, delayed;
    const char* alert;
  } cases[] = {
      {86340, true, false, false, true, "Invalid delay interval"},
      {86280, true, false, true, true, nullptr},
      {-60, true, false, true, false, nullptr},  // a past moment sends at once
      {0, false, true, false, false, "Invalid recipient"},
      {60, false, false, true, false, nullptr},  // the box off: no delay
  };
  for (const Case& c : cases) {
    auto f = make();
    if (!c.empty) fill(*f, 2);
    // Alerts from earlier cases are still in the log, so each case counts from here.
    size_t before = alerts().size();
    robot.then("picker", [&] { f->timeDatePicker->setDateValue(core::Date::withSeconds(kNoon + c.ahead)); });
    if (c.box) robot.click("delaySendButton");
    robot.click("startButton");
    if (c.alert) robot.answer(1);
    EXPECT_EQ(run(*f), c.started) << c.ahead;
    EXPECT_EQ(f->isDelay(), c.delayed) << c.ahead;
    if (c.started && c.delayed) {
      EXPECT_EQ(f->getDelay(), "11:58");
    }
    ASSERT_EQ(alerts().size(), before + (c.alert ? 1 : 0)) << c.ahead;
    if (c.alert) {
      EXPECT_EQ(alerts().back().content.message, c.alert);
    }
  }
}

TEST_F(FaxDialogTest, PasswordOfOtherDigitsIsRefused) {
  auto d = make();
  fill(*d, 1);
  // Full-width digits are digits in Unicode but not ASCII, and the password check must refuse
  // them.
  robot.then("full-width digits", [&] { d->passwordSecureTextField->setStringValue("１２"); })
      .click("startButton")
      .answer(1);
  robot.then("digits", [&] { d->passwordSecureTextField->setStringValue("1234"); }).click("startButton");
  EXPECT_TRUE(run(*d));
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alerts()[0].content.message, "Invalid characters in Fax Password.");
  EXPECT_EQ(d->getPasswd(), "1234");
}

TEST_F(FaxDialogTest, GettersFollowTheListOrder) {
  auto d = make();
  d->addItmeToTableView("Bob", "22");
  d->addItmeToTableView("", "11");
  d->addItmeToTableView("Ann", "33");
  // Each entry has a separator in front, the first included, and both strings keep the same row
  // order, so names and numbers pair up by position. An empty name still takes its place as
  // <NONAME>.
  EXPECT_EQ(d->getPhoneNumber(), ";22;11;33");
  EXPECT_EQ(d->getSenderName(), ";Bob;<NONAME>;Ann");
  EXPECT_FALSE(d->isDelay());
}

TEST_F(FaxDialogTest, EditAndDoubleClickAtThirtyRows) {
  auto d = make();
  fill(*d, 30);
  // The fields hold another recipient: it goes in first (31 rows for a moment), then row 2 comes out.
  robot.type("phoneNumberTextField", "4242").select("recipentTableView", 2).click("editButton");
  run(*d);
  EXPECT_EQ(d->recipients().size(), 30u);
  EXPECT_EQ(d->recipients().back()->value("Phone Number"), "4242");
  EXPECT_EQ(d->phoneNumberTextField->stringValue(), "1002");
  EXPECT_TRUE(d->addButton->isEnabled());

  // The fields still hold 1002 from the edit. With 5151 typed over it, the double click adds 5151
  // as a row and takes row 0, number 1000, out into the fields, so the count stays at 30.
  robot.then("clear", [&] { d->phoneNumberTextField->setStringValue("5151"); })
      .doubleClick("recipentTableView", 0);
  run(*d);
  EXPECT_EQ(d->recipients().size(), 30u);
  EXPECT_EQ(d->phoneNumberTextField->stringValue(), "1000");
  EXPECT_TRUE(alerts().empty());

  // Delete asks; Cancel keeps, Yes removes every selected row.
  robot.select("recipentTableView", 0)
      .click("deleteButton")
      .answer("Cancel")
      .click("deleteButton")
      .answer("Yes");
  run(*d);
  EXPECT_EQ(d->recipients().size(), 29u);
  EXPECT_EQ(d->recipentTableView->numberOfSelectedRows(), 0);
}

TEST_F(FaxDialogTest, HeaderClicksSortUpThenDownKeepingTheSelection) {
  auto d = make();
  d->addItmeToTableView("bob", "2");
  d->addItmeToTableView("Ann", "1");
  d->addItmeToTableView("Émile", "3");
  d->addItmeToTableView("Bob", "4");
  // Row 0 is "bob". The selection must follow that recipient to row 2 after the first click and to
  // row 1 after the second, not stay on an index.
  robot.select("recipentTableView", 0);
  robot.clickHeader("recipentTableView", "Name");
  robot.then("ascending", [&] {
    // This is byte order: capitals come before small letters, and the accented capital, whose
    // UTF-8 form starts above ASCII, comes last.
    EXPECT_EQ(names(*d), (std::vector<std::string>{"Ann", "Bob", "bob", "Émile"}));
    EXPECT_EQ(d->recipentTableView->selectedRow(), 2);
  });
  robot.clickHeader("recipentTableView", "Name");
  run(*d);
  EXPECT_EQ(names(*d), (std::vector<std::string>{"Émile", "bob", "Bob", "Ann"}));
  EXPECT_EQ(d->recipentTableView->selectedRow(), 1);
  EXPECT_EQ(d->recipentTableView->tableColumnWithIdentifier("Name")->indicatorImage(),
            "NSDescendingSortIndicator");
  EXPECT_EQ(d->recipentTableView->highlightedTableColumn()->columnIdentifier(), "Name");
}

// A look-up that answers as scripted and adds one row of its own.
class ScriptedLookup : public AddressLookup {
 public:
  // The count of closes lives in the test, so it can still be read once the look-up is gone.
  ScriptedLookup(bool ok, int* closes) : m_ok(ok), m_closes(closes) {}
  bool bIsVaild(const std::vector<std::shared_ptr<model::BaseEntry>>*, model::AddressBookManager*,
                const std::string& passwd, const printing::PMPrinter& printer, const RowList& info) override {
    EXPECT_EQ(passwd, "");
    EXPECT_EQ(printer.queue, "Kestrel_Fax");
    m_rows = info;
    // The extra row is kept even when the answer is false, so the test can tell whether the dialog
    // wrongly takes the rows of a look-up that was not accepted.
    m_rows.push_back(makeRecipientRow("Bob Baker", "200"));
    return m_ok;
  }
  RowList getRecipentInfoArray() override { return m_rows; }
  void close() override { ++*m_closes; }

 private:
  bool m_ok;
  int* m_closes;
  RowList m_rows;
};

TEST_F(FaxDialogTest, LookUpOkReplacesTheListAndCloseKeepsIt) {
  int closes = 0;
  for (bool ok : {true, false}) {
    setAddressLookupFactory([&] { return std::make_unique<ScriptedLookup>(ok, &closes); });
    auto d = make();
    d->addItmeToTableView("Ann", "100");
    // A book must be chosen first, since the look-up button opens the file panel while
    // "[Browse...]" is selected.
    robot.choose("myAddrBookFilePopUp", "Default.dma").click("lookupButton");
    run(*d);
    EXPECT_EQ(names(*d),
              ok ? (std::vector<std::string>{"Ann", "Bob Baker"}) : (std::vector<std::string>{"Ann"}));
  }
  // One close for each run, whether the look-up was accepted or not.
  EXPECT_EQ(closes, 2);
  // "[Browse...]" selected and no file chosen: no look-up.
  setAddressLookupFactory([&] { return std::make_unique<ScriptedLookup>(true, &closes); });
  auto d = make();
  robot.click("lookupButton");
  robot.cancelPanel();
  run(*d);
  EXPECT_EQ(closes, 2);
}

TEST_F(FaxDialogTest, BookPopupListsTheFolderSortedWithBrowseSelected) {
  auto d = make();
  // An empty folder still offers Default.dma, which counts as one local file, followed by
  // "[Browse...]".
  ASSERT_EQ(d->myAddrBookFilePopUp->numberOfItems(), 2);
  EXPECT_EQ(d->myAddrBookFilePopUp->popUpMenu().itemAt(0)->title(), "Default.dma");
  EXPECT_EQ(d->myAddrBookFilePopUp->titleOfSelectedItem(), "[Browse...]");
  EXPECT_EQ(d->numberOfLocalFiles, 1u);
  EXPECT_FALSE(d->addToAddrBookButton->isEnabled());
  EXPECT_EQ(d->AddressBookBackupPath, m_home.file("Documents") + "/");

  for (const char* n : {"c.txt", "b.DMA", "Z.dma", "A.dma"})
    std::ofstream(m_home.file("Documents/") + n) << "x";
  std::filesystem::create_directories(m_home.file("Documents/Old.dma"));
  auto e = make();
  // Two books and "[Browse...]". The extension is matched by case, so b.DMA is left out, as are
  // the text file and the folder named Old.dma; Default.dma is not offered once other books exist.
  ASSERT_EQ(e->myAddrBookFilePopUp->numberOfItems(), 3);
  EXPECT_EQ(e->myAddrBookFilePopUp->popUpMenu().itemAt(0)->title(), "A.dma");
  EXPECT_EQ(e->myAddrBookFilePopUp->popUpMenu().itemAt(1)->title(), "Z.dma");
  // Add to book follows the popup and the selection.
  e->addItmeToTableView("Ann", "1");
  robot.select("recipentTableView", 0).choose("myAddrBookFilePopUp", "A.dma");
  run(*e);
  EXPECT_TRUE(e->addToAddrBookButton->isEnabled());
}

TEST_F(FaxDialogTest, HelpHandsTheStartPageToTheOpener) {
  std::vector<std::string> seen;
  setHelpOpener([&](const std::vector<std::string>& argv) {
    seen = argv;
    return true;
  });
  auto d = make();
  robot.click("helpButton");
  run(*d);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "xdg-open", "file://" + kSource + "/resources/faxdeck/VedUZORoreZiVuza/index.html"}));
  // The opener installed above returns true, so these refusals come from AHGotoPage() itself.
  EXPECT_FALSE(AHGotoPage("../etc"));
  EXPECT_FALSE(AHGotoPage("NoSuchBook"));
}

TEST_F(FaxDialogTest, OnlyStartAndCancelEndTheDialog) {
  auto d = make();
  fill(*d, 1);
  robot.then("close command", [&] { d->window()->performClose(); });
  // Depth 1 shows that the window's close command did not end the session; the stop button then
  // does, and the answer is false.
  robot.then("still running", [&] { EXPECT_EQ(ui::engine().sessionDepth(), 1u); }).click("stopButton");
  EXPECT_FALSE(run(*d));
  EXPECT_TRUE(d->window()->standardWindowButton(appkit::NSWindowButton::NSWindowZoomButton)->isHidden());
}

}  // namespace
