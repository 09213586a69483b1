// A person's fax under Xvfb: printdialog on a two-page PDF, the fax queue, the fax dialog with a typed
// recipient, the look-up's device tab behind the panel password, a group and a person picked, a PC-fax
// book written, a fax password, and Start; the simulated device decodes the fax.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "book/BookDevice.h"
#include "book/BookProtocol.h"
#include "book/BookRecords.h"
#include "core/plist.h"
#include "faxdeck/tests/FaxQueue.h"
#include "model/BookFile.h"
#include "model/GroupEntry.h"
#include "model/PersonalEntry.h"
#include "testsupport/Peers.h"
#include "testsupport/PrivateCupsd.h"
#include "testsupport/TestSupport.h"
#include "testsupport/Xvfb.h"

namespace fs = std::filesystem;

namespace {

const std::string kSource = std::getenv("SUITE_SOURCE_DIR");
const std::string kAddress = "127.0.61.1";

// A view's centre in its window, as the interface file places it (superviews' origins added).
struct Place {
  int x = 0, y = 0;
};
bool findPlace(const core::Value* views, const std::string& outlet, double ox, double oy, Place* out) {
  if (!views || !views->array()) return false;
  for (const core::Value& v : *views->array()) {
    const core::Dict* d = v.dict();
    if (!d) continue;
    double x = 0, y = 0, w = 0, h = 0;
    if (const core::Value* f = d->find("Frame"))
      std::sscanf(f->stringValue().c_str(), "%lf %lf %lf %lf", &x, &y, &w, &h);
    const core::Value* name = d->find("Outlet");
    if (name && name->stringValue() == outlet) {
      *out = {static_cast<int>(ox + x + w / 2), static_cast<int>(oy + y + h / 2)};
      return true;
    }
    if (findPlace(d->find("Views"), outlet, ox + x, oy + y, out)) return true;
  }
  return false;
}
Place place(const std::string& file, const std::string& outlet) {
  std::optional<core::Value> ui = core::readPropertyList(file);
  Place p{-1, -1};
  if (ui && ui->dict())
    if (const core::Value* windows = ui->dict()->find("Windows"); windows && windows->array())
      for (const core::Value& w : *windows->array())
        if (w.dict() && findPlace(w.dict()->find("Views"), outlet, 0, 0, &p)) break;
  EXPECT_GE(p.x, 0) << outlet << " in " << file;
  return p;
}
std::string faxUi(const std::string& name) { return kSource + "/resources/faxdeck/" + name + ".ui"; }

// The id of the visible window whose name matches the pattern, waiting up to 30 s; 0 when none.
unsigned long visible(const std::string& pattern) {
  for (int i = 0; i < 600; ++i) {
    std::istringstream ids(testsupport::xdotool({"search", "--onlyvisible", "--name", pattern}));
    for (std::string line; std::getline(ids, line);)
      if (unsigned long id = std::strtoul(line.c_str(), nullptr, 10)) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

void click(unsigned long window, Place p, const std::vector<std::string>& before = {},
           const std::vector<std::string>& after = {}) {
  std::vector<std::string> args{"mousemove", "--window", std::to_string(window), std::to_string(p.x),
                                std::to_string(p.y)};
  args.insert(args.end(), before.begin(), before.end());
  args.insert(args.end(), {"click", "1"});
  args.insert(args.end(), after.begin(), after.end());
  testsupport::xdotool(args);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

void type(unsigned long window, Place p, const std::string& text) {
  click(window, p, {}, {"sleep", "0.2", "type", "--delay", "40", text});
}

// Presses Return in the window (keys go to the window under the pointer: no window manager here).
void returnIn(unsigned long window) {
  testsupport::xdotool({"mousemove", "--window", std::to_string(window), "5", "5", "key", "Return"});
}

// A row of a table: the header, then rows of the font's height (13 pt: 25 pixels).
Place row(Place tableCentre, int tableTop, int index) {
  return {tableCentre.x, tableTop + 24 + 25 * index + 12};
}

// Puts people (by ID) and fax groups (by slot) into the device's tables, as its own panel would.
void fillDevice(mfd::BookDevice& device, const std::vector<mfd::PersonalRecord>& people,
                const std::vector<mfd::GroupRecord>& groups) {
  std::vector<uint8_t> personal = device.table(mfd::kPersonalTable), grouped = device.table(mfd::kGroupTable);
  for (const mfd::PersonalRecord& p : people)
    ASSERT_TRUE(mfd::encodePersonal(p, personal.data() + (p.id - 1) * 160, 160));
  for (size_t g = 0; g < groups.size(); ++g)
    ASSERT_TRUE(mfd::encodeGroup(groups[g], grouped.data() + g * 48, 48));
  device.setTable(mfd::kPersonalTable, personal);
  device.setTable(mfd::kGroupTable, grouped);
}

}  // namespace

TEST(FaxOnDisplay, APersonSendsAFaxToTypedLookedUpAndGroupRecipients) {
  testsupport::Xvfb x;
  ASSERT_TRUE(x.running()) << x.error();
  setenv("DISPLAY", x.display().c_str(), 1);
  testsupport::TempFolder home("faxdeck-display");
  fs::create_directories(home.file("Documents"));
  fs::create_directories(home.file("pictures"));

  faxtest::FaxQueue road(kAddress);
  fillDevice(road.device,
             {{1, "Bob Baker", "", "0200"}, {2, "Cleo Clark", "", "0300"}, {3, "Dan Dove", "", "0400"}},
             {{1, "Team", {2, 3}}});
  road.device.setPassword("2468");
  const std::string failed = road.start();
  ASSERT_TRUE(failed.empty()) << failed;
  testsupport::PrivateCupsd& cups = road.cups();
  const std::string pdf = home.file("letter.pdf");
  ASSERT_TRUE(faxtest::writeTwoPageLetter(pdf));

  const std::string errors = home.file("stderr");
  testsupport::Started dialog(
      {std::string(PRINTDIALOG_APP_DIR) + "/Contents/MacOS/printdialog", "-d", "Kestrel_Fax", "--plugins",
       PRINTDIALOG_PLUGIN_DIR, pdf},
      testsupport::WithGtkTestEnvironment(
          {x.env(), "CUPS_SERVER=" + cups.server(), "HOME=" + home.path, "XDG_CONFIG_HOME=" + home.path,
           "GDK_BACKEND=x11", "SUITE_WINDOW_PICTURES=" + home.file("pictures"),
           "LSAN_OPTIONS=suppressions=" + kSource + "/platform/display/tests/lsan.supp"}),
      home.file("stdout"), errors);
  ASSERT_GT(dialog.pid(), 0);
  auto log = [&] { return testsupport::ReadFile(errors); };

  unsigned long print = visible("^Print$");
  ASSERT_NE(print, 0u) << log();
  // A click before the dialog's first paint can be lost: GTK drops input to a surface not yet shown.
  std::string why;
  EXPECT_LT(testsupport::screenVersusPicture(print, home.file("pictures/PrintDialog.png"), &why), 0.005)
      << why;
  click(print, place(kSource + "/resources/printdialog/PrintDialog.ui", "printButton"));

  unsigned long fax = visible("^Fax$");
  ASSERT_NE(fax, 0u) << log();
  EXPECT_LT(testsupport::screenVersusPicture(fax, home.file("pictures/FaxDlg.png"), &why), 0.005) << why;
  // The book pop-up opens on "[Browse...]"; its menu lists "Default.dma" first, just below it.
  const Place books = place(faxUi("FaxDlg"), "myAddrBookFilePopUp");
  click(fax, books);
  // The open menu is a window of its own ("Fax menu"), its items 25 points a row after a margin of 6.
  unsigned long menu = testsupport::waitForWindow("Fax menu");
  ASSERT_NE(menu, 0u) << log();
  click(menu, {30, 6 + 12});  // "Default.dma", the first item
  ASSERT_TRUE(testsupport::waitUntilGone("Fax menu"));
  type(fax, place(faxUi("FaxDlg"), "senderNameTextField"), "Ann Archer");
  type(fax, place(faxUi("FaxDlg"), "phoneNumberTextField"), "0123-456");
  click(fax, place(faxUi("FaxDlg"), "addButton"));
  // The screen shows what the renderer painted.
  EXPECT_LT(testsupport::screenVersusPicture(fax, home.file("pictures/FaxDlg.png"), &why), 0.005) << why;

  // The look-up: the device tab asks for the panel password, then reads the device's book.
  click(fax, place(faxUi("FaxDlg"), "lookupButton"));
  unsigned long lookup = visible("^Address Book$");
  ASSERT_NE(lookup, 0u) << log();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the PC-fax listing's panel
  const Place tabs = place(faxUi("addrBookLookup"), "mainTabview");
  click(lookup, {tabs.x + 680 / 4, 12 + 12});
  unsigned long prompt = visible("^Password$");
  ASSERT_NE(prompt, 0u) << log();
  type(prompt, place(faxUi("passwordWindow"), "passwordSecureTextField"), "2468");
  click(prompt, place(faxUi("passwordWindow"), "OkButton"));
  ASSERT_TRUE(testsupport::waitUntilGone("^Password$")) << log();
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));  // the read's panel
  EXPECT_LT(testsupport::screenVersusPicture(lookup, home.file("pictures/addrBookLookup.png"), &why), 0.005)
      << why;
  const Place addresses = place(faxUi("addrBookLookup"), "RaddressBookTableView");
  const int addressTop = 12 + 24 + 40;
  click(lookup, row(addresses, addressTop, 0));                                          // Bob Baker
  click(lookup, row(addresses, addressTop, 3), {"keydown", "ctrl"}, {"keyup", "ctrl"});  // Team
  click(lookup, place(faxUi("addrBookLookup"), "RaddButton"));
  click(lookup, place(faxUi("addrBookLookup"), "startButton"));
  ASSERT_TRUE(testsupport::waitUntilGone("^Address Book$")) << log();

  // Ann into the PC-fax book, a fax password, Start.
  const Place recipients = place(faxUi("FaxDlg"), "recipentTableView");
  click(fax, row(recipients, 84, 0));
  click(fax, place(faxUi("FaxDlg"), "addToAddrBookButton"));
  unsigned long added = visible("^$");
  ASSERT_NE(added, 0u) << log();
  returnIn(added);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  type(fax, place(faxUi("FaxDlg"), "passwordSecureTextField"), "1234");
  click(fax, place(faxUi("FaxDlg"), "startButton"));
  EXPECT_EQ(dialog.wait(60), 0) << log();

  const std::string report = road.jobs() + "/job-001/fax-report.txt";
  for (int i = 0; i < 600 && !fs::exists(report); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(report)) << log() << cups.log();
  const std::string text = testsupport::ReadFile(report);
  const size_t ann = text.find("recipient: Ann Archer <0123-456>"),
               bob = text.find("recipient: Bob Baker <0200>"),
               cleo = text.find("recipient: Cleo Clark <0300>"),
               dan = text.find("recipient: Dan Dove <0400>");
  ASSERT_NE(dan, std::string::npos) << text;
  EXPECT_TRUE(ann < bob && bob < cleo && cleo < dan) << text;
  EXPECT_NE(text.find("page 2:"), std::string::npos) << text;
  EXPECT_EQ(text.find("page 3:"), std::string::npos) << text;
  EXPECT_NE(testsupport::ReadFile(road.jobs() + "/job-001/stream").find("PASS=MTIzNA=="), std::string::npos);

  model::LocalBookFile book;
  ASSERT_TRUE(book.openFile(home.file("Documents/Default.dma"), true));
  model::BookFileObject first = book.readNextEntry();
  ASSERT_TRUE(first.entry);
  EXPECT_EQ(first.entry->name().value_or(""), "Ann Archer");
  EXPECT_FALSE(book.readNextEntry());
  road.stop();
  unsetenv("DISPLAY");
}
