// The editors on a live display, as a person uses them: under a private Xvfb, xdotool types a new name
// and fax number, opens "Add or Delete…", drags a fax group to the chosen list and presses OK twice;
// the device's personal table then differs in that entry's 160 bytes only, equal to python's record,
// and the group table in that group's bitmap only. A new SMB server and a new e-mail subject typed the
// same way give python's 368-byte server record and 256-byte settings block.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "DeviceRecords.h"
#include "EMailWindowController.h"
#include "Formatters.h"
#include "MemberRelationshipEditController.h"
#include "PersonalEditController.h"
#include "ServerEditController.h"
#include "core/bundle.h"
#include "core/undo.h"
#include "display/GtkHost.h"
#include "model/AddressBookManager.h"
#include "testsupport/TestSupport.h"
#include "testsupport/Xvfb.h"

namespace {

using namespace bookvane;

struct Point {
  int x, y;
};

Point centre(const ui::View& v) {
  ui::Rect f = v.frameInWindow();
  return {static_cast<int>(f.x + f.width / 2), static_cast<int>(f.y + f.height / 2)};
}

// A person's steps, taken by xdotool from another thread while the dialogs run their modal loops.
class Person {
 public:
  void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }
  void run(std::vector<std::string> args) {
    int status = -1;
    testsupport::xdotool(args, &status);
    if (status != 0) failures.push_back("xdotool failed");
    pause();
  }
  void click(unsigned long win, Point p) {
    run({"mousemove", "--window", std::to_string(win), std::to_string(p.x), std::to_string(p.y), "click",
         "1"});
  }
  void type(const std::string& text) { run({"type", "--delay", "80", text}); }
  explicit Person(std::string pictures) : m_pictures(std::move(pictures)) {}
  // The shown window of a title and width (the chooser takes its caller's title), once the X server
  // shows it as the renderer painted it (its picture by interface name): a click before its first
  // paint can be lost.
  unsigned long window(const std::string& title, int width, const std::string& name) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      int status;
      std::istringstream ids(testsupport::xdotool({"search", "--onlyvisible", "--name", title}, &status));
      for (unsigned long id; ids >> id;) {
        testsupport::WindowGeometry g;
        if (!testsupport::windowGeometry(id, g) || g.width != width) continue;
        std::string why;
        if (testsupport::screenVersusPicture(id, m_pictures + "/" + name + ".png", &why) >= 0.005)
          failures.push_back(title + " never showed its picture: " + why);
        return id;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    failures.push_back("no window " + title);
    return 0;
  }
  std::vector<std::string> failures;

 private:
  std::string m_pictures;
};

TEST(EditorsOnDisplay, APersonEditsAnEntryAndItsGroups) {
  testsupport::Xvfb x;
  ASSERT_TRUE(x.running()) << x.error();
  setenv("DISPLAY", x.display().c_str(), 1);
  testsupport::UseGtkTestEnvironment();
  testsupport::TempFolder pictures("bookvane-editors-pictures");
  testsupport::ScopedEnv keep("SUITE_WINDOW_PICTURES", pictures.path);
  core::Bundle::setMain(core::Bundle::open(BOOKVANE_APP_DIR));
  registerBookvaneClasses();
  std::string error;
  ASSERT_TRUE(display::startGtkHost(&error)) << error;

  model::AddressBookManager book;
  core::UndoManager undo;
  auto add = [&](int id, const char* name, const char* mail) {
    auto e = std::make_shared<model::PersonalEntry>();
    e->setIdentifier(static_cast<std::uint16_t>(id));
    e->setName(std::string(name));
    e->setEmailAddress(mail);
    EXPECT_TRUE(book.addAddressEntry(e));
    return e;
  };
  add(1, "Ann", "ann@example.com");
  auto bob = add(2, "Bob", "bob@example.com");
  auto sales = std::make_shared<model::GroupEntry>();
  sales->setAsFaxGroup();
  sales->setIdentifier(1);
  sales->setName(std::string("Sales"));
  ASSERT_TRUE(book.addAddressEntry(sales));
  auto image = [&](int catalog, size_t size) {
    std::vector<std::uint8_t> b(size, 0xFF);
    EXPECT_TRUE(book.encodeDeviceFmtData(b.data(), static_cast<std::uint32_t>(size), catalog));
    return b;
  };
  const auto personalBefore = image(model::kCatalogPersonal, 99 * 160);
  const auto groupsBefore = image(model::kCatalogDeviceGroups, 16 * 48);

  {
    PersonalEditController editor;
    ASSERT_TRUE(editor.window()) << editor.loadError();
    const Point fax = centre(*editor.phoneNumberTextField), addOrDelete = centre(*editor.btnAddorDelete),
                ok = centre(*editor.btnOK), label = centre(*editor.textMember);
    // Where the chooser's rows and buttons are, from its interface file.
    MemberRelationshipEditController probe("Membership");
    ASSERT_TRUE(probe.window()) << probe.loadError();
    const ui::Rect from = probe.tableViewForSelectableList->frameInWindow();
    const Point firstRow{static_cast<int>(from.x + 40),
                         static_cast<int>(from.y + probe.tableViewForSelectableList->headerHeight() +
                                          probe.tableViewForSelectableList->rowHeight() / 2)};
    const Point dropAt = centre(*probe.tableViewForSeletedList), chooserOK = centre(*probe.btnOK);

    Person person(pictures.path);
    std::thread steps([&] {
      unsigned long win = person.window("Personal Address - 002 : Bob", 520, "PersonalAddress");
      if (!win) return;
      // Keys go to the window under the pointer; the name field has the focus with its text selected.
      person.run(
          {"mousemove", "--window", std::to_string(win), std::to_string(label.x), std::to_string(label.y)});
      person.type("Bob Smith");
      person.click(win, fax);
      person.type("0123-456#");
      person.click(win, addOrDelete);
      unsigned long chooser = person.window("Personal Address - 002 : Bob Smith", 620, "Membership");
      if (!chooser) return;
      const std::string c = std::to_string(chooser);
      person.run({"mousemove", "--window", c, std::to_string(firstRow.x), std::to_string(firstRow.y),
                  "mousedown", "1"});
      for (int x1 : {firstRow.x + 20, 300, dropAt.x})
        person.run({"mousemove", "--window", c, std::to_string(x1), std::to_string(dropAt.y)});
      person.run({"mouseup", "1"});
      person.click(chooser, chooserOK);
      person.click(win, ok);
    });
    const bool saved = editor.edit(bob, book, &undo);
    steps.join();
    EXPECT_TRUE(person.failures.empty()) << person.failures.front();
    EXPECT_TRUE(saved);
  }
  EXPECT_EQ(bob->name(), "Bob Smith");
  EXPECT_EQ(bob->faxNumber(), "0123-456#");
  const auto personalAfter = image(model::kCatalogPersonal, 99 * 160);
  for (size_t i = 0; i < personalAfter.size(); ++i) {
    if (i >= 160 && i < 320) continue;
    ASSERT_EQ(personalAfter[i], personalBefore[i]) << "byte " << i << " outside Bob's slot";
  }
  EXPECT_EQ(records::hexOf(personalAfter, 160, 160),
            records::pythonRecord({"personal", "2", "Bob Smith", "0123-456#", "bob@example.com"}));
  const auto groupsAfter = image(model::kCatalogDeviceGroups, 16 * 48);
  for (size_t i = 0; i < groupsAfter.size(); ++i) {
    if (i >= 34 && i <= 47) continue;
    ASSERT_EQ(groupsAfter[i], groupsBefore[i]) << "byte " << i << " outside the bitmap";
  }
  EXPECT_EQ(groupsAfter[34], 0xBF) << "member 2: the second bit clear";

  // A new SMB server: name, host, share, login and password typed, the default port 139 kept.
  const auto serversBefore = image(model::kCatalogServer, 32 * 368);
  {
    ServerEditController editor;
    ASSERT_TRUE(editor.window()) << editor.loadError();
    const Point host = centre(*editor.addressTextField), share = centre(*editor.shareNameTextField),
                login = centre(*editor.userNameTextField), password = centre(*editor.passwordTextField),
                confirm = centre(*editor.pswConfirmTextField), ok = centre(*editor.btnOK),
                label = centre(*editor.pTextID);
    Person person(pictures.path);
    std::thread steps([&] {
      unsigned long win = person.window("Server Address - 001 : ", 540, "ServerAddress");
      if (!win) return;
      person.run(
          {"mousemove", "--window", std::to_string(win), std::to_string(label.x), std::to_string(label.y)});
      person.type("NAS");
      for (auto [at, text] :
           {std::pair{host, "192.168.0.9"}, std::pair{share, "scans"}, std::pair{login, "scanner"},
            std::pair{password, "pw12"}, std::pair{confirm, "pw12"}}) {
        person.click(win, at);
        person.type(text);
      }
      person.click(win, ok);
    });
    const bool saved = editor.edit(nullptr, model::kCatalogServer, book, &undo);
    steps.join();
    EXPECT_TRUE(person.failures.empty()) << person.failures.front();
    ASSERT_TRUE(saved);
    ASSERT_TRUE(book.addAddressEntry(editor.newRecord()));
  }
  const auto serversAfter = image(model::kCatalogServer, 32 * 368);
  for (size_t i = 0; i < serversAfter.size(); ++i) {
    if (i < 368) continue;
    ASSERT_EQ(serversAfter[i], serversBefore[i]) << "byte " << i << " outside slot 0";
  }
  const std::string slot = records::hexOf(serversAfter, 0, 368);
  EXPECT_EQ(slot, records::pythonRecord(
                      {"server", "2", "139", "NAS", "192.168.0.9", "scanner", "pw12", "scans", ""}));
  EXPECT_EQ(slot.substr(2, 2), "01") << "port width 1";
  EXPECT_EQ(slot.substr(16, 8), "8b000000");

  // A new e-mail subject.
  {
    EMailWindowController dialog;
    ASSERT_TRUE(dialog.window()) << dialog.loadError();
    const Point ok = centre(*dialog.btnOK), label = centre(*dialog.textTitle);
    Person person(pictures.path);
    std::thread steps([&] {
      unsigned long win = person.window("E-Mail Message Settings", 500, "Email");
      if (!win) return;
      person.run(
          {"mousemove", "--window", std::to_string(win), std::to_string(label.x), std::to_string(label.y)});
      person.type("Scans from the office");
      person.click(win, ok);
    });
    const bool saved = dialog.editWithAdressBookManager(book, &undo);
    steps.join();
    EXPECT_TRUE(person.failures.empty()) << person.failures.front();
    EXPECT_TRUE(saved);
  }
  std::vector<std::uint8_t> block(256, 0xFF);
  ASSERT_TRUE(book.encodeDeviceFmtData(block.data(), 256, model::kCatalogEmail));
  EXPECT_EQ(records::hexOf(block, 0, 256), records::pythonRecord({"email", "Scans from the office", ""}));
  EXPECT_TRUE(book.email()->isDirty());
  display::stopGtkHost();
  unsetenv("DISPLAY");
}

}  // namespace
