// Two running copies of Bookvane on one private Xvfb, as a new user meets them (fresh home): a speed-dial
// entry copied in the first with Control-C and pasted into the second's PC-fax node with Control-V, the
// book saved as "office" through the Save As dialog and read back by python (a second "office" gets the
// dialog's sheet); the first quits and the second's Paste turns disabled; Customize View, Preferences
// (read back by plistlib) and Help there.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "BookvaneFixture.h"
#include "CustomizeViewDialog.h"
#include "FaxbookChoosers.h"
#include "MainToolbar.h"
#include "MainWindowController.h"
#include "Offline.h"
#include "ShellDialogs.h"
#include "TreeNode.h"
#include "book/BookDevice.h"
#include "book/BookRecords.h"
#include "book/BookServer.h"
#include "model/PersonalEntry.h"
#include "testsupport/PrivateCupsd.h"
#include "testsupport/Xvfb.h"

namespace {

namespace fs = std::filesystem;

// The device's own network: no other test program serves port 9100 there.
const std::string kAddress = "127.0.66.1";

struct Point {
  int x = 0, y = 0;
};

Point centre(const ui::View* v) {
  if (!v) return {};
  const ui::Rect f = v->frameInWindow();
  return {int(f.x + f.width / 2), int(f.y + f.height / 2)};
}

// Where a person clicks, from the interface files as the controllers load them in a fresh home.
struct Places {
  Point speedDialNode, pcFaxNode, annRow;
  ui::Rect paste;  // the toolbar's Paste item
  Point company, add, customizeOK;
  Point searchOnReturn, preferencesOK;
  Point bookName, bookCancel;
};

// The visible windows whose title matches and that have that content size, in the server's order.
std::vector<unsigned long> windowsOfSize(const std::string& title, int width, int height) {
  std::vector<unsigned long> out;
  std::istringstream lines(testsupport::xdotool({"search", "--onlyvisible", "--name", title}));
  for (std::string line; std::getline(lines, line);) {
    unsigned long id = std::strtoul(line.c_str(), nullptr, 10);
    testsupport::WindowGeometry g;
    if (id && testsupport::windowGeometry(id, g) && g.width == width && g.height == height) out.push_back(id);
  }
  return out;
}

// A window of that title and size other than `other`; 0 when none comes within 20 s.
unsigned long newWindowOfSize(const std::string& title, int width, int height, unsigned long other = 0) {
  for (int i = 0; i < 400; ++i) {
    for (unsigned long id : windowsOfSize(title, width, height))
      if (id != other) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

// The pixels of a rectangle of a window's screenshot, empty when it could not be taken.
std::string pixelsOf(unsigned long id, ui::Rect r) {
  testsupport::Pnm shot;
  if (!testsupport::screenshot(id, shot, nullptr)) return "";
  std::string out;
  const size_t c = shot.components;
  for (size_t y = size_t(r.y); y < size_t(r.y + r.height) && y < shot.height; ++y)
    for (size_t x = size_t(r.x); x < size_t(r.x + r.width) && x < shot.width; ++x)
      out.append(reinterpret_cast<const char*>(&shot.samples[(y * shot.width + x) * c]), c);
  return out;
}

// Waits up to 10 s for a condition, checking every 100 ms.
bool within10s(const std::function<bool()>& done) {
  for (int i = 0; i < 100; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// Closes as a person would, once more when the first time went unheard (a busy machine): the exit status.
int closed(testsupport::Started& program, unsigned long window) {
  int status = -1;
  for (int attempt = 0; attempt < 3 && status < 0; ++attempt) {
    testsupport::askToClose(window);
    status = program.wait(15);
  }
  return status;
}

// Runs python3 with a program and arguments: its standard output.
std::string python(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"python3", "-c", program};
  argv.insert(argv.end(), args.begin(), args.end());
  int status = -1;
  std::string out = testsupport::ProgramStdout(argv, &status);
  return status == 0 ? out : "python3 failed: " + out;
}

// The PC-fax book file as python reads it from its byte layout: the header, then per record its
// catalog, ID, name and fax number (texts: 16-bit length with the 0 byte, then the bytes).
constexpr const char* kReadBook = R"(import struct, sys
d = open(sys.argv[1], 'rb').read()
print(d[:8].decode())
at = 8
while at + 8 <= len(d):
    size, catalog = struct.unpack_from('<ii', d, at)
    body = d[at + 8:at + 8 + size]
    ident, = struct.unpack_from('<H', body, 0)
    texts, p = [], 2
    for _ in range(2):
        n, = struct.unpack_from('<H', body, p)
        texts.append(body[p + 2:p + 1 + n].decode() if n else '')
        p += 2 + n
    print(catalog, ident, texts[0], texts[1])
    at += 8 + size
)";

// What plistlib reads in the defaults file: the displayed columns and the two preference rows.
constexpr const char* kReadDefaults = R"(import plistlib, sys
d = plistlib.load(open(sys.argv[1], 'rb'))
print(','.join(d.get('SelectedColumns', [])))
print(d.get('Speed Dial Preference'), d.get('Search Setup Preference'))
)";

class CopyPasteOnDisplay : public BookvaneTest {
 protected:
  Places places() {
    PrivateHome fresh;
    Places p;
    bookvane::setOffline(true);
    {
      bookvane::MainWindowController w("", "");
      EXPECT_TRUE(w.window()) << w.loadError();
      if (!w.window()) return p;
      double x, y;
      for (int row = 0; row < w.outlineTreeView->numberOfRows(); ++row) {
        const int mask =
            static_cast<const bookvane::TreeNode*>(w.outlineTreeView->itemAtRow(row))->nodeMask();
        if ((mask == 7 || mask == 240) && w.outlineTreeView->pointForRow(row, &x, &y))
          (mask == 7 ? p.speedDialNode : p.pcFaxNode) = {int(x), int(y)};
      }
      // The row of "Ann Lee" in the speed-dial node holding the device's two entries, as sorted by default.
      for (auto [id, name] : {std::pair<int, const char*>{1, "Ann Lee"}, {2, "Bo Kim"}}) {
        auto entry = std::make_shared<model::PersonalEntry>();
        entry->setIdentifier(static_cast<std::uint16_t>(id));
        entry->setName(std::string(name));
        EXPECT_TRUE(w.addressBookManager().addAddressEntry(entry));
      }
      EXPECT_TRUE(w.selectCatalogWithMask(7));
      w.outlineViewSelectionDidChange();
      for (size_t row = 0; row < w.addressEntries.size(); ++row)
        if (w.addressEntries[row]->name() == "Ann Lee" && w.m_tableView->pointForRow(int(row), &x, &y))
          p.annRow = {int(x), int(y)};
      if (ui::View* paste = w.window()->find(bookvane::kPasteItem)) p.paste = paste->frameInWindow();
      w.window()->close();
    }
    {
      bookvane::CustomizeViewDialog dialog;
      EXPECT_TRUE(dialog.window());
      if (!dialog.window()) return p;
      const auto& items = dialog.itemsForSelect();
      auto it = std::find(items.begin(), items.end(), "Company");
      EXPECT_NE(it, items.end()) << "Company is not displayed by default";
      double x, y;
      if (it != items.end() && dialog.tableOfSelectItems->pointForRow(int(it - items.begin()), &x, &y))
        p.company = {int(x), int(y)};
      p.add = centre(dialog.addButton);
      p.customizeOK = centre(dialog.btnOK);
    }
    {
      bookvane::PreferencesWindowController prefs;
      EXPECT_TRUE(prefs.window());
      if (!prefs.window()) return p;
      const ui::Rect m = prefs.searchSetupMatrix->frameInWindow();
      p.searchOnReturn = {int(m.x + 40), int(m.y + m.height * 3 / 4)};  // the second of two rows
      p.preferencesOK = centre(prefs.btnOK);
    }
    {
      bookvane::NewFaxbookController chooser;
      EXPECT_TRUE(chooser.window());
      if (chooser.window()) p.bookName = centre(chooser.file_), p.bookCancel = centre(chooser.cancelBtn);
    }
    bookvane::setOffline(false);
    return p;
  }
  // The running copies, ended at the test's end if still running.
  std::vector<std::unique_ptr<testsupport::Started>> m_started;
};

TEST_F(CopyPasteOnDisplay, ANewUserCopiesBetweenTwoRunningCopiesAndSetsThemUp) {
  const Places at = places();
  ASSERT_GT(at.paste.width, 0) << "no Paste item in the toolbar";
  ASSERT_GT(at.company.x, 0);
  ASSERT_GT(at.annRow.x, 0);

  mfd::BookDevice device;
  mfd::BookTables t;
  mfd::encodePersonal({1, "Ann Lee", "", "0301111"}, t.personal.data(), 160);
  mfd::encodePersonal({2, "Bo Kim", "", "0302222"}, t.personal.data() + 160, 160);
  for (int c : {1, 6, 8, 16}) device.setTable(c, *t.of(c));
  mfd::BookServer server(device, kAddress);
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;

  testsupport::Xvfb x;
  ASSERT_TRUE(x.running()) << x.error();
  testsupport::PrivateCupsd cups;
  ASSERT_TRUE(cups.running()) << cups.log();
  const std::string ppd = std::string(SUITE_SOURCE_DIR) + "/resources/faxweave/Kestrelbox4410Fax.ppd";
  ASSERT_EQ(cups.addQueue("Kestrel_A", "socket://" + kAddress, ppd), 0) << cups.log();

  testsupport::TempFolder run("bookvane-copy-display");
  const std::string home = run.file("home"), runtime = run.file("runtime"), bin = run.file("bin");
  for (const std::string& d : {home, runtime, bin, run.file("pictures1"), run.file("pictures2")})
    fs::create_directories(d);
  fs::permissions(runtime, fs::perms::owner_all);
  // The desktop's opener, recording what it is handed.
  const std::string opened = run.file("opened.txt");
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >'"
                                   << opened << ".tmp'\nmv '" << opened << ".tmp' '" << opened << "'\n";
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);

  setenv("DISPLAY", x.display().c_str(), 1);
  auto environment = [&](const std::string& pictures) {
    return testsupport::WithGtkTestEnvironment(
        {x.env(), "CUPS_SERVER=" + cups.server(), "HOME=" + home,
         "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR=" + runtime, "PATH=" + bin + ":" + std::getenv("PATH"),
         "GDK_BACKEND=x11", "SUITE_WINDOW_PICTURES=" + pictures,
         "LSAN_OPTIONS=suppressions=" + std::string(SUITE_SOURCE_DIR) + "/platform/display/tests/lsan.supp"});
  };
  const std::string bookvane = std::string(BOOKVANE_APP_DIR) + "/Contents/MacOS/Bookvane";
  auto act = [](std::vector<std::string> args) {
    testsupport::xdotool(args);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  // Keys go to the window under the pointer and there is no window manager: each window is raised
  // before a person acts in it.
  auto at_ = [&](unsigned long w, Point p, std::vector<std::string> then) {
    act({"windowraise", std::to_string(w)});
    std::vector<std::string> args{"mousemove", "--window", std::to_string(w), std::to_string(p.x),
                                  std::to_string(p.y)};
    args.insert(args.end(), then.begin(), then.end());
    act(args);
  };
  const std::string title = "^Bookvane - Kestrel_A [(]" + kAddress + "[)]$";  // xdotool takes a pattern
  // Each launch's retrieve ends with a sheet over the main window, answered with Return.
  auto launched = [&](const std::string& name, unsigned long other) -> unsigned long {
    auto started = std::make_unique<testsupport::Started>(std::vector<std::string>{bookvane},
                                                          environment(run.file("pictures" + name)),
                                                          run.file("out" + name), run.file("err" + name));
    m_started.push_back(std::move(started));
    unsigned long main = newWindowOfSize(title, 900, 560, other);
    EXPECT_NE(main, 0u) << testsupport::ReadFile(run.file("err" + name));
    const std::string done = "Retrieval successful";
    unsigned long sheet = testsupport::waitForWindow(done);
    EXPECT_NE(sheet, 0u) << testsupport::ReadFile(run.file("err" + name));
    bool gone = false;
    for (int attempt = 0; sheet && attempt < 4 && !gone; ++attempt) {
      at_(sheet, {5, 5}, {"key", "Return"});
      gone = testsupport::waitUntilGone(done, 5);
    }
    EXPECT_TRUE(gone) << testsupport::ReadFile(run.file("err" + name));
    act({"windowraise", std::to_string(main)});
    EXPECT_LT(testsupport::screenVersusPicture(main, run.file("pictures" + name) + "/MainWindow.png"), 0.005)
        << name;
    return main;
  };
  const unsigned long first = launched("1", 0);
  ASSERT_NE(first, 0u);
  const unsigned long second = launched("2", first);
  ASSERT_NE(second, 0u);
  const std::string pasteDisabled = pixelsOf(second, at.paste);
  ASSERT_FALSE(pasteDisabled.empty());

  // The first: the speed-dial node, Ann Lee's row, Control-C.
  at_(first, at.speedDialNode, {"click", "1"});
  at_(first, at.annRow, {"click", "1"});
  EXPECT_LT(testsupport::screenVersusPicture(first, run.file("pictures1/MainWindow.png")), 0.005);
  at_(first, at.annRow, {"key", "ctrl+c"});
  struct stat folder {};
  ASSERT_EQ(stat((runtime + "/suite-pasteboard").c_str(), &folder), 0) << "Control-C copied nothing";
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  for (const auto& f : fs::directory_iterator(runtime + "/suite-pasteboard")) {
    struct stat file {};
    ASSERT_EQ(stat(f.path().c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u) << f.path();
  }

  // The second: over its PC-fax node Paste turns enabled; Control-V pastes the entry there.
  at_(second, at.pcFaxNode, {"click", "1"});
  EXPECT_TRUE(within10s([&] {
    act({"mousemove", "--window", std::to_string(second), std::to_string(at.pcFaxNode.x + 1),
         std::to_string(at.pcFaxNode.y)});
    const std::string now = pixelsOf(second, at.paste);
    return !now.empty() && now != pasteDisabled;
  })) << "Paste stayed disabled";
  at_(second, at.pcFaxNode, {"key", "ctrl+v"});
  EXPECT_LT(testsupport::screenVersusPicture(second, run.file("pictures2/MainWindow.png")), 0.005);

  // Save As: the new-book dialog, "office" typed, Return.
  at_(second, at.pcFaxNode, {"key", "ctrl+shift+s"});
  const std::string saveAs = "Save PC Fax Address Book As";
  unsigned long chooser = testsupport::waitForWindow(saveAs);
  ASSERT_NE(chooser, 0u) << testsupport::ReadFile(run.file("err2"));
  EXPECT_LT(testsupport::screenVersusPicture(chooser, run.file("pictures2/NewFaxbook.png")), 0.005);
  at_(chooser, at.bookName, {"click", "1"});
  act({"type", "--delay", "60", "office"});
  at_(chooser, at.bookName, {"key", "Return"});
  EXPECT_TRUE(testsupport::waitUntilGone(saveAs));
  const std::string book = home + "/Documents/office.dma";
  EXPECT_TRUE(within10s([&] { return fs::exists(book); })) << testsupport::ReadFile(run.file("err2"));
  EXPECT_EQ(python(kReadBook, {book}), "DPCF0100\n32 1 Copy - Ann Lee 0301111\n");

  // "office" once more: a sheet on the dialog says the name is taken, and the dialog stays for Cancel.
  at_(second, at.pcFaxNode, {"key", "ctrl+shift+s"});
  chooser = testsupport::waitForWindow(saveAs);
  ASSERT_NE(chooser, 0u) << testsupport::ReadFile(run.file("err2"));
  EXPECT_LT(testsupport::screenVersusPicture(chooser, run.file("pictures2/NewFaxbook.png")), 0.005);
  at_(chooser, at.bookName, {"click", "1"});
  act({"type", "--delay", "60", "office"});
  at_(chooser, at.bookName, {"key", "Return"});
  const std::string taken = "The same file name already exists.";
  unsigned long sheet = testsupport::waitForWindow(taken);
  ASSERT_NE(sheet, 0u) << testsupport::ReadFile(run.file("err2"));
  bool answered = false;
  for (int attempt = 0; attempt < 4 && !answered; ++attempt) {
    at_(sheet, {5, 5}, {"key", "Return"});
    answered = testsupport::waitUntilGone(taken, 5);
  }
  EXPECT_TRUE(answered);
  at_(chooser, at.bookCancel, {"click", "1"});
  EXPECT_TRUE(testsupport::waitUntilGone(saveAs));
  EXPECT_EQ(python(kReadBook, {book}), "DPCF0100\n32 1 Copy - Ann Lee 0301111\n");

  // The first quits: what it copied goes with it, and the second's Paste turns disabled.
  EXPECT_EQ(closed(*m_started[0], first), 0) << testsupport::ReadFile(run.file("err1"));
  EXPECT_TRUE(within10s([&] {
    act({"mousemove", "--window", std::to_string(second), std::to_string(at.pcFaxNode.x),
         std::to_string(at.pcFaxNode.y + 1)});
    return pixelsOf(second, at.paste) == pasteDisabled;
  })) << "Paste stayed enabled";

  // Customize View: "Company" added, OK.
  at_(second, at.pcFaxNode, {"key", "ctrl+alt+c"});
  unsigned long customize = testsupport::waitForWindow("Customize View");
  ASSERT_NE(customize, 0u) << testsupport::ReadFile(run.file("err2"));
  EXPECT_LT(testsupport::screenVersusPicture(customize, run.file("pictures2/CustomizeView.png")), 0.005);
  at_(customize, at.company, {"click", "1"});
  at_(customize, at.add, {"click", "1"});
  at_(customize, at.customizeOK, {"click", "1"});
  EXPECT_TRUE(testsupport::waitUntilGone("Customize View"));

  // Preferences: the search on Return, OK.
  at_(second, at.pcFaxNode, {"key", "ctrl+comma"});
  unsigned long prefs = testsupport::waitForWindow("Preferences");
  ASSERT_NE(prefs, 0u) << testsupport::ReadFile(run.file("err2"));
  EXPECT_LT(testsupport::screenVersusPicture(prefs, run.file("pictures2/Preferences.png")), 0.005);
  at_(prefs, at.searchOnReturn, {"click", "1"});
  at_(prefs, at.preferencesOK, {"click", "1"});
  EXPECT_TRUE(testsupport::waitUntilGone("Preferences"));
  const std::string defaults = home + "/.config/Preferences/com.zenta.Bookvane.plist";
  std::string stored;
  EXPECT_TRUE(within10s([&] {
    stored = python(kReadDefaults, {defaults});
    return stored.find("\n0 1\n") != std::string::npos;
  })) << stored;
  EXPECT_NE(stored.substr(0, stored.find('\n')).find(",Company"), std::string::npos) << stored;

  // Help: the recording opener gets the welcome page alone.
  at_(second, at.pcFaxNode, {"key", "ctrl+question"});
  EXPECT_TRUE(within10s([&] { return fs::exists(opened); })) << testsupport::ReadFile(run.file("err2"));
  EXPECT_EQ(testsupport::ReadFile(opened),
            std::string(BOOKVANE_APP_DIR) + "/Contents/Resources/WebHelp/welcome.htm\n");

  EXPECT_EQ(closed(*m_started[1], second), 0) << testsupport::ReadFile(run.file("err2"));
  unsetenv("DISPLAY");
  server.stop();
}

}  // namespace
