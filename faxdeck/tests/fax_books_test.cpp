// The fax dialog's PC-fax books: the popup and the file panel, loading, and adding recipients to a
// book file (IDs, duplicates, limits, the order of the file written, and writes that fail).
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "appkit/Application.h"
#include "appkit/Robot.h"
#include "faxdeck/FaxDlg.h"
#include "faxdeck/PDEHelpers.h"
#include "model/AddressBookManager.h"
#include "model/BookFile.h"
#include "model/GroupEntry.h"
#include "model/LocalPersonalEntry.h"
#include "testsupport/TestSupport.h"
#include "ui/Engine.h"

using namespace faxdeck;
namespace fs = std::filesystem;

namespace {

const std::string kSource = std::getenv("SUITE_SOURCE_DIR");

std::shared_ptr<model::LocalPersonalEntry> local(std::uint16_t id, std::string name, std::string fax) {
  auto e = std::make_shared<model::LocalPersonalEntry>();
  e->setIdentifier(id);
  e->setName(std::move(name));
  e->setFaxNumber(std::move(fax));
  return e;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A book file with the entries given (and one group of the first two).
void writeBook(const std::string& path,
               const std::vector<std::shared_ptr<model::LocalPersonalEntry>>& people) {
  model::LocalBookFile f;
  ASSERT_TRUE(f.openFile(path, false));
  auto g = std::make_shared<model::GroupEntry>();
  g->setAsPCFaxGroup();
  g->setIdentifier(1);
  g->setName("Pair");
  g->addGroupMember(1);
  g->addGroupMember(2);
  ASSERT_TRUE(f.writeEntry(*g));  // a group before the entries: the rewrite puts it after them
  for (const auto& e : people) ASSERT_TRUE(f.writeEntry(*e));
  ASSERT_TRUE(f.closeFile());
}

// (catalog, ID, name) of every record of a book file, in file order.
std::vector<std::string> records(const std::string& path) {
  model::LocalBookFile f;
  std::vector<std::string> out;
  if (!f.openFile(path, true)) return out;
  while (model::BookFileObject o = f.readNextEntry())
    out.push_back(std::to_string(o.entry->typeOfCatalog()) + ":" + std::to_string(o.entry->identifier()) +
                  ":" + o.entry->name().value_or(""));
  return out;
}

class FaxBooks : public ::testing::Test {
 public:
  void SetUp() override {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    fs::create_directories(documents());
    ui::engine().reset();
    appkit::NSApp().reset();
    setBPath(kSource + "/resources/faxdeck");
  }
  void TearDown() override { EXPECT_EQ(ui::engine().sessionDepth(), 0u); }
  std::string documents() const { return m_home.file("Documents"); }
  std::string book(const std::string& name = "Default.dma") const { return documents() + "/" + name; }
  std::unique_ptr<FaxDlg> make() {
    auto d = std::make_unique<FaxDlg>();
    EXPECT_TRUE(d->window()) << d->loadError();
    return d;
  }
  void run(FaxDlg& d) {
    robot.then("end", [&] {
      if (ui::engine().sessionDepth() > 0) d.closeBtnClick();
    });
    robot.run([&] { d.bIsVaild("", "", {"Kestrel_Fax", "", ""}); });
  }
  // Selects the rows and presses Add to book, with the popup on the book.
  void addToBook(FaxDlg& d, std::set<int> rows, const std::string& name = "Default.dma") {
    robot.choose("myAddrBookFilePopUp", name).then("select", [&d, rows] {
      d.recipentTableView->selectRowIndexes(rows, false);
    });
    robot.click("addToAddrBookButton");
  }
  std::string lastAlert() const {
    const auto& a = ui::engine().shownAlerts();
    if (a.empty()) return "<none>";
    return a.back().content.message.empty() ? a.back().content.informative : a.back().content.message;
  }

  testsupport::TempFolder m_home{"faxdeck-books"};
  testsupport::ScopedEnv m_env{"HOME", m_home.path};
  appkit::Robot robot;
};

TEST_F(FaxBooks, FirstAddWritesTheBookWithTheLowestFreeIdEntriesBeforeGroups) {
  writeBook(book(), {local(1, "Ann", "100"), local(2, "Bob", "200"), local(4, "Dan", "400")});
  auto d = make();
  d->addItmeToTableView("Cleo", "300");
  addToBook(*d, {0});
  robot.answer(1);
  run(*d);
  EXPECT_EQ(lastAlert(), "Added to Address Book");
  EXPECT_EQ(records(book()),
            (std::vector<std::string>{"32:1:Ann", "32:2:Bob", "32:3:Cleo", "32:4:Dan", "64:1:Pair"}));
  EXPECT_EQ(fs::status(book()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // A new book: the first add makes Default.dma in the folder.
  fs::remove(book());
  auto e = make();
  e->addItmeToTableView("Ann", "100");
  addToBook(*e, {0});
  robot.answer(1);
  run(*e);
  EXPECT_EQ(records(book()), (std::vector<std::string>{"32:1:Ann"}));
}

TEST_F(FaxBooks, DuplicatesAskAndCancelToAllKeepsEarlierRows) {
  writeBook(book(), {local(1, "Ann", "100"), local(2, "Bob", "200")});
  auto d = make();
  for (auto [n, f] : {std::pair{"Eve", "500"}, {"Ann", "100"}, {"Bob", "200"}, {"Fay", "600"}})
    d->addItmeToTableView(n, f);
  addToBook(*d, {0, 1, 2, 3});
  robot.answer("Yes").answer("Cancel to all").answer(1);
  run(*d);
  const auto& shown = ui::engine().shownAlerts();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].content.buttons, (std::vector<std::string>{"Cancel", "Yes", "Cancel to all"}));
  EXPECT_NE(shown[0].content.informative.find("Phone Number : 100\r\nName : Ann"), std::string::npos);
  EXPECT_EQ(lastAlert(), "Added to Address Book");
  // Eve and the second Ann are written; Bob (cancelled to all) and Fay after him are not.
  EXPECT_EQ(records(book()),
            (std::vector<std::string>{"32:1:Ann", "32:2:Bob", "32:3:Eve", "32:4:Ann", "64:1:Pair"}));

  // One row: "Cancel" and "Yes" only; Cancel writes nothing.
  const std::string before = slurp(book());
  auto e = make();
  e->addItmeToTableView("Ann", "100");
  addToBook(*e, {0});
  robot.answer("Cancel");
  run(*e);
  EXPECT_EQ(ui::engine().shownAlerts().back().content.buttons, (std::vector<std::string>{"Cancel", "Yes"}));
  EXPECT_EQ(slurp(book()), before);
}

TEST_F(FaxBooks, RefusalsWriteNothing) {
  writeBook(book(), {local(1, "Ann", "100")});
  const std::string before = slurp(book());
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> rows;
    const char* alert;
  } cases[] = {
      {"an empty name among the rows",
       {{"Eve", "500"}, {"", "600"}},
       "The Registered Name has not been specified. It cannot be registered."},
  };
  for (const Case& c : cases) {
    auto d = make();
    std::set<int> all;
    for (const auto& [n, f] : c.rows) {
      all.insert(static_cast<int>(all.size()));
      d->addItmeToTableView(n, f);
    }
    addToBook(*d, all);
    robot.answer(1);
    run(*d);
    EXPECT_EQ(lastAlert(), c.alert) << c.what;
    EXPECT_EQ(slurp(book()), before) << c.what;
  }

  // A book of 500 entries takes no more.
  {
    model::LocalBookFile f;
    ASSERT_TRUE(f.openFile(book("Full.dma"), false));
    for (std::uint16_t id = 1; id <= 500; ++id)
      ASSERT_TRUE(f.writeEntry(*local(id, "P" + std::to_string(id), "1")));
    ASSERT_TRUE(f.closeFile());
  }
  const std::string full = slurp(book("Full.dma"));
  auto d = make();
  d->addItmeToTableView("Eve", "500");
  addToBook(*d, {0}, "Full.dma");
  robot.answer(1);
  run(*d);
  EXPECT_EQ(lastAlert(), "Cannot add to the file.");
  EXPECT_EQ(slurp(book("Full.dma")), full);

  // A book that exists but is no book: "Cannot read the file.", nothing written.
  std::ofstream(book("Bad.dma")) << "not a book";
  auto e = make();
  e->addItmeToTableView("Eve", "500");
  addToBook(*e, {0}, "Bad.dma");
  robot.answer(1);
  run(*e);
  EXPECT_EQ(lastAlert(), "Cannot read the file.");
  EXPECT_EQ(slurp(book("Bad.dma")), "not a book");
}

// Adds one recipient in a child process whose limits or user make the write fail; the child's exit
// status says whether it saw "Cannot write the file.".
int addInChild(FaxBooks& t, const std::function<void()>& limit) {
  pid_t pid = fork();
  if (pid == 0) {
    limit();
    auto d = t.make();
    d->addItmeToTableView("Eve", "500");
    t.addToBook(*d, {0});
    t.robot.answer(1);
    t.run(*d);
    _exit(t.lastAlert() == "Cannot write the file." ? 0 : 1);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST_F(FaxBooks, FailedWritesLeaveTheOldBookWhole) {
  std::vector<std::shared_ptr<model::LocalPersonalEntry>> many;
  for (std::uint16_t id = 1; id <= 40; ++id)
    many.push_back(local(id, "Person " + std::to_string(id), "0123"));
  writeBook(book(), many);
  const std::string before = slurp(book());
  EXPECT_EQ(
      addInChild(
          *this,
          [&] {
            signal(SIGXFSZ, SIG_IGN);
            rlimit small{static_cast<rlim_t>(before.size() / 2), static_cast<rlim_t>(before.size() / 2)};
            setrlimit(RLIMIT_FSIZE, &small);
          }),
      0);
  EXPECT_EQ(slurp(book()), before);

  // A folder the user may not write to (as root, the child becomes nobody, who owns the folder).
  const passwd* nobody = getpwnam("nobody");
  const bool drop = geteuid() == 0 && nobody;
  if (drop) {
    for (const auto& p : fs::recursive_directory_iterator(m_home.path)) {
      ASSERT_EQ(chown(p.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    ASSERT_EQ(chown(m_home.path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  fs::permissions(documents(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(addInChild(*this,
                       [&] {
                         if (geteuid() == 0 && nobody &&
                             (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0))
                           _exit(3);
                       }),
            0);
  fs::permissions(documents(), fs::perms::owner_all);
  EXPECT_EQ(slurp(book()), before);
}

TEST_F(FaxBooks, FilePanelRelistsAFolderOrTakesABookElsewhere) {
  testsupport::TempFolder elsewhere("faxdeck-elsewhere");
  for (const char* n : {"Office.dma", "Home.DMA", "notes.txt"}) std::ofstream(elsewhere.file(n)) << "x";
  auto d = make();
  // A folder: relisted, "[Browse...]" selected, no look-up.
  robot.click("lookupButton");
  robot.answerPanel(elsewhere.path);
  robot.then("relisted", [&] {
    EXPECT_EQ(d->AddressBookBackupPath, elsewhere.path + "/");
    ASSERT_EQ(d->myAddrBookFilePopUp->numberOfItems(), 2);
    EXPECT_EQ(d->myAddrBookFilePopUp->popUpMenu().itemAt(0)->title(), "Office.dma");
    EXPECT_EQ(d->myAddrBookFilePopUp->titleOfSelectedItem(), "[Browse...]");
  });
  // A file of another folder: that book alone, selected, and its folder the book folder.
  testsupport::TempFolder third("faxdeck-third");
  writeBook(third.file("Club.DMA"), {local(1, "Ann", "100")});
  robot.then("choose a file", [&] { d->dirBtnClick(); });
  robot.answerPanel(third.file("Club.DMA"));
  run(*d);
  EXPECT_EQ(d->AddressBookBackupPath, third.path + "/");
  ASSERT_EQ(d->myAddrBookFilePopUp->numberOfItems(), 2);
  EXPECT_EQ(d->myAddrBookFilePopUp->titleOfSelectedItem(), "Club.DMA");
  EXPECT_EQ(d->numberOfLocalFiles, 1u);
  ASSERT_TRUE(d->myAddrBookFilePopUpClick());
  EXPECT_EQ(d->entries().size(), 2u);  // Ann and the group
}

}  // namespace
