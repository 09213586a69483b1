// Bookvane's main window on a private Xvfb as a new user meets it: a private cupsd with one queue of the
// simulated device on 127.0.0.5, the first retrieve's alert, xdotool's clicks, drags and closes, the
// defaults file read by plistlib, and the device's tables and request log afterwards.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "BookvaneFixture.h"
#include "MainWindowController.h"
#include "Offline.h"
#include "PrinterSelectorController.h"
#include "printing/PrintQueues.h"
#include "testsupport/PrivateCupsd.h"
#include "testsupport/Xvfb.h"

namespace {

namespace fs = std::filesystem;

// The visible window whose title matches and that has that content size; 0 when none comes within 20 s.
unsigned long windowOfSize(const std::string& title, int width, int height) {
  for (int i = 0; i < 400; ++i) {
    std::istringstream lines(testsupport::xdotool({"search", "--onlyvisible", "--name", title}));
    for (std::string line; std::getline(lines, line);) {
      unsigned long id = std::strtoul(line.c_str(), nullptr, 10);
      testsupport::WindowGeometry g;
      if (id && testsupport::windowGeometry(id, g) && g.width == width && g.height == height) return id;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

// Closes as a person would, once more when the first time went unheard (a busy machine): the exit status.
int closed(testsupport::Started& program, const std::function<void()>& close) {
  int status = -1;
  for (int attempt = 0; attempt < 3 && status < 0; ++attempt) {
    close();
    status = program.wait(15);
  }
  return status;
}

// The request log with each session's token left out (the device hands out a new one per login).
std::string withoutTokens(std::string log) {
  for (size_t at = 0; (at = log.find("token 0x", at)) != std::string::npos;) log.erase(at + 6, 10);
  return log;
}

std::string windowName(unsigned long id) {
  std::string name = testsupport::xdotool({"getwindowname", std::to_string(id)});
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

// Runs python3 with a program and arguments: its standard output.
std::string python(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
  std::string command = "python3 -c '" + program + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " 2>" + dir + "/python.err";
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// What plistlib reads in the defaults file, a line each: the sort column and direction, the displayed
// columns, the window's frame and the columns' widths by name.
std::string storedSortAndColumns(const std::string& plist, const std::string& dir) {
  return python(
      "import plistlib,sys\n"
      "d=plistlib.load(open(sys.argv[1],\"rb\"))\n"
      "print(d.get(\"Sort Item\"))\n"
      "print(d.get(\"Sort Type\"))\n"
      "print(\",\".join(d.get(\"SelectedColumns\",[])))\n"
      "print(d.get(\"NSWindow Frame LastFrame\"))\n"
      "print(\",\".join(k+\"=\"+str(v.get(\"Width\")) for k,v in "
      "sorted(d.get(\"AvailableColumns\",{}).items())))",
      {plist}, dir);
}

// Where a person clicks in the main window, from its interface file and the column store's defaults.
struct Places {
  int pcNodeX = 0, pcNodeY = 0, nameX = 0, phoneX = 0, headerY = 0;
  std::vector<std::string> columns;  // the displayed columns, "Type" first
};

class MainWindowOnDisplay : public BookvaneTest {
 protected:
  Places places() {
    PrivateHome fresh;
    bookvane::setOffline(true);
    bookvane::MainWindowController w("", "");
    Places p;
    EXPECT_TRUE(w.window()) << w.loadError();
    if (!w.window()) return p;
    double x, y;
    int pcRow = -1;
    for (int row = 0; row < w.outlineTreeView->numberOfRows(); ++row)
      if (static_cast<const bookvane::TreeNode*>(w.outlineTreeView->itemAtRow(row))->nodeMask() == 240)
        pcRow = row;
    EXPECT_TRUE(w.outlineTreeView->pointForRow(pcRow, &x, &y));
    p.pcNodeX = int(x), p.pcNodeY = int(y);
    appkit::NSTableColumn* name = w.m_tableView->tableColumnWithIdentifier("Name");
    appkit::NSTableColumn* phone = w.m_tableView->tableColumnWithIdentifier("Phone Number");
    EXPECT_TRUE(name && phone);
    if (!name || !phone) return p;
    EXPECT_TRUE(w.m_tableView->pointForHeaderOfColumn(*name, &x, &y));
    p.nameX = int(x), p.headerY = int(y);
    EXPECT_TRUE(w.m_tableView->pointForHeaderOfColumn(*phone, &x, &y));
    p.phoneX = int(x);
    for (appkit::NSTableColumn* c : w.m_tableView->tableColumns()) p.columns.push_back(c->columnIdentifier());
    w.window()->close();
    bookvane::setOffline(false);
    return p;
  }
};

TEST_F(MainWindowOnDisplay, ANewUsersSessionKeepsSortAndColumnsAndLeavesTheDeviceAsItWas) {
  const Places at = places();
  ASSERT_GT(at.phoneX, at.nameX) << "Phone Number comes after Name by default";
  std::vector<std::string> dragged = at.columns;
  auto phone = std::find(dragged.begin(), dragged.end(), "Phone Number");
  dragged.erase(phone);
  dragged.insert(std::find(dragged.begin(), dragged.end(), "Name"), "Phone Number");
  std::string draggedText;
  for (const std::string& c : dragged) draggedText += (draggedText.empty() ? "" : ",") + c;

  testsupport::Xvfb x;
  ASSERT_TRUE(x.running()) << x.error();
  testsupport::PrivateCupsd cups;
  ASSERT_TRUE(cups.running()) << cups.log();
  const std::string ppd = std::string(SUITE_SOURCE_DIR) + "/resources/faxweave/Kestrelbox4410Fax.ppd";
  ASSERT_EQ(cups.addQueue("Kestrel_A", "socket://127.0.0.5", ppd), 0) << cups.log();

  testsupport::TempFolder run("bookvane-main-display");
  const std::string home = run.file("home"), tables = run.file("tables"), before = run.file("tables-before");
  fs::create_directories(home + "/Documents");
  fs::create_directories(tables);
  // The user's PC-fax book, written by python from the file's byte layout (two PC-fax entries).
  ASSERT_EQ(std::system(("python3 " + std::string(SUITE_SOURCE_DIR) + "/tools/book-files pcfax " + home +
                         "/Documents/default.dma")
                            .c_str()),
            0);
  auto device = std::make_unique<testsupport::Started>(
      std::vector<std::string>{MFD_BOOK, "--address", "127.0.0.5", "--port", "9100", "--tables", tables,
                               "--log", run.file("requests.log")},
      std::vector<std::string>{}, run.file("mfd.out"), run.file("mfd.err"));
  for (int i = 0; i < 100 && !fs::exists(tables + "/email.bin"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  fs::copy(tables, before);

  setenv("DISPLAY", x.display().c_str(), 1);
  const std::vector<std::string> env = testsupport::WithGtkTestEnvironment(
      {x.env(), "CUPS_SERVER=" + cups.server(), "HOME=" + home, "XDG_CONFIG_HOME=", "GDK_BACKEND=x11",
       "SUITE_WINDOW_PICTURES=" + run.file("pictures"),
       "LSAN_OPTIONS=suppressions=" + std::string(SUITE_SOURCE_DIR) + "/platform/display/tests/lsan.supp"});
  fs::create_directories(run.file("pictures"));
  const std::string bookvanePath = std::string(BOOKVANE_APP_DIR) + "/Contents/MacOS/Bookvane";
  const std::string defaults = home + "/.config/Preferences/com.zenta.Bookvane.plist";
  auto move = [](unsigned long w, int px, int py, std::vector<std::string> then = {}) {
    std::vector<std::string> args{"mousemove", "--window", std::to_string(w), std::to_string(px),
                                  std::to_string(py)};
    args.insert(args.end(), then.begin(), then.end());
    return args;
  };
  auto act = [&](std::vector<std::string> args) {
    testsupport::xdotool(args);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  };
  const std::string title = "Bookvane - Kestrel_A (127.0.0.5)";
  // The first retrieve at start-up ends with its alert, answered with Return.
  auto answerRetrieval = [&] {
    const std::string done = "Retrieval successful";
    unsigned long alert = testsupport::waitForWindow(done);
    ASSERT_NE(alert, 0u) << "no retrieval alert";
    // It is a sheet over the main window; with no window manager it is raised and focused by hand.
    act({"windowraise", std::to_string(alert)});
    act({"windowfocus", std::to_string(alert)});
    act({"mousemove", "--window", std::to_string(alert), "5", "5", "key", "Return"});
    ASSERT_TRUE(testsupport::waitUntilGone(done));
  };

  // First launch: one queue, so no selector; the PC-fax node, Name twice, Phone Number dragged before Name.
  {
    testsupport::Started bookvane({bookvanePath}, env, run.file("out1"), run.file("err1"));
    unsigned long main = windowOfSize("Bookvane", 900, 560);
    ASSERT_NE(main, 0u) << testsupport::ReadFile(run.file("err1"));
    EXPECT_EQ(windowName(main), title);
    answerRetrieval();
    act(move(main, at.pcNodeX, at.pcNodeY, {"click", "1"}));
    act(move(main, at.nameX, at.headerY, {"click", "1"}));
    act(move(main, at.nameX, at.headerY, {"click", "1"}));
    act(move(main, at.phoneX, at.headerY, {"mousedown", "1"}));
    act(move(main, at.phoneX - 10, at.headerY));
    act(move(main, at.nameX, at.headerY));
    act({"mouseup", "1"});
    // What the screen shows is the renderer's picture: the PC-fax rows, the moved column, the sort.
    EXPECT_LT(testsupport::screenVersusPicture(main, run.file("pictures") + "/MainWindow.png"), 0.005);
    EXPECT_EQ(closed(bookvane, [&] { testsupport::askToClose(main); }), 0)
        << testsupport::ReadFile(run.file("err1"));
  }
  const std::string stored = storedSortAndColumns(defaults, run.path);
  EXPECT_EQ(stored.substr(0, stored.find('\n', stored.find(draggedText))),
            "Name\nNSDescendingSortIndicator\n" + draggedText)
      << testsupport::ReadFile(run.file("python.err"));
  EXPECT_NE(stored.find("\n0 0 900 560\n"), std::string::npos) << stored;  // the frame: "x y width height"
  EXPECT_NE(stored.find(",Name=160,"), std::string::npos) << stored;
  const std::string firstLog = withoutTokens(testsupport::ReadFile(run.file("requests.log")));
  EXPECT_NE(firstLog.find("command 0x1f token"), std::string::npos) << "the launch tested the connection";

  // Second launch: the same, and Control-W (the Close command) closes it untouched.
  {
    testsupport::Started bookvane({bookvanePath}, env, run.file("out2"), run.file("err2"));
    unsigned long main = windowOfSize("Bookvane", 900, 560);
    ASSERT_NE(main, 0u) << testsupport::ReadFile(run.file("err2"));
    EXPECT_EQ(windowName(main), title);
    answerRetrieval();
    EXPECT_EQ(closed(bookvane,
                     [&] {
                       act(move(main, 450, 300, {"key", "ctrl+w"}));
                     }),
              0)
        << testsupport::ReadFile(run.file("err2"));
  }
  EXPECT_EQ(storedSortAndColumns(defaults, run.path), stored);
  EXPECT_EQ(withoutTokens(testsupport::ReadFile(run.file("requests.log"))), firstLog + firstLog)
      << "each launch tests the connection and retrieves the book once, the same way";
  EXPECT_EQ(firstLog.find("command 0x4"), std::string::npos) << "nothing was written to the device";
  for (const char* t : {"personal.bin", "groups.bin", "servers.bin", "email.bin"})
    EXPECT_EQ(testsupport::ReadFile(tables + "/" + t), testsupport::ReadFile(before + "/" + t)) << t;

  // With the device stopped: the disconnect alert, then the selector, Offline, and the offline title.
  device.reset();
  {
    testsupport::Started bookvane({bookvanePath}, env, run.file("out3"), run.file("err3"));
    const std::string alertTitle = "Unable to connect to the device.";
    unsigned long alert = testsupport::waitForWindow(alertTitle);
    ASSERT_NE(alert, 0u) << testsupport::ReadFile(run.file("err3"));
    act({"mousemove", "--window", std::to_string(alert), "5", "5", "key", "Return"});
    unsigned long selector = windowOfSize("Bookvane", 560, 300);
    ASSERT_NE(selector, 0u) << testsupport::ReadFile(run.file("err3"));
    int offlineX = 0, offlineY = 0;
    {
      printing::FakePrintQueues none;
      bookvane::PrinterSelectorController s(none);
      ASSERT_TRUE(s.window());
      ui::Rect b = s.window()->find("btnOffline")->frameInWindow();
      offlineX = int(b.x + b.width / 2), offlineY = int(b.y + b.height / 2);
    }
    act(move(selector, offlineX, offlineY, {"click", "1"}));
    unsigned long main = windowOfSize("Bookvane", 900, 560);
    ASSERT_NE(main, 0u) << testsupport::ReadFile(run.file("err3"));
    EXPECT_EQ(windowName(main), "Bookvane(Offline)");
    EXPECT_EQ(closed(bookvane, [&] { testsupport::askToClose(main); }), 0)
        << testsupport::ReadFile(run.file("err3"));
  }
  unsetenv("DISPLAY");
}

}  // namespace
