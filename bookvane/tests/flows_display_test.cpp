// Bookvane's first retrieve on a real X server as a new user meets it: one queue of a private cupsd,
// the simulated device with a panel password; xdotool types the password and answers the sheet.
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book/BookDevice.h"
#include "book/BookProtocol.h"
#include "book/BookRecords.h"
#include "book/BookServer.h"
#include "testsupport/PrivateCupsd.h"
#include "testsupport/TestSupport.h"
#include "testsupport/Xvfb.h"

namespace {

namespace cmd = mfd::cmd;

// Keys for the window of that name once it shows (keys go to the window under the pointer: there is
// no window manager).
void keysFor(const std::string& title, const std::vector<std::string>& keys) {
  std::vector<std::string> args{"search", "--sync",    "--onlyvisible", "--name",
                                title,    "mousemove", "--window",      "%1",
                                "10",     "10",        "sleep",         "0.3"};
  args.insert(args.end(), keys.begin(), keys.end());
  testsupport::xdotool(args);
}

TEST(BookvaneFlowsOnDisplay, FirstRetrieveAsksThePasswordAndTellsItsSuccess) {
  mfd::BookDevice device;
  device.setPassword("1234");
  mfd::BookTables t;
  mfd::encodePersonal({1, "Ann Lee", "", "0301111"}, t.personal.data(), 160);
  mfd::encodePersonal({2, "Bo Kim", "", "0302222"}, t.personal.data() + 160, 160);
  mfd::encodeGroup({1, "Team", {1, 2}}, t.groups.data(), 48);
  mfd::encodeEmail({"Scan", "Attached."}, t.email.data(), 256);
  for (int c : {1, 6, 8, 16}) device.setTable(c, *t.of(c));
  mfd::BookServer server(device, "127.0.60.1");
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;

  testsupport::Xvfb x;
  ASSERT_TRUE(x.running()) << x.error();
  testsupport::PrivateCupsd cups;
  ASSERT_TRUE(cups.running()) << cups.log();
  const std::string ppd = std::string(SUITE_SOURCE_DIR) + "/resources/faxweave/Kestrelbox4410Fax.ppd";
  ASSERT_EQ(cups.addQueue("Kestrel_A", "socket://127.0.60.1", ppd), 0) << cups.log();

  testsupport::TempFolder home("bookvane-flows-display");
  mkdir(home.file("Documents").c_str(), 0700);
  const std::string errors = home.file("stderr");
  setenv("DISPLAY", x.display().c_str(), 1);
  testsupport::Started bookvane(
      {std::string(BOOKVANE_APP_DIR) + "/Contents/MacOS/Bookvane"},
      testsupport::WithGtkTestEnvironment({x.env(), "CUPS_SERVER=" + cups.server(), "HOME=" + home.path,
                                           "XDG_CONFIG_HOME=" + home.path, "GDK_BACKEND=x11",
                                           "LSAN_OPTIONS=suppressions=" + std::string(SUITE_SOURCE_DIR) +
                                               "/platform/display/tests/lsan.supp"}),
      home.file("stdout"), errors);
  ASSERT_GT(bookvane.pid(), 0);
  auto log = [&] { return testsupport::ReadFile(errors); };

  // The prompt of the set-up's retrieve: the digits, then Return.
  const std::string prompt = "Bookvane";
  ASSERT_NE(testsupport::waitForWindow(prompt), 0u) << log();
  for (int i = 0; i < 100 && device.commandsSeen().size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the password query came
  keysFor(prompt, {"type", "--delay", "80", "1234"});            // type takes every argument after it
  keysFor(prompt, {"key", "Return"});

  // The sheet over the main window once the tables are read; Return answers it.
  const std::string sheet = "Retrieval successful";
  unsigned long id = testsupport::waitForWindow(sheet);
  ASSERT_NE(id, 0u) << log() << " commands seen: " << device.commandsSeen().size();
  // Return again while it stays: a key sent before the host's window took the focus is lost.
  bool gone = false;
  for (int attempt = 0; attempt < 4 && !gone; ++attempt) {
    keysFor(sheet, {"key", "Return"});
    gone = testsupport::waitUntilGone(sheet, 5);
  }
  EXPECT_TRUE(gone) << log();
  EXPECT_EQ(
      device.commandsSeen(),
      (std::vector<uint8_t>{cmd::kLogout, cmd::kPasswordQuery, cmd::kLogin, cmd::kReadPersonal,
                            cmd::kReadGroups, cmd::kReadServers, cmd::kReadEmail, cmd::kStamp, cmd::kLogout}))
      << log();
  // The typed password is not on the console.
  EXPECT_EQ(log().find("1234"), std::string::npos);

  // Closing the window with nothing to save ends the program.
  unsigned long main = testsupport::waitForWindow("Bookvane - Kestrel_A (127.0.60.1)");
  ASSERT_NE(main, 0u) << log();
  // Once more when the first close went unheard, as on a busy machine it can.
  int status = -1;
  for (int attempt = 0; attempt < 3 && status < 0; ++attempt) {
    testsupport::askToClose(main);
    status = bookvane.wait(15);
  }
  EXPECT_EQ(status, 0) << log();
  unsetenv("DISPLAY");
  server.stop();
}

}  // namespace
