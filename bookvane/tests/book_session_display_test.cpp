// Bookvane's device book edited and saved on a real X server as a person would: toolbar Delete and
// Save, File > Import through GTK's file chooser, and a save the device drops mid-reply; the device's
// tables against the old ones and python's records afterwards.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "BookvaneFixture.h"
#include "DeviceRecords.h"
#include "MainWindowController.h"
#include "Offline.h"
#include "book/BookDevice.h"
#include "book/BookProtocol.h"
#include "book/BookRecords.h"
#include "book/BookServer.h"
#include "testsupport/PrivateCupsd.h"
#include "testsupport/Xvfb.h"

namespace {

namespace cmd = mfd::cmd;
using Bytes = std::vector<uint8_t>;

// Keys for the window of that name once it shows (keys go to the window under the pointer: there is
// no window manager).
void keysFor(const std::string& title, const std::vector<std::string>& keys) {
  std::vector<std::string> args{"search", "--sync",    "--onlyvisible", "--name",
                                title,    "mousemove", "--window",      "%1",
                                "10",     "10",        "sleep",         "0.3"};
  args.insert(args.end(), keys.begin(), keys.end());
  testsupport::xdotool(args);
}

// Answers the alert or sheet of that message with Return, again while it stays up (a key sent before
// the host's window took the focus is lost); whether it went.
bool answerWithReturn(const std::string& message) {
  const unsigned long id = testsupport::waitForWindow(message);
  if (!id) return false;
  for (int attempt = 0; attempt < 4; ++attempt) {
    // Raised and focused by hand (there is no window manager), then one press through the server.
    const std::string w = std::to_string(id);
    testsupport::xdotool(
        {"windowraise", w, "windowfocus", w, "mousemove", "--window", w, "10", "10", "sleep", "0.3"});
    testsupport::xdotool({"key", "Return"});
    if (testsupport::waitUntilGone(message, 5)) return true;
  }
  return false;
}

// Holds the X server's screenshot of a window against the renderer's picture of it until they agree
// (the window painted its present state) or 10 s passed: the share of pixels that differ.
double screenVersusPicture(unsigned long id, const std::string& picture) {
  double share = 1;
  for (int i = 0; i < 100 && share >= 0.005; ++i) {
    testsupport::Pnm shot, painted;
    if (testsupport::screenshot(id, shot, nullptr) && testsupport::readPng(picture, painted, nullptr))
      share = testsupport::differingShare(shot, painted, 8);
    if (share >= 0.005) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return share;
}

std::vector<unsigned long> visibleWindows() {
  std::istringstream lines(testsupport::xdotool({"search", "--onlyvisible", "--name", ""}));
  std::vector<unsigned long> ids;
  for (std::string line; std::getline(lines, line);)
    if (unsigned long id = std::strtoul(line.c_str(), nullptr, 10)) ids.push_back(id);
  return ids;
}

// A visible window not among those: the one that came (0 when none within 20 s).
unsigned long newWindow(const std::vector<unsigned long>& before) {
  for (int i = 0; i < 200; ++i) {
    for (unsigned long id : visibleWindows())
      if (std::find(before.begin(), before.end(), id) == before.end()) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}

// Waits until a window GTK paints itself (no renderer picture to hold it against) shows the same
// pixels in two screenshots half a second apart, at most 10 s: its first paint has settled.
bool settled(unsigned long id) {
  testsupport::Pnm last;
  bool have = false;
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    testsupport::Pnm shot;
    if (!testsupport::screenshot(id, shot, nullptr)) continue;
    if (have && shot.width == last.width && shot.height == last.height &&
        testsupport::differingShare(shot, last, 0) == 0)
      return true;
    last = std::move(shot);
    have = true;
  }
  return false;
}

bool visible(unsigned long id) {
  const std::vector<unsigned long> now = visibleWindows();
  return std::find(now.begin(), now.end(), id) != now.end();
}

struct Point {
  int x = 0, y = 0;
};

// Where a person clicks in the main window: the Fax/E-Mail node, the row of a name under it, and the
// toolbar's Delete and Save, from the same window made here on the device's tables.
struct Places {
  Point faxNode, row, deleteItem, saveItem;
};

class BookSessionOnDisplay : public BookvaneTest {
 protected:
  Places places(const mfd::BookDevice& device, const std::string& name) {
    PrivateHome fresh;
    bookvane::setOffline(true);
    bookvane::MainWindowController w("", "");
    Places p;
    EXPECT_TRUE(w.window()) << w.loadError();
    if (!w.window()) return p;
    for (int c : {1, 6, 8, 16}) {
      const Bytes t = device.table(c);
      uint32_t slot = 0;
      EXPECT_TRUE(
          w.addressBookManager().decodeDeviceFmtData(t.data(), static_cast<uint32_t>(t.size()), c, &slot));
    }
    double x, y;
    for (int row = 0; row < w.outlineTreeView->numberOfRows(); ++row)
      if (static_cast<const bookvane::TreeNode*>(w.outlineTreeView->itemAtRow(row))->nodeMask() == 7) {
        EXPECT_TRUE(w.outlineTreeView->pointForRow(row, &x, &y));
        p.faxNode = {int(x), int(y)};
      }
    EXPECT_TRUE(w.selectCatalogWithMask(7));
    appkit::NSTableColumn* names = w.m_tableView->tableColumnWithIdentifier("Name");
    EXPECT_TRUE(names);
    for (int row = 0; names && row < w.numberOfRowsInTableView(*w.m_tableView); ++row)
      if (w.tableView(*w.m_tableView, names, row).stringValue() == name) {
        EXPECT_TRUE(w.m_tableView->pointForRow(row, &x, &y));
        p.row = {int(x), int(y)};
      }
    auto centre = [&](const char* id) {
      const ui::View* v = w.window()->find(id);
      EXPECT_TRUE(v) << id;
      if (!v) return Point{};
      const ui::Rect f = v->frameInWindow();
      return Point{int(f.x + f.width / 2), int(f.y + f.height / 2)};
    };
    p.deleteItem = centre("DeleteToolbarItemIdentifier");
    p.saveItem = centre("SavePrinterAddressBookToolbarItemIdentifier");
    w.window()->close();
    bookvane::setOffline(false);
    return p;
  }
};

// Waits until the device saw the commands of a whole save since the mark (its last 0x44 and then the
// logout), at most 30 s.
bool savedSince(const mfd::BookDevice& device, size_t mark) {
  for (int i = 0; i < 300; ++i) {
    const std::vector<uint8_t> seen = device.commandsSeen();
    const auto write = std::find(seen.begin() + static_cast<long>(std::min(mark, seen.size())), seen.end(),
                                 cmd::kWriteEmail);
    if (write != seen.end() && std::find(write, seen.end(), cmd::kLogout) != seen.end()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::string seenSince(const mfd::BookDevice& device, size_t mark) {
  std::string out = " seen:";
  const std::vector<uint8_t> seen = device.commandsSeen();
  for (size_t i = mark; i < seen.size(); ++i) out += " " + std::to_string(seen[i]);
  return out;
}

Bytes fromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

TEST_F(BookSessionOnDisplay, DeleteImportAndADroppedSaveLeaveTheDeviceWithPythonsTables) {
  // The device's book from the grouped backup python writes (tools/book-files): people 1, 2 and 21, fax group
  // 1 of 2 and 21, e-mail settings; panel password 1234.
  testsupport::TempFolder files("bookvane-session-files");
  ASSERT_EQ(std::system(("python3 " + std::string(SUITE_SOURCE_DIR) + "/tools/book-files grouped-backup " +
                         files.file("device.dmb"))
                            .c_str()),
            0);
  mfd::BookDevice device;
  device.setPassword("1234");
  std::string error;
  ASSERT_TRUE(device.loadBackup(files.file("device.dmb"), error)) << error;
  const Bytes oldPersonal = device.table(1), oldGroups = device.table(6), oldServers = device.table(8),
              oldEmail = device.table(16);
  ASSERT_EQ(mfd::groupEntries(oldGroups).at(1).members, (std::vector<uint16_t>{2, 21}));
  const Places at = places(device, "Fay Fox");
  ASSERT_GT(at.row.y, 0);
  ASSERT_GT(at.deleteItem.x, 0);
  mfd::BookServer server(device, "127.0.67.1");
  ASSERT_TRUE(server.start(error)) << error;

  testsupport::Xvfb x;
  ASSERT_TRUE(x.running()) << x.error();
  testsupport::PrivateCupsd cups;
  ASSERT_TRUE(cups.running()) << cups.log();
  const std::string ppd = std::string(SUITE_SOURCE_DIR) + "/resources/faxweave/Kestrelbox4410Fax.ppd";
  ASSERT_EQ(cups.addQueue("Kestrel_A", "socket://127.0.67.1", ppd), 0) << cups.log();

  testsupport::TempFolder home("bookvane-session-display");
  mkdir(home.file("Documents").c_str(), 0700);
  mkdir(home.file("pictures").c_str(), 0700);
  const std::string errors = home.file("stderr");
  setenv("DISPLAY", x.display().c_str(), 1);
  testsupport::Started bookvane(
      {std::string(BOOKVANE_APP_DIR) + "/Contents/MacOS/Bookvane"},
      testsupport::WithGtkTestEnvironment(
          {x.env(), "CUPS_SERVER=" + cups.server(), "HOME=" + home.path, "XDG_CONFIG_HOME=" + home.path,
           "GDK_BACKEND=x11", "GSETTINGS_BACKEND=memory", "SUITE_WINDOW_PICTURES=" + home.file("pictures"),
           "LSAN_OPTIONS=suppressions=" + std::string(SUITE_SOURCE_DIR) +
               "/platform/display/tests/lsan.supp"}),
      home.file("stdout"), errors);
  ASSERT_GT(bookvane.pid(), 0);
  auto log = [&] { return testsupport::ReadFile(errors); };

  // Set-up's retrieve: the password, then the sheet.
  ASSERT_NE(testsupport::waitForWindow("Bookvane"), 0u) << log();
  for (int i = 0; i < 100 && device.commandsSeen().size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  keysFor("Bookvane", {"type", "--delay", "80", "1234"});
  keysFor("Bookvane", {"key", "Return"});
  ASSERT_TRUE(answerWithReturn("Retrieval successful")) << log();
  const unsigned long main = testsupport::waitForWindow("Bookvane - Kestrel_A (127.0.67.1)");
  ASSERT_NE(main, 0u) << log();
  const std::string picture = home.file("pictures/MainWindow.png");
  auto click = [&](Point p) {
    // Only into what the window shows now: its screenshot is the renderer's last picture.
    EXPECT_LT(screenVersusPicture(main, picture), 0.005);
    testsupport::xdotool({"mousemove", "--window", std::to_string(main), std::to_string(p.x),
                          std::to_string(p.y), "click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  };

  // Delete the person the fax group holds, OK, then Save: its slot empty, its group bit set (a set
  // bit is no member), nothing else changed.
  click(at.faxNode);
  click(at.row);
  click(at.deleteItem);
  ASSERT_TRUE(answerWithReturn("Do you want to delete the selected data?")) << log();
  size_t mark = device.commandsSeen().size();
  click(at.saveItem);
  ASSERT_TRUE(savedSince(device, mark)) << log();
  Bytes personal = oldPersonal, groups = oldGroups;
  std::fill(personal.begin() + 20 * 160, personal.begin() + 21 * 160, 0xFF);
  groups[34 + 2] |= 0x08;  // member 21: the fifth bit of the bitmap's third byte
  EXPECT_EQ(device.table(1), personal);
  EXPECT_EQ(device.table(6), groups);
  EXPECT_EQ(device.table(8), oldServers);
  EXPECT_EQ(device.table(16), oldEmail);

  // File > Import (its key), the CSV python wrote in UTF-16 typed into GTK's chooser, the device book
  // kept as its choice; then a Save the device drops at the server table.
  const std::string csv = home.file("Documents/new.csv");
  ASSERT_EQ(std::system(
                ("python3 -c 'import csv,sys\n"
                 "w=csv.writer(open(sys.argv[1],\"w\",encoding=\"utf-16\",newline=\"\"),delimiter=\"\\t\")\n"
                 "w.writerow([\"7\",\"Zo\\u00eb Ng\",\"0305555\",\"zoe@example.com\"])\n"
                 "w.writerow([\"8\",\"Al Bo\",\"0306666\",\"\"])' " +
                 csv)
                    .c_str()),
            0);
  const std::vector<unsigned long> before = visibleWindows();
  EXPECT_LT(screenVersusPicture(main, picture), 0.005);
  testsupport::xdotool({"windowfocus", std::to_string(main)});
  testsupport::xdotool({"mousemove", "--window", std::to_string(main), "450", "300", "key", "ctrl+alt+i"});
  const unsigned long chooser = newWindow(before);
  ASSERT_NE(chooser, 0u) << log();
  // The path typed once the chooser has painted, again while it stays up (keys it was not ready for
  // are lost).
  EXPECT_TRUE(settled(chooser));
  for (int attempt = 0; attempt < 3 && visible(chooser); ++attempt) {
    testsupport::xdotool({"windowfocus", std::to_string(chooser)});  // the main window had the focus
    testsupport::xdotool({"mousemove", "--window", std::to_string(chooser), "60", "60", "key", "ctrl+l",
                          "sleep", "0.3", "type", "--delay", "40", csv});
    testsupport::xdotool({"sleep", "0.3", "key", "Return"});
    for (int i = 0; i < 50 && visible(chooser); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(answerWithReturn("Import has been completed.")) << log();

  device.injectFault(mfd::Fault::CloseMidReply, cmd::kWriteServers);
  mark = device.commandsSeen().size();
  click(at.saveItem);
  ASSERT_TRUE(answerWithReturn("Unable to connect to the device.")) << log() << seenSince(device, mark);
  {
    // The save stopped at the dropped write: the e-mail table was never sent.
    const std::vector<uint8_t> seen = device.commandsSeen();
    const std::vector<uint8_t> dropped(seen.begin() + static_cast<long>(mark), seen.end());
    EXPECT_NE(std::find(dropped.begin(), dropped.end(), cmd::kWriteServers), dropped.end())
        << seenSince(device, mark);
    EXPECT_EQ(std::find(dropped.begin(), dropped.end(), cmd::kWriteEmail), dropped.end())
        << seenSince(device, mark);
  }
  // Save again: what the device holds may differ from the book, so it asks before it overwrites.
  mark = device.commandsSeen().size();
  click(at.saveItem);
  ASSERT_TRUE(answerWithReturn("The device will be overwritten. Are you sure?")) << log();
  ASSERT_TRUE(savedSince(device, mark)) << log();
  // The new people under the lowest free IDs, 3 and 4, as python encodes them.
  const Bytes zoe =
      fromHex(records::pythonRecord({"personal", "3", "Zo\u00eb Ng", "0305555", "zoe@example.com"}));
  const Bytes al = fromHex(records::pythonRecord({"personal", "4", "Al Bo", "0306666", ""}));
  ASSERT_EQ(zoe.size(), 160u);
  ASSERT_EQ(al.size(), 160u);
  std::copy(zoe.begin(), zoe.end(), personal.begin() + 2 * 160);
  std::copy(al.begin(), al.end(), personal.begin() + 3 * 160);
  EXPECT_EQ(records::hexOf(device.table(1), 0, 15840), records::hexOf(personal, 0, 15840));
  EXPECT_EQ(device.table(6), groups);
  EXPECT_EQ(device.table(8), oldServers);
  EXPECT_EQ(device.table(16), oldEmail);
  // The typed password is not on the console.
  EXPECT_EQ(log().find("1234"), std::string::npos);

  // Closing the window with nothing left to save ends the program.
  EXPECT_LT(screenVersusPicture(main, picture), 0.005);
  testsupport::askToClose(main);
  EXPECT_EQ(bookvane.wait(20), 0) << log();
  unsetenv("DISPLAY");
  server.stop();
}

}  // namespace
