// Bookvane's real main window, offline with a sample book, for the window shots.
#include "BookvaneMain.h"

#include <cstdlib>
#include <filesystem>

#include "Formatters.h"
#include "MainWindowController.h"
#include "Offline.h"
#include "core/bundle.h"
#include "core/defaults.h"
#include "model/GroupEntry.h"
#include "model/LocalPersonalEntry.h"
#include "model/PersonalEntry.h"
#include "render/Render.h"

namespace {

// Fills the main window's address book with sample entries and paints the window at scales 1 and 2
// into two PNG files. A PrivateHome is made before the window and outlives it, so defaults and
// documents are looked up in a temporary folder and not in the user's own. The early returns run
// its destructor too, which removes the folder.
model::EntryRef entry(int catalog, int id, const std::string& name) {
  model::EntryRef e = model::BaseEntry::createEntryByType(catalog);
  e->setIdentifier(static_cast<std::uint16_t>(id));
  e->setName(name);
  return e;
}

// A home of its own for the window's defaults and Documents, removed at the end.
struct PrivateHome {
  std::string path, old;
  // Tells a HOME that was unset from one that was set but empty, as old is empty in both cases.
  bool hadOld = false;
  PrivateHome() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char dir[] = "/tmp/shots-home-XXXXXX";
    if (const char* h = std::getenv("HOME")) old = h, hadOld = true;
    if (mkdtemp(dir)) path = dir;
    setenv("HOME", path.c_str(), 1);
    // If set, this variable would take precedence over HOME as the place for configuration files.
    unsetenv("XDG_CONFIG_HOME");
    core::UserDefaults::reset();
  }
  ~PrivateHome() {
    core::UserDefaults::reset();
    if (hadOld) setenv("HOME", old.c_str(), 1);
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

bool shootBookvaneMain(const std::string& out, std::string* why) {
  PrivateHome home;
  if (home.path.empty()) return *why = "no private home for Bookvane's main window", false;
  auto bundle = core::Bundle::open(BOOKVANE_APP_DIR);
  if (!bundle) return *why = std::string("no bundle at ") + BOOKVANE_APP_DIR, false;
  core::Bundle::setMain(bundle);
  bookvane::registerBookvaneClasses();
  bookvane::setOffline(false);
  bool ok = false;
  {
    bookvane::MainWindowController w("socket://127.0.0.5", "Kestrel_Book");
    if (!w.window()) return *why = "Bookvane's main window: " + w.loadError(), false;
    // Relies on catalog 32 producing a LocalPersonalEntry; for another class pc would be null and
    // the next line would fail. The casts for catalog 1 below rest on the same pairing.
    auto pc = std::dynamic_pointer_cast<model::LocalPersonalEntry>(entry(32, 1, "Ann Archer"));
    pc->setFaxNumber("0301234567");
    auto dora = std::dynamic_pointer_cast<model::PersonalEntry>(entry(1, 1, "Dora Dunn"));
    dora->setFaxNumber("0401112222");
    auto fay = std::dynamic_pointer_cast<model::PersonalEntry>(entry(1, 21, "Fay Fox"));
    fay->setEmailAddress("fay@example.com");
    // The explicit EntryRef conversions give the list a single element type, which the loop needs
    // to deduce it.
    for (const model::EntryRef& e :
         {model::EntryRef(dora), model::EntryRef(fay), entry(2, 1, "Sales"), entry(4, 7, "Team mail"),
          entry(8, 1, "ftp"), model::EntryRef(pc), entry(64, 1, "Friends")})
      w.addressBookManager().addAddressEntry(e);
    // One entry added since the last save: its row is yellow.
    w.addressBookManager().addEntry(entry(1, 2, "Eli Eck"), w.windowWillReturnUndoManager(), true);
    w.outlineViewSelectionDidChange();
    // The second picture is tried only after the first succeeds, so why describes the one that
    // failed.
    ok = render::renderWindowToPng(*w.window(), 1, out + "/Bookvane-MainWindow-controller.png", why) &&
         render::renderWindowToPng(*w.window(), 2, out + "/Bookvane-MainWindow-controller@2x.png", why);
    w.window()->close();
  }
  bookvane::setOffline(false);
  return ok;
}
