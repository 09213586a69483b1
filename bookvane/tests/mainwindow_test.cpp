// The main window's controller: title, command enabling, status line, the current PC-fax book, the
// close question and what survives a restart.
#include <fstream>

#include "BookvaneFixture.h"
#include "MainWindowController.h"
#include "Offline.h"
#include "appkit/Window.h"
#include "model/BookFile.h"
#include "model/GroupEntry.h"
#include "model/LocalPersonalEntry.h"
#include "model/PersonalEntry.h"

using namespace bookvane;

namespace {

// The controller with scripted saves: what each save answers, and how often it ran.
class ScriptedMainWindow : public MainWindowController {
 public:
  using MainWindowController::MainWindowController;
  int saveDeviceAddressBook() override {
    ++deviceSaves;
    return deviceAnswer;
  }
  bool savePCAddress() override {
    ++pcSaves;
    return pcAnswer;
  }
  int deviceAnswer = 0, deviceSaves = 0, pcSaves = 0;
  bool pcAnswer = true;
};

model::EntryRef entry(int catalog, int id, const std::string& name = "n") {
  model::EntryRef e = model::BaseEntry::createEntryByType(catalog);
  e->setIdentifier(static_cast<std::uint16_t>(id));
  e->setName(name);
  return e;
}

// Writes a PC-fax book holding the given entries.
void writeBook(const std::string& path, std::vector<model::EntryRef> entries) {
  model::LocalBookFile f;
  ASSERT_TRUE(f.openFile(path, false));
  for (auto& e : entries) ASSERT_TRUE(f.writeEntry(*e));
  ASSERT_TRUE(f.closeFile());
}

class MainWindowTest : public BookvaneTest {
 protected:
  static void SetUpTestSuite() {
    // A translation holding format marks must show literally wherever it is used.
    std::ofstream(testBundle() + "/Contents/Resources/English.lproj/Localizable.strings", std::ios::app)
        << "\n\"Group Data\" = \"Groups %d %@\";\n";
    BookvaneTest::SetUpTestSuite();
  }
  void SetUp() override {
    BookvaneTest::SetUp();
    setOffline(false);
    g_bEnabled_ = true;
  }
  std::unique_ptr<ScriptedMainWindow> open(const std::string& uri = "socket://127.0.0.1",
                                           const std::string& name = "Q1") {
    auto c = std::make_unique<ScriptedMainWindow>(uri, name);
    EXPECT_TRUE(c->window()) << c->loadError();
    return c;
  }
  PrivateHome home;
};

TEST_F(MainWindowTest, TitleShowsOfflineOrTheQueueAndItsPort) {
  struct Case {
    std::string uri, name, title;
  };
  for (const Case& c :
       std::vector<Case>{{"", "Q1", "Bookvane(Offline)"},
                         {"usb://Zenta/Kestrelbox%204410?serial=1", "Q1", "Bookvane - Q1 (USB)"},
                         {"socket://127.0.0.1", "Q1", "Bookvane - Q1 (127.0.0.1)"},
                         {"socket://127.0.0.3:9100", "%d %@", "Bookvane - %d %@ (127.0.0.3)"}}) {
    auto w = open(c.uri, c.name);
    EXPECT_EQ(w->window()->title(), c.title) << c.uri;
    EXPECT_EQ(isOffline(), c.uri.empty());
    EXPECT_EQ(w->printerName(), c.uri.empty() ? "" : c.name);
  }
  // A device that fails later: the title follows the state after the next retrieve.
  auto w = open();
  setOffline(true);
  w->refreshTitle();
  EXPECT_EQ(w->window()->title(), "Bookvane(Offline)");
}

TEST_F(MainWindowTest, CommandsFollowOfflineTheSaveFlagAndTheRows) {
  struct Case {
    std::string action;
    int tag;
    // Enabled for {online, offline} x {enabled, disabled}.
    bool onEn, onDis, offEn, offDis;
  };
  const std::vector<Case> cases = {
      {"saveAddressBookToDevice:", 0, true, false, false, false},
      {"emailMessageSetting:", 0, true, true, false, false},
      {"backup:", 0, true, true, false, false},
      {"restore:", 0, true, true, false, false},
      {"saveAll:", 0, true, false, true, false},
      {"savePCAddress:", 0, true, false, true, false},
      {"savePCAddressAs:", 0, true, false, true, false},
      {"export:", 0, true, true, true, true},
      {"paste:", 0, false, false, false, false},
      {"import:", 0, true, true, true, true},
      {"searchMenuFormRepresentationClicked:", 0, true, true, true, true},
  };
  std::vector<Case> all = cases;
  for (int tag = 0; tag <= 4; ++tag) all.push_back({"newRecordByTag:", tag, true, true, false, false});
  for (int tag = 5; tag <= 6; ++tag) all.push_back({"newRecordByTag:", tag, true, true, true, true});
  for (const std::string uri : {"socket://127.0.0.1", ""}) {
    auto w = open(uri);
    for (bool offline : {false, true}) {
      setOffline(offline);
      for (bool enabled : {true, false}) {
        g_bEnabled_ = enabled;
        for (const Case& c : all) {
          appkit::NSMenuItem item("x", c.action);
          item.setTag(c.tag);
          bool want = offline ? (enabled ? c.offEn : c.offDis) : (enabled ? c.onEn : c.onDis);
          EXPECT_EQ(w->validateMenuItem(item), want)
              << c.action << " tag " << c.tag << " offline " << offline << " enabled " << enabled;
        }
        // Retrieve stays enabled after a failure while the window has a URI.
        appkit::NSMenuItem retrieve("Retrieve", "reloadAddressBookFromDevice:");
        EXPECT_EQ(w->validateMenuItem(retrieve), !uri.empty() || !offline) << uri << offline;
      }
    }
    appkit::NSMenuItem all("Select All", "selectAllRecords:");
    EXPECT_FALSE(w->validateMenuItem(all));
    w->addressEntries.push_back(entry(1, 1));
    EXPECT_TRUE(w->validateMenuItem(all));
  }
}

TEST_F(MainWindowTest, StatusLinePerCatalogAndTheEditedMark) {
  auto w = open();
  w->addressEntries = {entry(1, 1), entry(1, 2), entry(2, 1), entry(8, 1), entry(32, 1), entry(64, 1)};
  w->pcFaxFile_.clear();
  struct Case {
    int mask;
    std::string status;
  };
  for (const Case& c : std::vector<Case>{{255, "Entry Data: 4, Groups %d %@: 2"},
                                         {15, "Entry Data: 4, Groups %d %@: 2"},
                                         {7, "Entry Data: 4, Groups %d %@: 2"},
                                         {8, "Entry Data: 4"},
                                         {240, "Entry Data: 4, Groups %d %@: 2, DMA File Name: New"}}) {
    w->setSelectedCatalogMask(c.mask);
    w->updateCurrentInfo();
    EXPECT_EQ(w->statusTextField->stringValue(), c.status) << c.mask;
  }
  w->pcFaxFile_ = "Old/office.dma";
  EXPECT_EQ(w->statusText(), "Entry Data: 4, Groups %d %@: 2, DMA File Name: Old/office.dma");

  EXPECT_FALSE(w->window()->isDocumentEdited());
  w->addressBookManager().addEntry(entry(1, 7), w->windowWillReturnUndoManager(), true);
  w->updateCurrentInfo();
  EXPECT_TRUE(w->window()->isDocumentEdited());
  // Undo brings the mark back by itself (the window observes its undo manager).
  ASSERT_TRUE(w->windowWillReturnUndoManager()->undo());
  EXPECT_FALSE(w->window()->isDocumentEdited());
}

TEST_F(MainWindowTest, CurrentPcFaxBookStaysInDocumentsAndLoadsAtSetUp) {
  const std::string docs = home.documents();
  std::filesystem::create_directories(docs + "/Old");
  writeBook(docs + "/Old/office.dma", {entry(32, 3, "Ann"), entry(32, 4, "Bob")});
  writeBook(home.path() + "/outside.dma", {entry(32, 9)});
  struct Case {
    std::string stored, current;
  };
  for (const Case& c : std::vector<Case>{{"Old/office.dma", "Old/office.dma"},
                                         {"gone.dma", "default.dma"},
                                         {"../outside.dma", "default.dma"},
                                         {home.path() + "/outside.dma", "default.dma"},
                                         {"Old/../Old/office.dma", "default.dma"},
                                         {"", "default.dma"}}) {
    MainWindowController::dmaToDefault(c.stored);
    EXPECT_EQ(MainWindowController::dmaFromDefualt(), c.current) << c.stored;
  }

  MainWindowController::dmaToDefault("Old/office.dma");
  auto w = open();
  EXPECT_EQ(w->pcFaxFile_, "Old/office.dma");
  EXPECT_EQ(w->addressBookManager().getEntryCountOfType(32), 2);
  EXPECT_FALSE(w->addressBookManager().isNeedToSave());  // loaded entries are clean
  EXPECT_FALSE(w->window()->isDocumentEdited());
  EXPECT_FALSE(w->bErrorFile);

  // A missing current book loads nothing and keeps the name; an unreadable one sets bErrorFile.
  MainWindowController::dmaToDefault("gone.dma");
  auto none = open();
  EXPECT_EQ(none->pcFaxFile_, "default.dma");
  EXPECT_EQ(none->addressBookManager().getEntryCountOfType(32), 0);
  std::ofstream(docs + "/default.dma") << "not a book";
  auto bad = open();
  EXPECT_TRUE(bad->bErrorFile);
  EXPECT_EQ(bad->addressBookManager().getEntryCountOfType(32), 0);
  robot.answer(1).drain();
}

TEST_F(MainWindowTest, CloseQuestionSavesWhatNeedsSavingAndFailuresKeepTheWindow) {
  struct Case {
    bool device, pc;  // which books are changed
    int answer, deviceAnswer;
    bool pcAnswer;
    bool closes;
    int deviceSaves, pcSaves;
  };
  for (const Case& c : std::vector<Case>{
           {true, true, 1, 4, true, false, 1, 0},   // device save fails: no PC-fax save
           {true, true, 1, 0, false, false, 1, 1},  // PC-fax save fails (or its dialog is cancelled)
           {true, true, 1, 0, true, true, 1, 1},
           {false, true, 1, 0, true, true, 0, 1},
           {true, false, 1, 0, true, true, 1, 0},
           {true, true, 0, 0, true, true, 0, 0},    // Don't Save
           {true, true, -1, 0, true, false, 0, 0},  // Cancel
       }) {
    auto w = open();
    w->deviceAnswer = c.deviceAnswer;
    w->pcAnswer = c.pcAnswer;
    if (c.device) w->addressBookManager().addEntry(entry(1, 5), w->windowWillReturnUndoManager(), true);
    if (c.pc) w->addressBookManager().addEntry(entry(32, 5), w->windowWillReturnUndoManager(), true);
    robot.answer(c.answer);
    EXPECT_EQ(w->windowShouldClose(*w->window()), c.closes) << c.answer << c.deviceAnswer << c.pcAnswer;
    EXPECT_EQ(w->deviceSaves, c.deviceSaves);
    EXPECT_EQ(w->pcSaves, c.pcSaves);
    EXPECT_FALSE(w->isClosing);
    EXPECT_EQ(w->isShouldClose, c.closes);
  }
  // Once allowed, the quit's second question answers at once; nothing changed asks nothing.
  auto w = open();
  w->addressBookManager().addEntry(entry(1, 5), w->windowWillReturnUndoManager(), true);
  robot.answer(0);
  EXPECT_TRUE(w->windowShouldClose(*w->window()));
  size_t asked = ui::engine().shownAlerts().size();
  EXPECT_TRUE(w->windowShouldClose(*w->window()));
  EXPECT_EQ(ui::engine().shownAlerts().size(), asked);
  EXPECT_EQ(ui::engine().shownAlerts().back().content.message,
            "Address Book has been updated.\nDo you want to save changes?");
  auto clean = open();
  EXPECT_TRUE(clean->windowShouldClose(*clean->window()));
  EXPECT_EQ(ui::engine().shownAlerts().size(), asked);
}

TEST_F(MainWindowTest, FrameAndSortDirectionsSurviveARestart) {
  {
    auto w = open();
    w->showWindow();
    w->window()->setFrame({40, 60, 800, 520});
    w->tableColumnDic.set("Name", core::Value("NSDescendingSortIndicator"));
    w->window()->performClose();
  }
  auto again = open();
  EXPECT_EQ(again->window()->frame(), (ui::Rect{40, 60, 800, 520}));
  ASSERT_TRUE(again->tableColumnDic.find("Name"));
  EXPECT_EQ(again->tableColumnDic.find("Name")->stringValue(), "NSDescendingSortIndicator");
  // The defaults file on disk holds the same.
  std::optional<core::Value> file = core::readPropertyList(core::UserDefaults::standard()->filePath());
  ASSERT_TRUE(file && file->dict());
  EXPECT_EQ(file->dict()->find("NSWindow Frame LastFrame")->stringValue(), "40 60 800 520");
}

}  // namespace
