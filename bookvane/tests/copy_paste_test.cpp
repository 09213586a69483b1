// Copy and paste of entries: the exact pasteboard bytes, where each type may go, paste names cut at
// whole characters, conversions between speed-dial and PC-fax entries, the limits, one undo step.
#include "EditorsFixture.h"
#include "EntryPasteboard.h"
#include "MainToolbar.h"
#include "MainWindowController.h"
#include "Offline.h"
#include "appkit/SharedPasteboard.h"

using namespace bookvane;

namespace {

class QuietWindow : public MainWindowController {
 public:
  using MainWindowController::MainWindowController;
  void reloadAddressBookFromDevice() override {}
};

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

class CopyPasteTest : public EditorsTest {
 protected:
  void SetUp() override {
    EditorsTest::SetUp();
    setOffline(false);
    w = std::make_unique<QuietWindow>("socket://127.0.0.1", "Q1");
    ASSERT_TRUE(w->window()) << w->loadError();
    w->showWindow();
  }
  void TearDown() override {
    w->close();
    w.reset();
    EXPECT_EQ(appkit::SharedPasteboard::dataForType(EntryPasteboard::kType).value_or(""), "")
        << "the window empties what it copied";
    EditorsTest::TearDown();
  }
  model::AddressBookManager& b() { return w->addressBookManager(); }
  // Copies the rows of a node that hold these entries.
  void copy(int mask, const std::vector<model::EntryRef>& entries) {
    ASSERT_TRUE(w->selectCatalogWithMask(mask));
    w->outlineViewSelectionDidChange();  // the rows of entries added behind the window's back
    std::set<int> rows;
    for (const auto& e : entries) {
      auto it = std::find(w->addressEntries.begin(), w->addressEntries.end(), e);
      ASSERT_NE(it, w->addressEntries.end());
      rows.insert(static_cast<int>(it - w->addressEntries.begin()));
    }
    w->m_tableView->selectRowIndexes(rows, false);
    ASSERT_TRUE(w->tryToPerform("copy:", nullptr));
  }
  void pasteInto(int mask) {
    ASSERT_TRUE(w->selectCatalogWithMask(mask));
    w->tryToPerform("paste:", nullptr);
    undo().endEventGroup();
  }
  core::UndoManager& undo() { return *w->windowWillReturnUndoManager(); }
  std::shared_ptr<model::PersonalEntry> speedDial(int id, const std::string& name, const std::string& fax) {
    auto e = std::make_shared<model::PersonalEntry>();
    e->setIdentifier(static_cast<std::uint16_t>(id));
    e->setName(name);
    e->setFaxNumber(fax);
    EXPECT_TRUE(b().addAddressEntry(e));
    return e;
  }
  std::shared_ptr<model::LocalPersonalEntry> pcFax(int id, const std::string& name, const std::string& fax) {
    auto e = std::make_shared<model::LocalPersonalEntry>();
    e->setIdentifier(static_cast<std::uint16_t>(id));
    e->setName(name);
    e->setFaxNumber(fax);
    EXPECT_TRUE(b().addAddressEntry(e));
    return e;
  }

  // A private pasteboard folder for each test.
  testsupport::TempFolder m_runtime{"bookvane-runtime"};
  testsupport::ScopedEnv m_env{"XDG_RUNTIME_DIR", m_runtime.path};
  std::unique_ptr<QuietWindow> w;
};

// The records of a personal entry and a fax group with two members, type before size.
TEST_F(CopyPasteTest, CopyWritesTheHeaderAndTheRecordsTypeFirst) {
  auto p = speedDial(3, "abc", "");
  auto g = std::make_shared<model::GroupEntry>();
  g->setAsFaxGroup();
  g->setIdentifier(1);
  g->setName(std::string("abc"));
  g->addGroupMember(2);
  g->addGroupMember(5);
  ASSERT_TRUE(b().addAddressEntry(g));
  const std::string data = EntryPasteboard::encode({p, g});
  EXPECT_EQ(hex(data),
            "01 01 00 00 00 00 00 00 "
            "01 00 00 00 0C 00 00 00 03 00 04 00 61 62 63 00 00 00 00 00 "
            "02 00 00 00 14 00 00 00 01 00 04 00 61 62 63 00 02 00 00 00 02 00 00 00 05 00 00 00");
  EXPECT_EQ(data.size(), 56u);
  // The window's Copy writes the selected rows from the top: here the group's row comes first.
  copy(model::kCatalogAllBooks, {p, g});
  const bool groupFirst = w->addressEntries[0] == g || w->addressEntries[1] == g;
  ASSERT_TRUE(groupFirst);
  EXPECT_EQ(appkit::SharedPasteboard::dataForType(EntryPasteboard::kType), EntryPasteboard::encode({g, p}));
}

// The 6 x 5 table: Paste is enabled exactly where the node takes every copied type.
TEST_F(CopyPasteTest, PasteIsEnabledExactlyWhereTheNodeTakesTheType) {
  const int masks[] = {255, 15, 7, 8, 240};
  const struct {
    int type;
    const char* row;  // "1" where the node takes it, by the masks above
  } table[] = {{1, "11101"}, {2, "11100"}, {4, "11100"}, {8, "11010"}, {32, "11101"}, {64, "10001"}};
  for (const auto& t : table) {
    auto e = model::BaseEntry::createEntryByType(t.type);
    ASSERT_TRUE(e);
    e->setIdentifier(1);
    e->setName(std::string("x"));
    for (int m = 0; m < 5; ++m) {
      auto d = EntryPasteboard::decode(EntryPasteboard::encode({e}));
      ASSERT_TRUE(d);
      EXPECT_EQ(EntryPasteboard::acceptsAll(*d, masks[m]), t.row[m] == '1') << t.type << " into " << masks[m];
    }
  }
  // Through the window: a server copied, the fax and e-mail node refuses, the server node takes it.
  auto s = std::make_shared<model::ServerEntry>();
  s->setIdentifier(1);
  s->setName(std::string("nas"));
  ASSERT_TRUE(b().addAddressEntry(s));
  copy(8, {s});
  ASSERT_TRUE(w->selectCatalogWithMask(7));
  EXPECT_FALSE(w->canPaste());
  ASSERT_TRUE(w->selectCatalogWithMask(8));
  EXPECT_TRUE(w->canPaste());
}

// A PC-fax entry of a 30-byte name pasted twice: "Copy - " and "Copy(1) - " before it, each cut to
// 32 bytes at a whole character (3-byte characters at the cut).
TEST_F(CopyPasteTest, PasteNamesAreCutAtWholeCharacters) {
  const std::string name =
      "ab" + std::string("\xE5\xB1\xB1\xE5\xB1\xB1\xE5\xB1\xB1\xE5\xB1\xB1") +
      std::string("\xE5\xB1\xB1\xE5\xB1\xB1\xE5\xB1\xB1\xE5\xB1\xB1\xE5\xB1\xB1");  // 2 + 27
  const std::string thirty = name + "z";
  ASSERT_EQ(thirty.size(), 30u);
  auto e = pcFax(1, thirty, "11");
  copy(model::kCatalogLocalBook, {e});
  pasteInto(model::kCatalogLocalBook);
  pasteInto(model::kCatalogLocalBook);
  // python's own cut of the UTF-8 bytes at 32, a partial character dropped, as the oracle.
  auto cut = [](const std::string& s) {
    int status = -1;
    std::string out =
        testsupport::ProgramStdout({"python3", "-c",
                                    "import sys; b = sys.argv[1].encode('utf-8', 'surrogateescape')[:32]; "
                                    "sys.stdout.buffer.write(b.decode('utf-8', 'ignore').encode())",
                                    s},
                                   &status);
    EXPECT_EQ(status, 0);
    return out;
  };
  std::vector<std::string> names;
  for (const auto& x : b().addressEntriesOfType(model::kCatalogLocalPersonal)) names.push_back(*x->name());
  // "Copy - ab" is 9 bytes: 7 whole 3-byte characters fit (30), the 8th would make 33.
  EXPECT_EQ(names, (std::vector<std::string>{thirty, cut("Copy - " + thirty), cut("Copy(1) - " + thirty)}));
  EXPECT_EQ(names[1].size(), 30u);
  EXPECT_EQ(names[2], "Copy(1) - ab\xE5\xB1\xB1\xE5\xB1\xB1\xE5\xB1\xB1\xE5\xB1\xB1\xE5\xB1\xB1\xE5\xB1\xB1");
}

// Speed-dial entries into the PC-fax book: without fax nothing, with fax name and number only; a
// PC-fax entry into the device node takes the next free ID; one Undo removes a whole paste.
TEST_F(CopyPasteTest, ConversionsAndOneUndoStep) {
  auto none = speedDial(1, "NoFax", "");
  auto ann = speedDial(2, "Ann", "123");
  ann->setEmailAddress("ann@example.com");
  copy(7, {none, ann});
  pasteInto(model::kCatalogLocalBook);
  auto locals = b().addressEntriesOfType(model::kCatalogLocalPersonal);
  ASSERT_EQ(locals.size(), 1u);
  auto made = std::dynamic_pointer_cast<model::LocalPersonalEntry>(locals[0]);
  EXPECT_EQ(made->name(), "Copy - Ann");
  EXPECT_EQ(made->faxNumber(), "123");
  EXPECT_EQ(made->company(), "");

  auto bob = pcFax(7, "Bob", "456");
  bob->setCompany("Acme");
  copy(model::kCatalogLocalBook, {bob, made});
  pasteInto(7);
  auto bobs = b().findAddressEntryByIdentifier(3, model::kCatalogPersonal);
  ASSERT_TRUE(bobs);
  EXPECT_EQ(bobs->name(), "Bob") << "a converted entry keeps its name";
  EXPECT_EQ(b().personalEntries().size(), 4u);
  ASSERT_TRUE(undo().undo());
  EXPECT_EQ(b().personalEntries().size(), 2u) << "one Undo removed both";
}

// Ten speed-dial entries with five IDs free: the alert, nothing added; 256 PC-fax entries give a
// header byte of 255, and pasted into a book of 300 the reader's own count refuses them.
TEST_F(CopyPasteTest, LimitsGoByTheRecordsCounted) {
  std::vector<model::EntryRef> ten;
  for (int id = 1; id <= 94; ++id) {
    auto e = speedDial(id, "P" + std::to_string(id), "1");
    if (id <= 10) ten.push_back(e);
  }
  copy(7, ten);
  robot.answer(1);
  pasteInto(7);
  EXPECT_EQ(alertMessages().back(), "Cannot add.");
  EXPECT_EQ(lastAlert().content.informative, "Exceeds the available number of registration.");
  EXPECT_EQ(b().personalEntries().size(), 94u);

  std::vector<model::EntryRef> many;
  for (int id = 1; id <= 300; ++id) {
    auto e = pcFax(id, "F" + std::to_string(id), "2");
    if (id <= 256) many.push_back(e);
  }
  const std::string data = EntryPasteboard::encode(many);
  EXPECT_EQ(static_cast<unsigned char>(data[4]), 255);
  auto d = EntryPasteboard::decode(data);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->counted[4], 256);
  copy(model::kCatalogLocalBook, many);
  const size_t alerts = ui::engine().shownAlerts().size();
  robot.answer(1);
  pasteInto(model::kCatalogLocalBook);
  ASSERT_EQ(ui::engine().shownAlerts().size(), alerts + 1);
  EXPECT_EQ(lastAlert().content.message, "Cannot add.");
  EXPECT_EQ(b().addressEntriesOfType(model::kCatalogLocalPersonal).size(), 300u);
}

// The keys: Command-C on a selected row copies, Command-V in another node pastes (the display back end
// sends Control-C and Control-V as these).
TEST_F(CopyPasteTest, TheCopyAndPasteKeysReachTheWindow) {
  auto ann = speedDial(1, "Ann", "123");
  ASSERT_TRUE(w->selectCatalogWithMask(7));
  w->outlineViewSelectionDidChange();
  robot.select("tableView", 0).shortcut("c").then("copied", [&] {
    EXPECT_TRUE(appkit::SharedPasteboard::dataForType(EntryPasteboard::kType));
    ASSERT_TRUE(w->selectCatalogWithMask(model::kCatalogLocalBook));
    EXPECT_TRUE(w->canPaste());
  });
  // The toolbar's Paste follows canPaste: enabled over the PC-fax node, disabled over the servers.
  appkit::NSToolbarItem* pasteItem = w->mainToolbar().toolbar()->itemWithIdentifier(kPasteItem);
  robot.then("a pass", [] {}).then("enabled", [&] { EXPECT_TRUE(pasteItem->isEnabled()); });
  robot.then("servers", [&] { ASSERT_TRUE(w->selectCatalogWithMask(8)); }).then("a pass", [] {});
  robot.then("disabled", [&] {
    EXPECT_FALSE(w->canPaste());
    w->mainToolbar().toolbar()->validateVisibleItems();
    EXPECT_FALSE(pasteItem->isEnabled());
    ASSERT_TRUE(w->selectCatalogWithMask(model::kCatalogLocalBook));
  });
  robot.shortcut("v");
  robot.drain();
  auto locals = b().addressEntriesOfType(model::kCatalogLocalPersonal);
  ASSERT_EQ(locals.size(), 1u);
  EXPECT_EQ(locals[0]->name(), "Copy - Ann");
}

// Data from elsewhere: records reaching past the end, short data, a zero header; none reads past.
TEST_F(CopyPasteTest, TheDecoderStaysWithinTheBytes) {
  EXPECT_FALSE(EntryPasteboard::decode(std::string(7, '\1')));
  EXPECT_FALSE(EntryPasteboard::decode(std::string(16, '\0')));
  std::string longer(
      "\x01\0\0\0\0\0\0\0\x01\0\0\0\xFF\xFF\xFF\x7F"
      "abc",
      19);
  auto d = EntryPasteboard::decode(longer);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->records.size(), 1u);
  EXPECT_EQ(d->records[0].bytes.size(), 3u);
  std::string negative(
      "\x01\0\0\0\0\0\0\0\x01\0\0\0\xFF\xFF\xFF\xFF"
      "abc",
      19);
  EXPECT_TRUE(EntryPasteboard::decode(negative)->records.empty());
}

}  // namespace
