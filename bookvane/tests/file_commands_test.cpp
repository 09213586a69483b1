// The main window's file commands: CSV import and export, backup and restore, the PC-fax book
// commands, and the save commands around them, through the panels the robot answers.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FlowsFixture.h"
#include "appkit/Nib.h"
#include "core/defaults.h"
#include "model/BookFile.h"
#include "model/LocalPersonalEntry.h"
#include "model/PersonalEntry.h"

using namespace bookvane;

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

model::EntryRef person(uint16_t id, const std::string& name) {
  auto e = std::make_shared<model::PersonalEntry>();
  e->setIdentifier(id);
  e->setName(name);
  e->setObject(core::Value(std::string("0304") + std::to_string(id)), "Phone Number");
  return e;
}

class FileCommands : public FlowsTest {
 protected:
  // Answers the panel and holds the script until the worker the answer started has ended.
  void answerPanelAndWait(const std::string& path, int tag = -1) {
    robot.answerPanel(path, tag).then("wait for the file worker",
                                      [this] { controller->waitForFileWorker(); });
  }
  std::string doc(const std::string& name) const { return home.documents() + "/" + name; }
  model::AddressBookManager& book() { return controller->addressBookManager(); }
  std::vector<std::string> lastSheets(size_t from) const {
    std::vector<std::string> out;
    const auto& shown = ui::engine().shownAlerts();
    for (size_t i = from; i < shown.size(); ++i)
      if (!shown[i].sheetOf.empty()) out.push_back(shown[i].content.message);
    return out;
  }
};

TEST_P(FileCommands, DeviceImportStopsAtTheBooksCapacityAndUndoesAsOne) {
  BookWindowController& c = openRetrieved();
  for (uint16_t id = 11; book().getEntryCountOfType(1) < 98; ++id)
    ASSERT_TRUE(book().addAddressEntry(person(id, "P")));
  writeText(doc("three.csv"), "1,Ann New,0305001,\n2,Bo New,0305002,\n3,Cy New,0305003,\n");
  const size_t a = alerts();
  answerPanelAndWait(doc("three.csv"), 1);
  robot.answer(1);  // "Cannot add."
  robot.run([&] { c.import(); });
  robot.drain();
  EXPECT_EQ(messagesSince(a), std::vector<std::string>{"Cannot add."});
  EXPECT_EQ(book().getEntryCountOfType(1), 99);
  EXPECT_EQ(book().findAddressEntryByIdentifier(4, 1)->valueForKey("Name"), "Ann New");  // the lowest free ID
  c.windowWillReturnUndoManager()->undo();
  EXPECT_EQ(book().getEntryCountOfType(1), 98);
}

TEST_P(FileCommands, SpeedDialPreferenceTakesTheIdsAfterTheHighestInUse) {
  mfd::BookTables t;
  for (uint8_t id : {10, 20})
    mfd::encodePersonal({id, "P", "", "0301"}, t.personal.data() + (id - 1) * 160, 160);
  device.setTable(1, t.personal);
  model::PreferencesWindowController::updatePreferenceAsNewVal(1, "Speed Dial Preference");
  BookWindowController& c = openRetrieved();
  writeText(doc("two.csv"), "5,Ann,0305001,\n6,Bo,0305002,\n");
  answerPanelAndWait(doc("two.csv"), 1);
  robot.run([&] { c.import(); });
  answerSheet();  // "Import has been completed."
  EXPECT_EQ(ui::engine().shownAlerts().back().content.message, "Import has been completed.");
  EXPECT_EQ(book().findAddressEntryByIdentifier(21, 1)->valueForKey("Name"), "Ann");
  EXPECT_EQ(book().findAddressEntryByIdentifier(22, 1)->valueForKey("Name"), "Bo");
}

TEST_P(FileCommands, PCFaxImportReloadsEveryHundredAndKeepsTheSaveCommandsOffWhileItRuns) {
  BookWindowController& c = open("");  // offline: the device cell cannot be chosen
  robot.drain();
  std::string csv = "Lee,,Acme,\n";  // no fax number: passed over
  for (int i = 1; i <= 250; ++i) csv += "Name " + std::to_string(i) + ",030" + std::to_string(i) + ",,\n";
  writeText(doc("pc.csv"), csv);
  bool disabledMeanwhile = false;
  robot.answerPanel(doc("pc.csv"), 0).then("Save All while the import runs", [&] {
    while (!c.isFileWorkerRunning() || book().getEntryCountOfType(32) == 0)
      core::RunLoop::main().runOnce(0.01, core::RunMode::Default);
    disabledMeanwhile = !g_bEnabled_;
    const size_t before = alerts();
    c.saveAll();  // does nothing now
    EXPECT_EQ(alerts(), before);
    c.waitForFileWorker();
  });
  robot.run([&] {
    c.import();
    std::string why;
    EXPECT_FALSE(c.currentPanel->answer(doc("pc.csv"), 1, &why));  // the device cell is disabled offline
    EXPECT_NE(why.find("disabled"), std::string::npos) << why;
  });
  answerSheet();
  EXPECT_TRUE(disabledMeanwhile);
  EXPECT_TRUE(g_bEnabled_);
  EXPECT_EQ(book().getEntryCountOfType(32), 250);
  EXPECT_EQ(c.pcImportReloadsAfter, (std::vector<int>{100, 200, 0}));
  c.windowWillReturnUndoManager()->undo();
  EXPECT_EQ(book().getEntryCountOfType(32), 0);
}

// What python's csv module reads from the export after iconv made it UTF-8.
std::string pythonRows(const std::string& path) {
  const std::string command = "iconv -f UTF-16 -t UTF-8 '" + path +
                              "' | python3 -c 'import csv,sys\nfor r in csv.reader(sys.stdin, "
                              "dialect=\"excel-tab\"): print(\"|\".join(r))'";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

TEST_P(FileCommands, ExportsAreUtf16CsvThatOtherReadersTake) {
  BookWindowController& c = openRetrieved();
  answerPanelAndWait(doc("device"), 1);
  robot.run([&] { c.exportBook(); });
  answerSheet();
  EXPECT_EQ(ui::engine().shownAlerts().back().content.message, "Export has been completed.");
  const std::string rows = pythonRows(doc("device.csv"));
  EXPECT_NE(rows.find("001|Ann Lee|0301111|ann@example.com\n"), std::string::npos) << rows;
  EXPECT_NE(rows.find("010|Di Fox|0310000|\n"), std::string::npos) << rows;

  auto local = std::make_shared<model::LocalPersonalEntry>();
  local->setIdentifier(1);
  local->setName("Lee, \"Q\"");
  local->setFaxNumber("0307");
  local->setCompany("Acme");
  ASSERT_TRUE(c.addEntry(local));
  answerPanelAndWait(doc("pc.csv"), 0);
  robot.run([&] { c.exportBook(); });
  answerSheet();
  EXPECT_NE(pythonRows(doc("pc.csv")).find("Lee, \"Q\"|0307|Acme|"), std::string::npos)
      << pythonRows(doc("pc.csv"));
}

TEST_P(FileCommands, BackupThenRestoreGivesTheSameBookAllModifiedAndOneUndo) {
  BookWindowController& c = openRetrieved();
  answerPanelAndWait(doc("book"));
  robot.run([&] { c.backup(); });
  answerSheet();
  EXPECT_EQ(ui::engine().shownAlerts().back().content.message, "Backup has been completed.");
  struct stat st {};
  ASSERT_EQ(stat(doc("book.dmb").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The device's own reader takes the backup as the tables it holds.
  std::string error;
  mfd::BookDevice other;
  ASSERT_TRUE(other.loadBackup(doc("book.dmb"), error)) << error;
  for (int t : kDeviceTables) EXPECT_EQ(other.table(t), device.table(t)) << t;

  const std::vector<model::EntryRef> old = book().addressEntriesOfType(15);
  c.deleteEntry(c.addressBookManager().findAddressEntryByIdentifier(1, 1));
  answerPanelAndWait(doc("book.dmb"));
  robot.run([&] { c.restore(); });
  answerSheet();
  EXPECT_EQ(ui::engine().shownAlerts().back().content.message, "Restore has been completed.");
  const std::vector<model::EntryRef> restored = book().addressEntriesOfType(15);
  ASSERT_EQ(restored.size(), old.size());
  for (size_t i = 0; i < restored.size(); ++i) {
    EXPECT_EQ(restored[i]->identifier(), old[i]->identifier());
    EXPECT_EQ(restored[i]->valueForKey("Name"), old[i]->valueForKey("Name"));
    EXPECT_TRUE(restored[i]->isDirty());
  }
  EXPECT_EQ(book().getEmailSubject(), "Scan");
  expectDeviceHoldsTheBook();
  c.windowWillReturnUndoManager()->undo();  // the book before the restore: person 1 deleted
  EXPECT_EQ(book().findAddressEntryByIdentifier(1, 1), nullptr);
  EXPECT_EQ(book().getEntryCountOfType(1), 3);
}

TEST_P(FileCommands, UnreadableBackupsChangeNothing) {
  BookWindowController& c = openRetrieved();
  answerPanelAndWait(doc("good.dmb"));
  robot.run([&] { c.backup(); });
  answerSheet();
  const std::string good = readAll(doc("good.dmb"));
  writeText(doc("cut.dmb"), good.substr(0, good.size() - 5));
  // The same record twice: an ID the book cannot take twice.
  const size_t first = 8, size = 8 + (static_cast<uint8_t>(good[8]) | static_cast<uint8_t>(good[9]) << 8);
  writeText(doc("twice.dmb"),
            good.substr(0, first + size) + good.substr(first, size) + good.substr(first + size));
  writeText(doc("book.dmb"), "DPCF0100");  // a PC-fax book, not a backup
  for (const char* name : {"cut.dmb", "twice.dmb", "book.dmb"}) {
    SCOPED_TRACE(name);
    c.deleteEntry(book().findAddressEntryByIdentifier(10, 1));
    const int before = book().getEntryCountOfType(15);
    answerPanelAndWait(doc(name));
    robot.run([&] { c.restore(); });
    answerSheet();
    EXPECT_EQ(ui::engine().shownAlerts().back().content.message, "Cannot read the file.");
    EXPECT_EQ(book().getEntryCountOfType(15), before);
    c.windowWillReturnUndoManager()->undo();
  }
}

TEST_P(FileCommands, FailedWritesKeepTheOldFileAndTheBookModified) {
  BookWindowController& c = openRetrieved();
  writeText(doc("old.csv"), "old");
  c.deleteEntry(book().findAddressEntryByIdentifier(3, 1));
  // A full disk: no file may grow past 4 bytes while the worker writes.
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4;
  answerPanelAndWait(doc("old.csv"), 1);
  robot.run([&] {
    setrlimit(RLIMIT_FSIZE, &small);
    c.exportBook();
  });
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  answerSheet();
  EXPECT_EQ(ui::engine().shownAlerts().back().content.message, "Cannot write the file.");
  EXPECT_EQ(readAll(doc("old.csv")), "old");
  // A folder that cannot hold the file (a file in its place).
  writeText(doc("notafolder"), "x");
  robot.answer("Don't Save");
  answerPanelAndWait(doc("notafolder/b.dmb"));
  robot.run([&] { c.backup(); });
  answerSheet();
  EXPECT_EQ(ui::engine().shownAlerts().back().content.message, "Cannot write the file.");
  EXPECT_TRUE(book().isDeviceNeedToSave());
  EXPECT_TRUE(c.windowWillReturnUndoManager()->canUndo());  // "Don't Save" kept the history
}

TEST_P(FileCommands, NewPCFaxBookThenSaveWritesOnlyTheMagicOnce) {
  BookWindowController& c = open("");
  robot.drain();
  c.makeFaxbookChooser = [](bool, const std::string&) { return PCFaxBookChooser{false, "fresh.dma"}; };
  c.newPCFaxFile();
  EXPECT_TRUE(c.bNewFile);
  EXPECT_EQ(core::UserDefaults::standard()->stringForKey("current dma"), "fresh.dma");
  EXPECT_TRUE(c.savePCAddress());
  EXPECT_EQ(readAll(doc("fresh.dma")), "DPCF0100");
  std::filesystem::remove(doc("fresh.dma"));
  EXPECT_TRUE(c.savePCAddress());  // nothing changed, already written: nothing is written
  EXPECT_FALSE(std::filesystem::exists(doc("fresh.dma")));

  // A new user's home without Documents: Save As makes it, private to the user.
  std::filesystem::remove_all(home.documents());
  c.makeFaxbookChooser = [](bool, const std::string&) { return PCFaxBookChooser{false, "first.dma"}; };
  EXPECT_TRUE(c.savePCAddressAs());
  EXPECT_EQ(readAll(doc("first.dma")), "DPCF0100");
  EXPECT_EQ(std::filesystem::status(home.documents()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  // A cancelled New leaves bNewFile NO; Save As under a folder that cannot be made fails.
  c.makeFaxbookChooser = [](bool, const std::string&) { return PCFaxBookChooser{true, ""}; };
  c.newPCFaxFile();
  EXPECT_FALSE(c.bNewFile);
  EXPECT_FALSE(c.savePCAddressAs());
}

TEST_P(FileCommands, SaveAllAfterACancelledOverwriteStillSavesThePCFaxBookAndEmptiesUndo) {
  BookWindowController& c = openRetrieved();
  c.pcFaxFile_ = "mine.dma";
  auto local = std::make_shared<model::LocalPersonalEntry>();
  local->setIdentifier(1);
  local->setName("Local");
  local->setFaxNumber("0307");
  ASSERT_TRUE(c.addEntry(local));
  c.deleteEntry(book().findAddressEntryByIdentifier(2, 1));
  c.m_DeviceTimestamp.reset();  // the device's stamp counts as moved
  robot.answer("Cancel");
  robot.run([&] { c.saveAll(); });
  EXPECT_EQ(ui::engine().shownAlerts().back().content.message,
            "The device will be overwritten. Are you sure?");
  EXPECT_TRUE(book().isDeviceNeedToSave());
  EXPECT_FALSE(book().isPCNeedToSave());
  EXPECT_GT(readAll(doc("mine.dma")).size(), 8u);
  EXPECT_FALSE(c.windowWillReturnUndoManager()->canUndo());
}

// The real chooser behind Open: a book in a subfolder of Documents, chosen from the list, is opened
// and remembered by its relative path; the new-book dialog's name becomes the new book's.
TEST_P(FileCommands, TheRealChoosersOpenABookInASubfolderAndNameANewOne) {
  BookWindowController& c = open("");
  robot.drain();
  std::filesystem::create_directories(doc("Old"));
  writeText(doc("Old/b.dma"), "DPCF0100");
  robot.then("list", [&] { ASSERT_EQ(robot.current().title(), "Open PC Fax Address Book File"); });
  robot.select("fileList", 0).click("openButton");
  robot.run([&] { c.openPCFaxFile(); });
  EXPECT_FALSE(c.bErrorFile);
  EXPECT_EQ(c.pcFaxFile_, "Old/b.dma");
  EXPECT_EQ(core::UserDefaults::standard()->stringForKey("current dma"), "Old/b.dma");

  robot.type("file_", "office").click("okButton");
  robot.run([&] { c.newPCFaxFile(); });
  EXPECT_TRUE(c.bNewFile);
  EXPECT_EQ(c.pcFaxFile_, "office.dma");
}

// A speed-dial entry copied and pasted into the PC-fax node, saved as "office" through the new-book
// dialog: python reads the book file as the magic and one record named "Copy - " + the name, with
// the fax number.
TEST_P(FileCommands, APastedEntrySavedAsANewBookReadsBackInPython) {
  testsupport::TempFolder runtime("bookvane-runtime");
  testsupport::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path);
  BookWindowController& c = open("");
  robot.drain();
  auto e = std::make_shared<model::PersonalEntry>();
  e->setIdentifier(9);
  e->setName(std::string("Ann \xC3\x85"));
  e->setFaxNumber("0305-9");
  ASSERT_TRUE(book().addAddressEntry(e));
  ASSERT_TRUE(c.selectCatalogWithMask(7));
  c.outlineViewSelectionDidChange();
  ASSERT_EQ(c.addressEntries.size(), 1u);
  c.m_tableView->selectRow(0);
  ASSERT_TRUE(c.tryToPerform("copy:", nullptr));
  ASSERT_TRUE(c.selectCatalogWithMask(model::kCatalogLocalBook));
  ASSERT_TRUE(c.canPaste());
  c.tryToPerform("paste:", nullptr);
  robot.type("file_", "office").click("okButton");
  robot.run([&] { EXPECT_TRUE(c.savePCAddressAs()); });
  const std::string script =
      "import struct,sys\n"
      "b=open(sys.argv[1],'rb').read()\n"
      "assert b[:8]==b'DPCF0100', b[:8]\n"
      "size,kind=struct.unpack_from('<ii',b,8)\n"
      "r=b[16:16+size]\n"
      "assert len(b)==16+size, (len(b), size)\n"
      "i=2\n"
      "out=[]\n"
      "for _ in range(4):\n"
      "  n=struct.unpack_from('<H',r,i)[0]; out.append(r[i+2:i+1+n].decode()); i+=2+n\n"
      "print(kind, struct.unpack_from('<H',r,0)[0], out[0], out[1], sep='|')\n";
  std::string out;
  const std::string cmd = "python3 -c \"" + script + "\" '" + doc("office.dma") + "' 2>&1";
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  EXPECT_EQ(out, "32|1|Copy - Ann \xC3\x85|0305-9\n");
}

// With no menu bar on a live display, Option-Command-I, -E and -B reach (GTK keeps Shift-Control-I for its
// inspector) Import, Export and Backup: each brings up its panel on the window, and Cancel leaves the book as
// it was.
TEST_P(FileCommands, ImportExportBackupAndRestoreAnswerTheirKeys) {
  appkit::NibOwner menuOwner;
  appkit::LoadedObjects menus;
  appkit::registerClass("AppDelegate", [] { return std::make_unique<appkit::NSObject>(); });
  std::string error;
  ASSERT_TRUE(appkit::loadNib("MainMenu", menuOwner, menus, &error)) << error;
  BookWindowController& c = openRetrieved();
  for (const char* key : {"i", "e", "b", "r"}) {
    robot.shortcut(key, ui::kOption);
    robot.then(std::string("the panel of ") + key, [&] { EXPECT_TRUE(ui::engine().hasSheet(c.window())); });
    robot.cancelPanel().drain();
    EXPECT_FALSE(ui::engine().hasSheet(c.window())) << key;
  }
  EXPECT_FALSE(book().isDeviceNeedToSave());
  appkit::NSApp().setMainMenu(nullptr);
}

// A save started while a device import's worker runs: the import's hand-offs wait outside the save's
// progress session, so the book the save wrote is the one it began with; the import then goes on
// and its entries stay unsaved, undoable as one step.
TEST_P(FileCommands, ASaveDuringAnImportWritesTheBookAsItWasAndTheImportGoesOn) {
  BookWindowController& c = openRetrieved();
  std::string csv;
  for (int i = 1; i <= 60; ++i)
    csv += std::to_string(i) + ",Imported " + std::to_string(i) + ",0306" + std::to_string(i) + ",\n";
  writeText(doc("sixty.csv"), csv);
  int atSave = -1, afterSave = -1;
  robot.answerPanel(doc("sixty.csv"), 1).then("Save while the import runs", [&] {
    while (!c.isFileWorkerRunning() || book().getEntryCountOfType(1) < 6)
      core::RunLoop::main().runOnce(0.01, core::RunMode::Default);
    atSave = book().getEntryCountOfType(1);
    c.saveAddressBookToDevice();
    afterSave = book().getEntryCountOfType(1);
    c.waitForFileWorker();
  });
  robot.run([&] { c.import(); });
  answerSheet();  // "Import has been completed."
  ASSERT_GT(atSave, 4);
  EXPECT_LT(atSave, 64) << "the import had ended before the save";
  EXPECT_EQ(afterSave, atSave);
  EXPECT_EQ(static_cast<int>(mfd::personalEntries(device.table(1)).size()), atSave);
  EXPECT_EQ(book().getEntryCountOfType(1), 64);
  EXPECT_TRUE(book().isDeviceNeedToSave());
  c.windowWillReturnUndoManager()->undo();
  EXPECT_EQ(book().getEntryCountOfType(1), atSave);
}

// Offline, Export offers only the PC-fax book: its device cell is disabled and the PC-fax one chosen;
// online again, the device cell comes back.
TEST_P(FileCommands, OfflineExportOffersOnlyThePCFaxBook) {
  BookWindowController& c = open("");
  robot.drain();
  robot.run([&] {
    c.exportBook();
    ASSERT_TRUE(c.currentPanel);
    std::string why;
    EXPECT_FALSE(c.currentPanel->answer(doc("out.csv"), 1, &why));
    EXPECT_NE(why.find("disabled"), std::string::npos) << why;
    EXPECT_EQ(c.mSrc_->selectedTag(), 0);
  });
  robot.cancelPanel().drain();
  setOffline(false);
  robot.run([&] {
    c.exportBook();
    ASSERT_TRUE(c.currentPanel);
    EXPECT_TRUE(c.mSrc_->cellWithTag(1)->isEnabled());
  });
  robot.cancelPanel().drain();
}

INSTANTIATE_TEST_SUITE_P(Tcp, FileCommands, testing::Values(Way::Tcp), wayName);

}  // namespace
