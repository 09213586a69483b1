// The main window's controller: title, command enabling, status line, the current PC-fax book, the
// close question and what survives a restart.
#include <algorithm>
#include <fstream>

#include "BookvaneFixture.h"
#include "CustomizeViewController.h"
#include "MainWindowController.h"
#include "Offline.h"
#include "TreeNode.h"
#include "appkit/Window.h"
#include "model/BookFile.h"
#include "model/GroupEntry.h"
#include "model/LocalPersonalEntry.h"
#include "model/PersonalEntry.h"
#include "model/ServerEntry.h"
#include "render/Render.h"

using namespace bookvane;

namespace {

// The controller with scripted saves: what each save answers, and how often it ran.
class ScriptedMainWindow : public MainWindowController {
 public:
  using MainWindowController::MainWindowController;
  // Counts the call before answering, so a save scripted to fail still shows up in deviceSaves.
  // The answer 0 lets the close go on, and the close test uses 4 as a failure.
  int saveDeviceAddressBook() override {
    ++deviceSaves;
    return deviceAnswer;
  }
  // Answering false stands for a failed save and for a cancelled dialog alike, since the caller
  // learns no more than the bool.
  bool savePCAddress() override {
    ++pcSaves;
    return pcAnswer;
  }
  // The defaults let both saves succeed, so a test sets an answer just where it wants a failure.
  int deviceAnswer = 0, deviceSaves = 0, pcSaves = 0;
  bool pcAnswer = true;
};

// Catalog numbers are single bits, and a tree node shows the catalogs whose bit is in its mask.
// For example, mask 7 is 1+2+4 and takes in personal entries (1) and fax groups (2), while 240
// takes in 32 and 64 but not 8. The catalog must be one that createEntryByType can build, because
// the result is used at once, and the ID must fit in 16 bits.
model::EntryRef entry(int catalog, int id, const std::string& name = "n") {
  model::EntryRef e = model::BaseEntry::createEntryByType(catalog);
  e->setIdentifier(static_cast<std::uint16_t>(id));
  e->setName(name);
  return e;
}

// Writes a PC-fax book holding the given entries.
void writeBook(const std::string& path, std::vector<model::EntryRef> entries) {
  model::LocalBookFile f;
  // A failed ASSERT leaves this helper and not the calling test, which goes on with whatever book
  // was written by then.
  ASSERT_TRUE(f.openFile(path, false));
  for (auto& e : entries) ASSERT_TRUE(f.writeEntry(*e));
  ASSERT_TRUE(f.closeFile());
}

// Gives each test its own private home and puts the shared flags back to a known state. The home
// lasts for the whole test, so a second open() in the same test finds the defaults and books the
// first window left behind. That is how the tests here play a restart.
class MainWindowTest : public BookvaneTest {
 protected:
  // Hides the base class's function of the same name, so it has to call that one itself.
  // EditorTest inherits it, which means it runs once for each of the two suites.
  static void SetUpTestSuite() {
    // A translation holding format marks must show literally wherever it is used.
    std::ofstream(testBundle() + "/Contents/Resources/English.lproj/Localizable.strings", std::ios::app)
        << "\n\"Group Data\" = \"Groups %d %@\";\n";
    BookvaneTest::SetUpTestSuite();
  }
  // The offline and save flags live outside the controller and outlast a window. Tests below
  // change both, so without this reset the outcome of one test would depend on which ran before
  // it.
  void SetUp() override {
    BookvaneTest::SetUp();
    setOffline(false);
    g_bEnabled_ = true;
  }
  // Builds and shows a main window on scripted saves. An empty URI opens it offline, whatever the
  // queue name. The window check does not stop the test, it only records the load error. A test
  // may hold several of these windows at once.
  std::unique_ptr<ScriptedMainWindow> open(const std::string& uri = "socket://127.0.0.1",
                                           const std::string& name = "Q1") {
    auto c = std::make_unique<ScriptedMainWindow>(uri, name);
    EXPECT_TRUE(c->window()) << c->loadError();
    c->showWindow();
    return c;
  }
  // Being a member, it is made before SetUp runs and is there before any window reads its defaults
  // or its current book.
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
    // Offline, the name passed in is dropped: the first case hands over "Q1" and still reports an
    // empty printer name.
    EXPECT_EQ(w->printerName(), c.uri.empty() ? "" : c.name);
  }
  // A device that fails later: the title follows the state after the next retrieve.
  auto w = open();
  setOffline(true);
  w->refreshTitle();
  EXPECT_EQ(w->window()->title(), "Bookvane(Offline)");
}

TEST_F(MainWindowTest, CommandsFollowOfflineTheSaveFlagAndTheRows) {
  // One row of the enabling table. The tag matters only for newRecordByTag:, where it picks the
  // kind of record; the other actions leave it at 0.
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
  // Tags 0 to 4 are expected to work only online and tags 5 and 6 in either state, so the latter
  // pair must not depend on the device. The save flag plays no part for any of them.
  for (int tag = 0; tag <= 4; ++tag) all.push_back({"newRecordByTag:", tag, true, true, false, false});
  for (int tag = 5; tag <= 6; ++tag) all.push_back({"newRecordByTag:", tag, true, true, true, true});
  for (const std::string uri : {"socket://127.0.0.1", ""}) {
    auto w = open(uri);
    for (bool offline : {false, true}) {
      // Has to come after open(), which sets the offline flag itself from the URI. Set any
      // earlier, the value would be overwritten and half of the combinations would never be tried.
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
        // Of the four combinations only an empty URI while offline disables the command. A window
        // with a URI keeps it after a failure, so the user can try the device again.
        EXPECT_EQ(w->validateMenuItem(retrieve), !uri.empty() || !offline) << uri << offline;
      }
    }
    // The sort menu: a shown column's tag is enabled, checked while it is the sort column.
    appkit::NSMenuItem byName("Name", "sortByTag:"), byShare("Share Name", "sortByTag:");
    // Tag 3 belongs to the Name column, which is shown by default, and tag 8 to Share Name, which
    // is not.
    byName.setTag(3);
    byShare.setTag(8);
    EXPECT_TRUE(w->validateMenuItem(byName));
    EXPECT_EQ(byName.state(), 0);
    EXPECT_FALSE(w->validateMenuItem(byShare));  // not shown
    w->tableViewDidClickTableColumn(*w->m_tableView, *w->m_tableView->tableColumnWithIdentifier("Name"));
    // Validation also writes the item's check mark, so it has to run again after the header click
    // before the state is read.
    EXPECT_TRUE(w->validateMenuItem(byName));
    EXPECT_EQ(byName.state(), 1);
    appkit::NSMenuItem all("Select All", "selectAllRecords:");
    EXPECT_FALSE(w->validateMenuItem(all));
    // Puts a row straight into the list without telling the book. The command becomes enabled all
    // the same, so it is decided by the rows on show and not by what the book holds.
    w->addressEntries.push_back(entry(1, 1));
    EXPECT_TRUE(w->validateMenuItem(all));
  }
}

// A book with two personal entries, a fax group, a server, a PC-fax entry and a PC-fax group, all clean.
void fillBook(MainWindowController& w) {
  // The cast relies on catalog 32 being built as a LocalPersonalEntry; the fax number is there for
  // the search tests to find.
  auto pc = std::dynamic_pointer_cast<model::LocalPersonalEntry>(entry(32, 437, "Pat"));
  pc->setFaxNumber("0301234");
  // addAddressEntry stores an entry without marking the book as changed, unlike addEntry with an
  // undo manager. The edited mark and the close question therefore stay quiet until a test makes a
  // change of its own.
  for (const model::EntryRef& e : {entry(1, 1, "Ann"), entry(1, 2, "Bob"), entry(2, 1, "Sales"),
                                   entry(8, 1, "ftp"), model::EntryRef(pc), entry(64, 1, "Friends")})
    ASSERT_TRUE(w.addressBookManager().addAddressEntry(e)) << e->typeOfCatalog();
  // Adding to the book does not touch the table, so the rows are refilled here as if the tree
  // selection had changed.
  w.outlineViewSelectionDidChange();
}

TEST_F(MainWindowTest, TreeNodesAndTheirRowsStatusLineAndEditedMark) {
  auto w = open();
  fillBook(*w);
  appkit::NSOutlineView& tree = *w->outlineTreeView;
  ASSERT_EQ(tree.numberOfRows(), 5);  // fully expanded
  std::vector<std::string> labels;
  std::vector<int> masks;
  for (int row = 0; row < tree.numberOfRows(); ++row) {
    labels.push_back(tree.objectValueAt(tree.tableColumns().front(), row).stringValue());
    masks.push_back(static_cast<const TreeNode*>(tree.itemAtRow(row))->nodeMask());
  }
  EXPECT_EQ(masks, (std::vector<int>{255, 15, 7, 8, 240}));
  EXPECT_EQ(labels, (std::vector<std::string>{"Address Books", "Printer Address Book", "Fax/E-Mail", "Server",
                                              "PC Address Book"}));
  EXPECT_EQ(tree.selectedRow(), 0);  // the first node is selected at set-up
  for (bool offline : {false, true}) {
    setOffline(offline);
    for (int row = 0; row < tree.numberOfRows(); ++row) {
      auto* node = static_cast<const TreeNode*>(tree.itemAtRow(row));
      bool device = node->nodeMask() == 15 || node->nodeMask() == 7 || node->nodeMask() == 8;
      // Only the three device nodes (15, 7 and 8) switch to the disabled icon when offline. The
      // root, 255, and the PC book, 240, keep their normal icon because they can still be used.
      EXPECT_EQ(w->iconOfTreeNode(*node), offline && device ? node->nodeDisableIcon() : node->nodeIcon())
          << row;
      EXPECT_FALSE(node->nodeIcon().empty());
    }
  }
  setOffline(false);
  EXPECT_NE(static_cast<const TreeNode*>(tree.itemAtRow(1))->nodeDisableIcon(),
            static_cast<const TreeNode*>(tree.itemAtRow(1))->nodeIcon());
  // With no file name the status line falls back to "New", as the last case below expects.
  w->pcFaxFile_.clear();
  struct Case {
    int mask;
    size_t rows;
    std::string status;
  };
  // The counts follow from fillBook. Mask 255 shows all 6 rows: Ann, Bob, ftp and Pat are the 4
  // entries, Sales and Friends the 2 groups. Mask 8 has no group part at all, and only the PC book
  // adds its file name.
  for (const Case& c : std::vector<Case>{{255, 6, "Entry Data: 4, Groups %d %@: 2"},
                                         {15, 4, "Entry Data: 3, Groups %d %@: 1"},
                                         {7, 3, "Entry Data: 2, Groups %d %@: 1"},
                                         {8, 1, "Entry Data: 1"},
                                         {240, 2, "Entry Data: 1, Groups %d %@: 1, DMA File Name: New"}}) {
    // Rows are found by mask: the position of a mask in the list read earlier is its row in the
    // tree, for example row 3 for mask 8.
    robot
        .select("outlineTreeView",
                static_cast<int>(std::find(masks.begin(), masks.end(), c.mask) - masks.begin()))
        .drain();
    EXPECT_EQ(w->selectedCatalogMask(), c.mask);
    EXPECT_EQ(w->addressEntries.size(), c.rows) << c.mask;
    EXPECT_EQ(w->m_tableView->numberOfRows(), static_cast<int>(c.rows));
    EXPECT_EQ(w->statusTextField->stringValue(), c.status) << c.mask;
  }
  w->pcFaxFile_ = "Old/office.dma";
  // The status text is worked out anew on each call. The PC book is still the selected node from
  // the last case, so the changed file name shows without a refill.
  EXPECT_EQ(w->statusText(), "Entry Data: 1, Groups %d %@: 1, DMA File Name: Old/office.dma");

  // PC-fax rows show no ID; device rows do.
  appkit::NSTableColumn* id = w->m_tableView->tableColumnWithIdentifier("ID");
  ASSERT_TRUE(id);
  // Node 240 is still selected here, so rows 0 and 1 are the PC-fax entry and the PC-fax group.
  // Pat's ID is 437, yet the cell stays empty.
  EXPECT_EQ(w->m_tableView->objectValueAt(id, 0).stringValue(), "");
  EXPECT_EQ(w->m_tableView->objectValueAt(id, 1).stringValue(), "");
  ASSERT_TRUE(w->selectCatalogWithMask(7));
  EXPECT_EQ(w->m_tableView->objectValueAt(id, 0).stringValue(), "001");  // as the entry gives it
  // No node carries mask 99, and the call reports this by its return value.
  EXPECT_FALSE(w->selectCatalogWithMask(99));

  EXPECT_FALSE(w->window()->isDocumentEdited());
  EXPECT_FALSE(w->tableViewIsModifiedRow(0));
  model::EntryRef added = entry(1, 7);
  // Goes through the undo manager, so the book counts as changed and the step can be taken back.
  // The table still needs the refill on the next line to show the row.
  w->addressBookManager().addEntry(added, w->windowWillReturnUndoManager(), true);
  w->outlineViewSelectionDidChange();
  EXPECT_TRUE(w->window()->isDocumentEdited());
  ASSERT_EQ(w->addressEntries.size(), 4u);
  // The sort decides where the added entry lands, so each row is compared with the entry itself
  // instead of a fixed position. Exactly one of the four may be marked.
  for (int row = 0; row < 4; ++row)
    EXPECT_EQ(w->tableViewIsModifiedRow(row), w->addressEntries[static_cast<size_t>(row)] == added) << row;
  // Undo brings the mark back by itself (the window observes its undo manager).
  ASSERT_TRUE(w->windowWillReturnUndoManager()->undo());
  EXPECT_FALSE(w->window()->isDocumentEdited());
}

TEST_F(MainWindowTest, RefillFilterLooksAtEveryShownColumnPcFaxIdsIncluded) {
  auto w = open();
  fillBook(*w);
  struct Case {
    std::string text;
    int mask;
    size_t rows;
  };
  // "437" matches an ID whose cell is drawn empty, because the filter looks at the entry's value
  // and not at the text on show. The empty text matches everything, which for mask 15 means Ann,
  // Bob, Sales and ftp.
  for (const Case& c : std::vector<Case>{{"Ann", 255, 1},
                                         {"ann", 255, 0},  // case-sensitive
                                         {"437", 240, 1},  // only the PC-fax entry's ID holds it
                                         {"0301", 240, 1},
                                         {"", 15, 4}}) {
    w->searchText = c.text;
    ASSERT_TRUE(w->selectCatalogWithMask(c.mask));
    // Called directly because selecting the node may change nothing: 255 is already selected at
    // set-up, and the "0301" case stays on 240. Setting searchText alone does not filter the rows.
    w->outlineViewSelectionDidChange();
    EXPECT_EQ(w->addressEntries.size(), c.rows) << c.text;
  }
  // The info pane shows the one selected entry.
  w->searchText.clear();
  ASSERT_TRUE(w->selectCatalogWithMask(7));
  robot.select("tableView", 0).drain();  // first launch sorts by type: the fax group comes first
  EXPECT_NE(w->infoView->stringValue().find("Sales"), std::string::npos) << w->infoView->stringValue();
  // The pane describes one entry at a time, so it has to be emptied as soon as the selection grows
  // to two.
  w->m_tableView->selectRowIndexes({0, 1}, false);
  EXPECT_EQ(w->infoView->stringValue(), "");  // several rows: empty
}

TEST_F(MainWindowTest, InfoPaneIsAReadOnlyTextViewThatScrollsALongDescription) {
  auto w = open();
  fillBook(*w);
  auto server = std::make_shared<model::ServerEntry>();
  server->setIdentifier(2);
  server->setName("archive");
  std::string path;
  // Gives 530 characters: ten words of 8 and fifty of 9, each counted with its space. That has to
  // be more than the pane can hold at once.
  for (int i = 0; i < 60; ++i) path += "folder" + std::to_string(i) + " ";
  server->setPath(path);
  ASSERT_TRUE(w->addressBookManager().addAddressEntry(server));
  ASSERT_TRUE(w->selectCatalogWithMask(8));
  w->outlineViewSelectionDidChange();
  appkit::NSTextView& pane = *w->infoView;
  ui::Rect f = pane.frameInWindow();
  // Reads the pane's pixels out of a picture of the whole window, using window coordinates as
  // pixel positions. A 2 pixel border and a 14 pixel strip on the right are left out, so a
  // difference between two pictures has to come from inside the pane.
  auto paneImage = [&] {
    render::Image img = render::renderWindow(*w->window(), render::RenderOptions{1, false});
    std::vector<unsigned> px;
    for (int y = static_cast<int>(f.y) + 2; y < static_cast<int>(f.y + f.height) - 2; ++y)
      for (int x = static_cast<int>(f.x) + 2; x < static_cast<int>(f.x + f.width) - 14; ++x)
        px.push_back(img.pixel(x, y));
    return px;
  };
  // Both servers are rows of this node and the sort order decides which is first, so the row is
  // looked up. The other one is then 1 - longRow.
  int longRow = w->addressEntries[0]->name() == "archive" ? 0 : 1;
  robot.select("tableView", longRow).drain();
  EXPECT_NE(pane.string().find(path.substr(0, 40)), std::string::npos) << pane.string();
  EXPECT_FALSE(pane.isEditable());
  EXPECT_FALSE(pane.insertText("typed"));  // read-only: a person cannot change the description
  // Stops the test here, since the scroll checks below would mean nothing for a text that fits.
  ASSERT_GT(pane.maxScrollOffset(), 0) << "the description fits; make it longer";
  // Has to be taken before the first scroll, as it is the picture the scrolled pane is compared
  // with.
  std::vector<unsigned> top = paneImage();
  robot.scroll("infoView", 3).drain();
  EXPECT_GT(pane.scrollOffset(), 0);
  robot.scroll("infoView", 1000).drain();
  EXPECT_EQ(pane.scrollOffset(), pane.maxScrollOffset());  // no further than the end
  EXPECT_NE(paneImage(), top);                             // the renderer shows the scrolled text
  // Another entry replaces the text and shows it from its top.
  robot.select("tableView", 1 - longRow).drain();
  EXPECT_NE(pane.string().find("ftp"), std::string::npos) << pane.string();
  EXPECT_EQ(pane.string().find("folder"), std::string::npos);
  EXPECT_EQ(pane.scrollOffset(), 0);
  // Scrolling up from the top must stop at 0 and not leave a negative offset.
  robot.scroll("infoView", -5).drain();
  EXPECT_EQ(pane.scrollOffset(), 0);
}

TEST_F(MainWindowTest, ColumnsComeFromTheStoreAndWidthsSurviveARestart) {
  {
    auto w = open();
    std::vector<std::string> ids;
    for (appkit::NSTableColumn* c : w->m_tableView->tableColumns()) ids.push_back(c->columnIdentifier());
    EXPECT_EQ(ids, (std::vector<std::string>{"Type", "ID", "Name", "Phone Number", "E-Mail Address",
                                             "Register", "Updated On"}));
    EXPECT_EQ(w->m_tableView->tableColumnWithIdentifier("ID")->title(), "No.");  // "CustomizeView" table
    appkit::NSTableColumn* name = w->m_tableView->tableColumnWithIdentifier("Name");
    ui::Rect f = name->frame();
    // The fraction shows how widths are stored: 211.6 is cut to 211 where rounding would give 212.
    f.width = 211.6;
    name->setFrame(f);
    w->showWindow();
    w->window()->performClose();
  }
  // Reads the file from disk instead of asking the defaults object, which could answer from memory
  // even if closing the window had written nothing.
  std::optional<core::Value> file = core::readPropertyList(core::UserDefaults::standard()->filePath());
  ASSERT_TRUE(file && file->dict());
  const core::Value* available = file->dict()->find("AvailableColumns");
  ASSERT_TRUE(available && available->dict());
  EXPECT_EQ(available->dict()->find("Name")->dict()->find("Width")->intValue(), 211);
  EXPECT_EQ(available->dict()->find("Note")->dict()->find("tag")->intValue(), 14);  // unshown columns kept

  // "Type" is given second on purpose. The window must still show it first and keep the rest in
  // the order given.
  CustomizeViewController::updateSelectedItemsForDisplay({"Name", "Type", "Note"});
  auto again = open();
  std::vector<std::string> ids;
  for (appkit::NSTableColumn* c : again->m_tableView->tableColumns()) ids.push_back(c->columnIdentifier());
  EXPECT_EQ(ids, (std::vector<std::string>{"Type", "Name", "Note"}));
  EXPECT_EQ(again->m_tableView->tableColumnWithIdentifier("Name")->frame().width, 211);
}

TEST_F(MainWindowTest, CurrentPcFaxBookStaysInDocumentsAndLoadsAtSetUp) {
  const std::string docs = home.documents();
  std::filesystem::create_directories(docs + "/Old");
  writeBook(docs + "/Old/office.dma", {entry(32, 3, "Ann"), entry(32, 4, "Bob")});
  // A readable book that really exists, so that refusing it below can only be due to where it lies
  // and not to a failure to open it.
  writeBook(home.path() + "/outside.dma", {entry(32, 9)});
  struct Case {
    std::string stored, current;
  };
  // A stored name counts only if it leads to an existing book below Documents by a plain relative
  // path. "Old/../Old/office.dma" ends at a real book inside the folder and still gives
  // default.dma, so a ".." anywhere in the name is enough to refuse it.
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
  // No default.dma has been written yet at this point, so the fallback itself is missing. This
  // window must be opened before the next step creates the broken file.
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
  // The close question is scripted with 1 for save, 0 for don't save and -1 for cancel. The last
  // two fields say how often each save must have run by the end.
  struct Case {
    bool device, pc;  // which books are changed
    int answer, deviceAnswer;
    bool pcAnswer;
    bool closes;
    int deviceSaves, pcSaves;
  };
  // The device book is saved first, and a failure ends the matter. In the first case the device
  // answers 4, so the PC-fax save is never tried and the window stays. In the second the device
  // save has already run when the PC-fax save fails, and the window stays too.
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
    // The catalog decides which book becomes dirty: 1 belongs to the device book and 32 to the
    // PC-fax book. Only dirty books are saved, as the cases with a single change show.
    if (c.device) w->addressBookManager().addEntry(entry(1, 5), w->windowWillReturnUndoManager(), true);
    if (c.pc) w->addressBookManager().addEntry(entry(32, 5), w->windowWillReturnUndoManager(), true);
    // The answer has to be queued first, because windowShouldClose returns only when its question
    // has been settled.
    robot.answer(c.answer);
    EXPECT_EQ(w->windowShouldClose(*w->window()), c.closes) << c.answer << c.deviceAnswer << c.pcAnswer;
    EXPECT_EQ(w->deviceSaves, c.deviceSaves);
    EXPECT_EQ(w->pcSaves, c.pcSaves);
    // The closing flag must drop again after every outcome, while isShouldClose keeps the
    // permission. A later call relies on that permission to skip the question.
    EXPECT_FALSE(w->isClosing);
    EXPECT_EQ(w->isShouldClose, c.closes);
  }
  // Once allowed, the quit's second question answers at once; nothing changed asks nothing.
  auto w = open();
  w->addressBookManager().addEntry(entry(1, 5), w->windowWillReturnUndoManager(), true);
  robot.answer(0);
  EXPECT_TRUE(w->windowShouldClose(*w->window()));
  // Counted after the first question, so any further alert would show as a higher number. The book
  // is still dirty at this point, since nothing was saved, and only the remembered permission
  // keeps the second call silent.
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
    // Sets the remembered direction for a column directly, without a header click, to show that
    // closing stores this table as well as the current sort.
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

namespace {

// The names of the rows in display order.
std::vector<std::string> names(const MainWindowController& w) {
  std::vector<std::string> out;
  // An entry without a name is listed as "?", so it shows up in a failed comparison and cannot be
  // taken for one with an empty name.
  for (const model::EntryRef& e : w.addressEntries) out.push_back(e->valueForKey("Name").value_or("?"));
  return out;
}

TEST_F(MainWindowTest, ComparisonsArePlainButPortNumbersCountDigitRuns) {
  struct Case {
    std::string key, a, b;
    int order;
  };
  // As a phone number "1999" sorts before "9", because '1' comes before '9'. As a port "21" sorts
  // before "139", because digit runs are compared by value. "007" and "7" have the same value, so
  // plain order breaks the tie. The last pair is too large for a 64-bit integer, so the values
  // can't simply be converted.
  for (const Case& c :
       std::vector<Case>{{"Phone Number", "1999", "9", -1},
                         {"Name", "Smith", "smith", -1},  // code points: upper case first
                         {"Name", "", "a", -1},
                         {"Name", "Zoë", "Zoe", 1},
                         {"Port Number", "21", "139", -1},
                         {"Port Number", "a9", "a10", -1},
                         {"Port Number", "007", "7", -1},  // equal by value: plain order decides
                         {"Port Number", "x", "x", 0},
                         {"Port Number", "99999999999999999999999", "100000000000000000000000", -1}}) {
    EXPECT_EQ(MainWindowController::compareValues(c.key, c.a, c.b), c.order) << c.a << " " << c.b;
    // Swapping the two values must turn the sign around, and 0 must stay 0. A sort needs this to
    // give a consistent order.
    EXPECT_EQ(MainWindowController::compareValues(c.key, c.b, c.a), -c.order) << c.b << " " << c.a;
  }
}

TEST_F(MainWindowTest, HeaderClicksTurnAndRecallDirectionsAndKeepTheSelection) {
  auto w = open();
  for (auto [id, name] : std::vector<std::pair<int, std::string>>{{1, "Cy"}, {2, "Al"}, {3, "Bo"}})
    ASSERT_TRUE(w->addressBookManager().addAddressEntry(entry(1, id, name)));
  ASSERT_TRUE(w->addressBookManager().addAddressEntry(entry(2, 1, "Bo")));
  ASSERT_TRUE(w->selectCatalogWithMask(7));
  // First launch: by type ("Fax Group" before "Personal Address"), within a type by ID descending.
  EXPECT_EQ(w->m_tableView->highlightedTableColumn()->columnIdentifier(), "Type");
  EXPECT_EQ(names(*w), (std::vector<std::string>{"Bo", "Bo", "Al", "Cy"}));
  // Two rows are called "Bo", so the ID tells them apart: the group is first, then the personal
  // entry with ID 3, then 2 and 1.
  EXPECT_EQ(w->addressEntries[1]->identifier(), 3);

  robot.select("tableView", 2).drain();  // "Al"
  auto shown = [&] { return w->m_tableView->tableColumnWithIdentifier("Name")->indicatorImage(); };
  robot.clickHeader("tableView", "Name").drain();
  EXPECT_EQ(shown(), "NSAscendingSortIndicator");
  EXPECT_EQ(names(*w), (std::vector<std::string>{"Al", "Bo", "Bo", "Cy"}));
  // The selection follows the entry and not the row number: "Al" was row 2 before the click and is
  // row 0 after it, then row 3 once the order turns.
  ASSERT_EQ(w->m_tableView->selectedRowIndexes(), (std::set<int>{0}));  // "Al" stays selected
  robot.clickHeader("tableView", "Name").drain();
  EXPECT_EQ(shown(), "NSDescendingSortIndicator");
  EXPECT_EQ(names(*w), (std::vector<std::string>{"Cy", "Bo", "Bo", "Al"}));
  EXPECT_EQ(w->m_tableView->selectedRowIndexes(), (std::set<int>{3}));
  // Sorting by another column clears the mark on Name but not the direction stored for it. Coming
  // back therefore starts with descending again, and only a second click turns it.
  robot.clickHeader("tableView", "ID").drain();
  EXPECT_EQ(shown(), "");
  EXPECT_EQ(w->m_tableView->tableColumnWithIdentifier("ID")->indicatorImage(), "NSAscendingSortIndicator");
  robot.clickHeader("tableView", "Name").drain();
  EXPECT_EQ(shown(), "NSDescendingSortIndicator");  // remembered
  robot.clickHeader("tableView", "Name").drain();
  EXPECT_EQ(shown(), "NSAscendingSortIndicator");
  robot.clickHeader("tableView", "Name").drain();  // descending again
  // "Type" after "Name" descending: grouped by type, names descending within each.
  robot.clickHeader("tableView", "Type").drain();
  EXPECT_EQ(w->m_tableView->highlightedTableColumn()->columnIdentifier(), "Type");
  // Sorts once more without a click, to show that the order within a type is not lost when the
  // rows are sorted again later.
  w->resort();
  std::vector<std::string> personal;
  for (const model::EntryRef& e : w->addressEntries)
    if (e->typeOfCatalog() == 1) personal.push_back(e->valueForKey("Name").value_or(""));
  EXPECT_EQ(personal, (std::vector<std::string>{"Cy", "Bo", "Al"}));
  // The group row is at one end: the types are not mixed.
  EXPECT_TRUE(w->addressEntries.front()->typeOfCatalog() == 2 ||
              w->addressEntries.back()->typeOfCatalog() == 2);
}

TEST_F(MainWindowTest, SortAndColumnsSurviveARestart) {
  {
    auto w = open();
    robot.clickHeader("tableView", "Name").drain();
    // The first click sorts ascending and the second turns it to descending, the direction that
    // must come back after the restart.
    robot.clickHeader("tableView", "Name").drain();
    w->window()->performClose();
  }
  auto defaults = core::UserDefaults::standard();
  EXPECT_EQ(defaults->stringForKey("Sort Item"), "Name");
  EXPECT_EQ(defaults->stringForKey("Sort Type"), "NSDescendingSortIndicator");
  auto again = open();
  appkit::NSTableColumn* sort = again->m_tableView->highlightedTableColumn();
  ASSERT_TRUE(sort);
  EXPECT_EQ(sort->columnIdentifier(), "Name");
  EXPECT_EQ(sort->indicatorImage(), "NSDescendingSortIndicator");
  again->window()->performClose();
  // A stored sort column that is no longer shown falls back to "Type".
  CustomizeViewController::updateSelectedItemsForDisplay({"Type", "ID"});
  auto third = open();
  EXPECT_EQ(third->m_tableView->highlightedTableColumn()->columnIdentifier(), "Type");
  // Only the column falls back. The stored direction stays descending and is now applied to
  // "Type".
  EXPECT_EQ(third->m_tableView->highlightedTableColumn()->indicatorImage(), "NSDescendingSortIndicator");
}

TEST_F(MainWindowTest, DraggingAHeaderMovesTheColumnAndStoresTheOrderWithType) {
  auto w = open();
  appkit::NSTableView& t = *w->m_tableView;
  double fx, fy, tx, ty;
  ASSERT_TRUE(t.pointForHeaderOfColumn(*t.tableColumnWithIdentifier("Phone Number"), &fx, &fy));
  ASSERT_TRUE(t.pointForHeaderOfColumn(*t.tableColumnWithIdentifier("ID"), &tx, &ty));
  // Dropping Phone Number on the ID header puts it in ID's place and pushes ID and the columns
  // after it one to the right.
  robot.drag("MainWindow", {fx, fy}, {tx, ty}, 4).drain();
  std::vector<std::string> ids;
  for (appkit::NSTableColumn* c : t.tableColumns()) ids.push_back(c->columnIdentifier());
  const std::vector<std::string> moved = {"Type",           "Phone Number", "ID",        "Name",
                                          "E-Mail Address", "Register",     "Updated On"};
  EXPECT_EQ(ids, moved);
  // The new order is in the store as soon as the drag ends, without waiting for the window to
  // close.
  EXPECT_EQ(CustomizeViewController::selectedItemsForDisplay(), moved);
  EXPECT_EQ(t.highlightedTableColumn()->columnIdentifier(), "Type");  // a drag sorts nothing
  EXPECT_EQ(t.tableColumnWithIdentifier("Phone Number")->indicatorImage(), "");
  // A press and release without moving is a click, not a drag.
  robot.clickHeader("tableView", "Name").drain();
  EXPECT_EQ(CustomizeViewController::selectedItemsForDisplay(), moved);
  EXPECT_EQ(t.highlightedTableColumn()->columnIdentifier(), "Name");
}

TEST_F(MainWindowTest, DeletingAsksOnceAndOneUndoRestoresRowsAndMemberships) {
  auto w = open();
  auto group = std::dynamic_pointer_cast<model::GroupEntry>(entry(2, 1, "Sales"));
  // Member 2 is Bob, so deleting him has to take him out of the group and undoing has to put him
  // back.
  group->addGroupMember(2);
  for (const model::EntryRef& e :
       {entry(1, 1, "Ann"), entry(1, 2, "Bob"), entry(1, 3, "Cy"), model::EntryRef(group)})
    ASSERT_TRUE(w->addressBookManager().addAddressEntry(e));
  ASSERT_TRUE(w->selectCatalogWithMask(7));
  robot.clickHeader("tableView", "Name").drain();
  EXPECT_EQ(names(*w), (std::vector<std::string>{"Ann", "Bob", "Cy", "Sales"}));
  // With the rows sorted by name these are Ann, Bob and Cy. Sales is left out, so the group
  // survives and its membership can be checked.
  w->m_tableView->selectRowIndexes({0, 1, 2}, false);
  robot.answer(0);  // Cancel
  w->tableViewDeleteRecords();
  EXPECT_EQ(w->addressEntries.size(), 4u);
  size_t asked = ui::engine().shownAlerts().size();
  robot.answer(1);
  w->tableViewDeleteRecords();
  // Three rows are deleted, but the count may grow by one only: the question is for the selection
  // and not for each row.
  EXPECT_EQ(ui::engine().shownAlerts().size(), asked + 1);
  EXPECT_EQ(ui::engine().shownAlerts().back().content.message, "Do you want to delete the selected data?");
  EXPECT_EQ(names(*w), (std::vector<std::string>{"Sales"}));
  EXPECT_FALSE(group->isOwnerGroupOfEntry(2));
  EXPECT_TRUE(w->window()->isDocumentEdited());
  EXPECT_EQ(w->statusTextField->stringValue(), "Entry Data: 0, Groups %d %@: 1");
  // A single undo has to bring back three entries and one membership, so they must all have been
  // recorded as one step.
  ASSERT_TRUE(w->windowWillReturnUndoManager()->undo());
  EXPECT_EQ(names(*w), (std::vector<std::string>{"Ann", "Bob", "Cy", "Sales"}));  // re-sorted by name
  EXPECT_TRUE(group->isOwnerGroupOfEntry(2));
  EXPECT_FALSE(w->windowWillReturnUndoManager()->canUndo());  // one step
  // Nothing selected: no question.
  w->m_tableView->deselectAll();
  w->tableViewDeleteRecords();
  EXPECT_EQ(ui::engine().shownAlerts().size(), asked + 1);
}

TEST_F(MainWindowTest, AddingShowsOnlyWhatTheBookStoredAndTheCatalogShows) {
  auto w = open();
  ASSERT_TRUE(w->selectCatalogWithMask(7));
  // The return value tells whether the book took the entry and not whether a row appeared. The
  // server below gives true although node 7 does not show it, while the second entry with ID 4
  // gives false.
  EXPECT_TRUE(w->addEntry(entry(1, 4, "Dee")));
  EXPECT_FALSE(w->addEntry(entry(1, 4, "Eve")));  // the ID is taken: the book refuses, no row
  EXPECT_TRUE(w->addEntry(entry(8, 1, "ftp")));   // stored, but not a row of this catalog
  EXPECT_EQ(names(*w), (std::vector<std::string>{"Dee"}));
  EXPECT_EQ(w->m_tableView->numberOfRows(), 1);
  EXPECT_EQ(w->addressBookManager().getEntryCountOfType(8), 1);
}

}  // namespace

namespace {

// An editor that answers as the test says and logs the interface file it stands for.
class ScriptedEditor : public RecordEditor {
 public:
  // What the editors should answer and what they were asked. It is kept outside the editor because
  // the controller asks makeEditor for one each time, and the log has to outlive them.
  struct Script {
    bool answer = true, overwrite = false;
    model::EntryRef record, reserved;
    std::vector<std::string> opened;
    std::vector<model::EntryRef> edited;
  };
  ScriptedEditor(Script& s, std::string nib) : m_s(s) { m_s.opened.push_back(std::move(nib)); }
  // Only notes the entry and answers. A null entry stands for a new record, and false for an edit
  // the user gave up.
  bool edit(const model::EntryRef& entry, int, model::AddressBookManager&, core::UndoManager*) override {
    m_s.edited.push_back(entry);
    return m_s.answer;
  }
  bool isOverwrite() const override { return m_s.overwrite; }
  model::EntryRef reservedEntryForOverwrite() const override { return m_s.reserved; }
  model::EntryRef newRecord() override { return m_s.record; }

 private:
  // Held by reference, so the script has to live longer than any editor made from it.
  Script& m_s;
};

class EditorTest : public MainWindowTest {
 protected:
  std::unique_ptr<ScriptedMainWindow> openWithEditors() {
    auto w = open();
    // The callback captures the fixture and hands out its script, so the window must not be used
    // after the test has ended.
    w->makeEditor = [this](const std::string& nib) { return std::make_unique<ScriptedEditor>(script, nib); };
    return w;
  }
  ScriptedEditor::Script script;
};

TEST_F(EditorTest, EachTagOpensItsEditorAndFullCatalogsGiveTheAlert) {
  auto w = openWithEditors();
  script.answer = false;
  // Nine tags give six editors, and 7 and -1 are outside the range the menu table above uses. An
  // edit answered with false must add nothing, so the catalogs are still empty for the next step.
  for (int tag : {0, 1, 2, 3, 4, 5, 6, 7, -1}) w->newRecordByTag(tag);
  EXPECT_EQ(script.opened, (std::vector<std::string>{"PersonalAddress", "Group", "Group", "ServerAddress",
                                                     "LocalPersonalAddress", "LocalGroup"}));
  EXPECT_EQ(script.edited, (std::vector<model::EntryRef>(6, nullptr)));  // new records: no entry given

  // Fills what tags 0, 1 and 2 add to: 99 personal entries, then 6 entries of catalog 2 and 10 of
  // catalog 4. The IDs of the last two run on, 1 to 6 and 7 to 16.
  for (int id = 1; id <= 99; ++id) ASSERT_TRUE(w->addressBookManager().addAddressEntry(entry(1, id)));
  for (int id = 1; id <= 6; ++id) ASSERT_TRUE(w->addressBookManager().addAddressEntry(entry(2, id)));
  for (int id = 7; id <= 16; ++id) ASSERT_TRUE(w->addressBookManager().addAddressEntry(entry(4, id)));
  script.opened.clear();
  size_t before = ui::engine().shownAlerts().size();
  // One answer for each of the three alerts, queued before the commands that raise them.
  robot.answer(1).answer(1).answer(1);
  for (int tag : {0, 1, 2}) w->newRecordByTag(tag);
  EXPECT_TRUE(script.opened.empty());
  ASSERT_EQ(ui::engine().shownAlerts().size(), before + 3);
  EXPECT_EQ(ui::engine().shownAlerts().back().content.message, "Cannot add.");
  EXPECT_EQ(ui::engine().shownAlerts().back().content.informative,
            "Reached to the maximum number of members.");
}

TEST_F(EditorTest, NewRecordsAreAddedUnlessOverwrittenAndMenusReachTheCommand) {
  auto w = openWithEditors();
  ASSERT_TRUE(w->selectCatalogWithMask(7));
  script.record = entry(1, 5, "Dee");
  w->newRecordByTag(0);
  EXPECT_EQ(names(*w), (std::vector<std::string>{"Dee"}));
  EXPECT_TRUE(w->window()->isDocumentEdited());
  // An overwrite means the values already went into an existing entry. Adding the record as well
  // would store it twice, so the count has to stay at 1.
  script.overwrite = true;
  script.record = entry(1, 6, "Eve");
  w->newRecordByTag(0);
  EXPECT_EQ(names(*w), (std::vector<std::string>{"Dee"}));
  EXPECT_EQ(w->addressBookManager().getEntryCountOfType(1), 1);
  // The New menu item's action reaches the window along the responder chain.
  script.overwrite = false;
  script.record = entry(1, 7, "Fay");
  appkit::NSMenuItem item("Personal", "newRecordByTag:");
  item.setTag(0);
  EXPECT_TRUE(appkit::NSApp().sendAction("newRecordByTag:", w.get(), &item));
  EXPECT_EQ(w->addressBookManager().getEntryCountOfType(1), 2);
}

TEST_F(EditorTest, EditNeedsOneSelectedRowAndAnOverwriteDeletesTheOpenedEntry) {
  auto w = openWithEditors();
  model::EntryRef ann = entry(1, 1, "Ann"), bob = entry(1, 2, "Bob");
  for (const model::EntryRef& e : {ann, bob}) ASSERT_TRUE(w->addressBookManager().addAddressEntry(e));
  ASSERT_TRUE(w->selectCatalogWithMask(7));
  w->editRecord();  // none selected
  w->m_tableView->selectRowIndexes({0, 1}, false);
  w->editRecord();  // two selected
  EXPECT_TRUE(script.opened.empty());
  // A double click and Return open the editor of the one selected row.
  robot.doubleClick("tableView", 0).drain();
  ASSERT_EQ(script.edited.size(), 1u);
  EXPECT_EQ(script.edited.back(), w->addressEntries[0]);
  robot.press(ui::Key::Return).drain();
  EXPECT_EQ(script.edited.size(), 2u);
  EXPECT_EQ(script.opened.back(), "PersonalAddress");

  // Overwrite: the values went into the other entry; the one opened goes.
  script.overwrite = true;
  // Refills the rows before the next step, and the row of Ann is then looked up because the sort
  // decides where she stands.
  w->selectCatalogWithMask(7);
  int annRow = w->addressEntries[0] == ann ? 0 : 1;
  w->m_tableView->selectRow(annRow);
  script.reserved = ann;
  w->editRecord();
  EXPECT_EQ(names(*w), (std::vector<std::string>{"Bob"}));
  EXPECT_FALSE(w->addressBookManager().findAddressEntryByIdentifier(1, 1));
}

}  // namespace

namespace {

TEST_F(MainWindowTest, SearchNarrowsWhileTypingRebuildsWhenTheTextShrinks) {
  auto w = open();
  int id = 1;
  // "abx" is the entry that matters here: it matches "ab" but not "abc", so it has to go and then
  // come back. "Smith" is there for the check on case.
  for (const char* n : {"abx", "abc", "abcd", "zzz", "Smith"})
    ASSERT_TRUE(w->addressBookManager().addAddressEntry(entry(1, id++, n)));
  ASSERT_TRUE(w->selectCatalogWithMask(7));
  robot.type("searchTextField", "ab").drain();
  EXPECT_EQ(w->searchText, "ab");
  EXPECT_EQ(w->addressEntries.size(), 3u);
  robot.type("searchTextField", "c").drain();
  EXPECT_EQ(w->addressEntries.size(), 2u);
  // Typing more can only remove rows, so narrowing the current list is enough. Deleting a
  // character can bring rows back: "abx" is no longer in the list after "abc", so a filter on the
  // shown rows would give 2 instead of 3.
  robot.press(ui::Key::Delete).drain();
  EXPECT_EQ(w->searchText, "ab");
  EXPECT_EQ(w->addressEntries.size(), 3u);  // rebuilt from the book
  EXPECT_EQ(w->m_tableView->numberOfRows(), 3);
  EXPECT_EQ(w->statusTextField->stringValue(), "Entry Data: 3, Groups %d %@: 0");
  robot.press(ui::Key::Delete).press(ui::Key::Delete).drain();
  EXPECT_EQ(w->addressEntries.size(), 5u);  // cleared: every row of the node
  robot.type("searchTextField", "smith").drain();
  EXPECT_EQ(w->addressEntries.size(), 0u);  // case-sensitive
}

TEST_F(MainWindowTest, TypedSearchSkipsPcFaxIdsButTheRefillKeepsThem) {
  auto w = open();
  fillBook(*w);
  ASSERT_TRUE(w->selectCatalogWithMask(240));
  robot.type("searchTextField", "437").drain();
  EXPECT_EQ(w->addressEntries.size(), 0u);
  // The text "437" stays in force while the node changes. Leaving 240 and coming back is what
  // makes the rows be filled again from the book.
  ASSERT_TRUE(w->selectCatalogWithMask(255));
  ASSERT_TRUE(w->selectCatalogWithMask(240));
  EXPECT_EQ(w->addressEntries.size(), 1u);  // the refill's filter sees the ID
}

TEST_F(MainWindowTest, WithTheReturnPreferenceTypingWaitsForReturn) {
  // Set before the window is opened, so that the search field finds the preference when it is set
  // up.
  core::UserDefaults::standard()->setObject(core::Value(1), "Search Setup Preference");
  auto w = open();
  fillBook(*w);
  ASSERT_TRUE(w->searchTextField->sendsWholeSearchString());
  robot.type("searchTextField", "Ann").drain();
  // The typed text is in the field only. The filter keeps its old value and all six rows stay
  // until Return passes the whole string on.
  EXPECT_EQ(w->searchText, "");
  EXPECT_EQ(w->addressEntries.size(), 6u);
  robot.press(ui::Key::Return).drain();
  EXPECT_EQ(w->searchText, "Ann");
  EXPECT_EQ(w->addressEntries.size(), 1u);
}

}  // namespace
