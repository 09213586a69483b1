// The context menus on a live display, as a person uses them: under a private Xvfb a right click on an
// entry row opens the menu window, Escape closes it with nothing done, and Delete in it asks the delete
// question, whose OK removes that row's entry only; a right click on the PC-fax node opens the tree's
// menu, whose New opens its submenu, whose PC-Fax Entry opens the editor.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BookvaneFixture.h"
#include "LocalPersonalEditController.h"
#include "MainWindowController.h"
#include "Offline.h"
#include "TreeNode.h"
#include "core/format.h"
#include "display/GtkHost.h"
#include "display/tests/Pumping.h"
#include "model/AddressBookManager.h"
#include "testsupport/Xvfb.h"
#include "ui/MenuWindow.h"

namespace {

using namespace bookvane;

// A person's steps, taken by xdotool from another thread while the window's modal loops run.
class Person {
 public:
  explicit Person(std::string pictures) : m_pictures(std::move(pictures)) {}
  void run(std::vector<std::string> args) {
    int status = -1;
    testsupport::xdotool(args, &status);
    if (status != 0) fail("xdotool failed: " + args.front());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  void at(unsigned long win, int x, int y, std::vector<std::string> then) {
    std::vector<std::string> args{"mousemove", "--window", std::to_string(win), std::to_string(x),
                                  std::to_string(y)};
    args.insert(args.end(), then.begin(), then.end());
    run(args);
  }
  // The shown window of that title once the X server shows it as the renderer painted it (its picture
  // by window name): a click before its first paint can be lost.
  unsigned long shown(const std::string& title, const std::string& picture) {
    unsigned long id = testsupport::waitForWindow(title, 20);
    if (!id) {
      std::string all;
      std::istringstream ids(testsupport::xdotool({"search", "--onlyvisible", "--name", "."}));
      for (std::string id; ids >> id;) all += " \"" + testsupport::xdotool({"getwindowname", id}) + "\"";
      fail("no window " + title + "; shown:" + all);
      return 0;
    }
    std::string why;
    if (testsupport::screenVersusPicture(id, m_pictures + "/" + picture + ".png", &why) >= 0.005)
      fail(title + " never showed its picture: " + why);
    return id;
  }
  void fail(const std::string& what) { failures.push_back(what); }
  std::vector<std::string> failures;

 private:
  std::string m_pictures;
};

model::EntryRef person(int id, const std::string& name) {
  model::EntryRef e = model::BaseEntry::createEntryByType(1);
  e->setIdentifier(static_cast<std::uint16_t>(id));
  e->setName(name);
  return e;
}

// No robot attached (the fixture's would make the engine headless): input comes from the X server.
TEST(ContextMenuOnDisplay, TableAndTreeMenusOpenUnderThePointerAndRunTheirItems) {
  testsupport::Xvfb x;
  ASSERT_TRUE(x.running()) << x.error();
  setenv("DISPLAY", x.display().c_str(), 1);
  testsupport::UseGtkTestEnvironment();
  testsupport::TempFolder pictures("bookvane-context-menu-pictures");
  testsupport::ScopedEnv keep("SUITE_WINDOW_PICTURES", pictures.path);
  PrivateHome home;
  core::Bundle::setMain(core::Bundle::open(BOOKVANE_APP_DIR));
  registerBookvaneClasses();
  std::string error;
  ASSERT_TRUE(display::startGtkHost(&error)) << error;
  struct Stop {
    ~Stop() {
      setOffline(false);
      display::stopGtkHost();
      unsetenv("DISPLAY");
    }
  } stop;
  setOffline(true);
  {
    MainWindowController w("", "");
    ASSERT_TRUE(w.window()) << w.loadError();
    for (const auto& [id, name] : {std::pair{1, "Ann"}, {2, "Bob"}, {3, "Cy"}})
      ASSERT_TRUE(w.addressBookManager().addAddressEntry(person(id, name)));
    ASSERT_TRUE(w.selectCatalogWithMask(7));
    w.showWindow();
    auto names = [&] {
      std::vector<std::string> n;
      for (const model::EntryRef& e : w.addressBookManager().addressEntriesOfType(7))
        n.push_back(e->name().value_or(""));
      std::sort(n.begin(), n.end());
      return n;
    };
    ASSERT_EQ(names(), (std::vector<std::string>{"Ann", "Bob", "Cy"}));
    const std::string title = w.window()->title(), menuTitle = title + " menu";
    const std::string doomed = w.addressEntries[1]->name().value_or("");
    std::vector<std::string> kept = names();
    std::erase(kept, doomed);
    double rx, ry;
    ASSERT_TRUE(w.m_tableView->pointForRow(1, &rx, &ry));
    const int rowX = static_cast<int>(rx), rowY = static_cast<int>(ry);
    // Delete is the menu's second item.
    const int itemX = 40, deleteY = static_cast<int>(ui::kMenuTop + ui::kMenuItemHeight * 1.5);

    // The PC-fax node's tree menu: New (its submenu's first item, PC-Fax Entry, opens the editor), Save.
    int pcRow = -1;
    for (int row = 0; row < w.outlineTreeView->numberOfRows(); ++row)
      if (static_cast<const TreeNode*>(w.outlineTreeView->itemAtRow(row))->nodeMask() == 240) pcRow = row;
    ASSERT_TRUE(w.outlineTreeView->pointForRow(pcRow, &rx, &ry));
    const int nodeX = static_cast<int>(rx), nodeY = static_cast<int>(ry);
    const int firstY = static_cast<int>(ui::kMenuTop + ui::kMenuItemHeight / 2);
    LocalPersonalEditController probe;
    ASSERT_TRUE(probe.window()) << probe.loadError();
    const std::string editorTitle = core::format(probe.window()->title(), {std::string()});
    const ui::Rect cancel = probe.btnCancel->frameInWindow();
    const int cancelX = static_cast<int>(cancel.x + cancel.width / 2),
              cancelY = static_cast<int>(cancel.y + cancel.height / 2);
    const std::string mainPicture = w.window()->name();

    Person p(pictures.path);
    std::atomic<bool> done{false};
    std::thread steps([&] {
      struct Done {
        std::atomic<bool>& d;
        ~Done() { d = true; }
      } last{done};
      const unsigned long main = p.shown(title, mainPicture);
      if (!main) return;
      p.at(main, rowX, rowY, {"click", "3"});
      unsigned long menu = p.shown(menuTitle, "menu");
      if (!menu) return;
      // Keys go to the window under the pointer: the menu's top margin, on no item.
      p.at(menu, itemX, 2, {"key", "Escape"});
      if (!testsupport::waitUntilGone(menuTitle, 10)) return p.fail("Escape left the menu open");
      if (testsupport::waitForWindow("Do you want to delete the selected data?", 1))
        return p.fail("Escape ran a command");
      p.at(main, rowX, rowY, {"click", "3"});
      if (!(menu = p.shown(menuTitle, "menu"))) return;
      p.at(menu, itemX, deleteY, {"click", "1"});
      if (!testsupport::waitUntilGone(menuTitle, 10)) p.fail("the menu stayed after a pick");
      const unsigned long question = testsupport::waitForWindow("Do you want to delete the selected data?");
      if (!question) return p.fail("Delete asked nothing");
      // With no window manager the alert is raised and focused by hand; Return answers OK.
      p.run({"windowraise", std::to_string(question)});
      p.run({"windowfocus", std::to_string(question)});
      p.at(question, 5, 5, {"key", "Return"});
      if (!testsupport::waitUntilGone("Do you want to delete the selected data?", 10))
        p.fail("the question stayed");

      // A right click on the PC-fax node: its menu, New's submenu beside it, PC-Fax Entry in that.
      p.at(main, nodeX, nodeY, {"click", "3"});
      if (!(menu = p.shown(menuTitle, "menu"))) return;
      p.at(menu, itemX, firstY, {"click", "1"});
      unsigned long submenu = 0;
      for (int i = 0; i < 200 && !submenu; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
        unsigned long id = testsupport::waitForWindow(menuTitle, 1);
        if (id && id != menu) submenu = id;  // a window of its own (GTK 4 leaves its place to the manager)
      }
      if (!submenu) return p.fail("New opened no submenu");
      if (!p.shown(menuTitle, "menu")) return;
      p.at(submenu, itemX, firstY, {"click", "1"});
      const unsigned long editor = p.shown(editorTitle, "LocalPersonalAddress");
      if (!editor) return;
      p.at(editor, cancelX, cancelY, {"click", "1"});
      if (!testsupport::waitUntilGone(editorTitle, 10)) p.fail("Cancel left the editor open");
    });
    const bool finished = displaytest::pumpUntil([&] { return done.load(); }, 120);
    steps.join();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(p.failures.empty()) << p.failures.front();
    EXPECT_EQ(names(), kept) << "only the right-clicked row's entry goes";
    EXPECT_EQ(w.outlineTreeView->openedMenu(),
              w.menuForOutlineView->itemWithTitle("For PC Address Book")->submenu());
    EXPECT_EQ(w.outlineTreeView->selectedRow(), pcRow);
    w.window()->close();
  }
}

}  // namespace
