// Bookvane's editors opened by their controllers on a sample book, painted while the robot holds them open.
#include "BookvaneEditors.h"

#include <functional>
#include <memory>

#include "Formatters.h"
#include "GroupEditController.h"
#include "LocalGroupEditController.h"
#include "LocalPersonalEditController.h"
#include "MemberRelationshipEditController.h"
#include "PersonalEditController.h"
#include "core/bundle.h"
#include "core/undo.h"
#include "model/AddressBookManager.h"
#include "model/GroupEntry.h"
#include "model/LocalPersonalEntry.h"
#include "model/PersonalEntry.h"
#include "render/Render.h"
#include "ui/Robot.h"

namespace {

// Opens six editor and chooser windows in turn on a sample address book held in memory and paints
// each at two scales. For each window, shoot first gives the robot a paint step and a click, and
// the controller call after it opens the dialog those steps act on. The bundle, the class
// registration and the book are set up before the first controller is made. A failed picture does
// not stop the run: later paints are skipped, but the dialogs are still opened and dismissed.
model::EntryRef entry(int catalog, int id, const std::string& name, const std::string& fax = {},
                      const std::string& mail = {}, const std::vector<int>& members = {}) {
  model::EntryRef e = model::BaseEntry::createEntryByType(catalog);
  e->setIdentifier(static_cast<std::uint16_t>(id));
  e->setName(name);
  // The class made for the catalog number decides which arguments are used; where a cast fails,
  // the matching values are dropped without an error.
  if (auto p = std::dynamic_pointer_cast<model::PersonalEntry>(e)) {
    p->setFaxNumber(fax);
    p->setEmailAddress(mail);
  }
  if (auto p = std::dynamic_pointer_cast<model::LocalPersonalEntry>(e)) p->setFaxNumber(fax);
  if (auto g = std::dynamic_pointer_cast<model::GroupEntry>(e))
    for (int m : members) g->addGroupMember(static_cast<std::uint16_t>(m));
  return e;
}

}  // namespace

bool shootBookvaneEditors(const std::string& out, int* count, std::string* why) {
  auto bundle = core::Bundle::open(BOOKVANE_APP_DIR);
  if (!bundle) return *why = std::string("no bundle at ") + BOOKVANE_APP_DIR, false;
  core::Bundle::setMain(bundle);
  bookvane::registerBookvaneClasses();
  model::AddressBookManager book;
  core::UndoManager undo;
  // Hands the entry back so that the ones edited below can be kept by name.
  auto add = [&](model::EntryRef e) {
    book.addAddressEntry(e);
    return e;
  };
  // Identifiers repeat between catalogs: 1 is Dora Dunn, Sales, Ann Archer and Friends, so an
  // entry is known only by catalog and number together.
  auto dora = add(entry(1, 1, "Dora Dunn", "0401112222", "dora@example.com"));
  add(entry(1, 2, "Eli Eck", "0402223333"));
  add(entry(1, 3, "Fay Fox", "0403334444", "fay@example.com"));
  add(entry(2, 1, "Sales", {}, {}, {1, 2}));
  add(entry(2, 2, "Support", {}, {}, {3}));
  auto team = add(entry(4, 7, "Team mail", {}, {}, {1, 3}));
  auto ann = add(entry(32, 1, "Ann Archer", "0301234567"));
  add(entry(32, 2, "Ben Bell", "0302345678"));
  auto friends = add(entry(64, 1, "Friends", {}, {}, {1, 2}));

  ui::Robot robot;  // holds each dialog open for its picture, then cancels it; never on a display
  bool ok = true;
  // Paints the window that is up, then presses its Cancel button.
  auto shoot = [&](const std::string& name, const std::string& cancel) {
    // name is copied because the step can run after shoot has returned. The other captures are
    // references to things that live until the function ends.
    robot.then("shoot " + name, [&, name] {
      for (double scale : {1.0, 2.0}) {
        const std::string path =
            out + "/Bookvane-" + name + "-controller" + (scale == 2 ? "@2x.png" : ".png");
        // Once ok is false nothing more is painted, so why keeps the first failure's message and
        // *count covers only files that were written.
        if (ok && !render::renderWindowToPng(robot.current(), scale, path, why)) ok = false;
        if (ok) ++*count;
      }
    });
    // Queued whether or not the painting works, since the dialog would otherwise stay open.
    robot.click(cancel);
  };
  {
    bookvane::PersonalEditController editor;
    shoot("PersonalAddress", "btnCancel");
    editor.edit(dora, model::kCatalogPersonal, book, &undo);
  }
  {
    bookvane::GroupEditController editor;
    shoot("Group", "btnCancel");
    editor.edit(team, model::kCatalogEmailGroup, book, &undo);
  }
  {
    bookvane::LocalPersonalEditController editor;
    shoot("LocalPersonalAddress", "btnCancel");
    editor.edit(ann, model::kCatalogLocalPersonal, book, &undo);
  }
  {
    bookvane::LocalGroupEditController editor;
    shoot("LocalGroup", "btnCancel");
    editor.edit(friends, model::kCatalogLocalGroup, book, &undo);
  }
  {
    bookvane::MemberRelationshipEditController chooser("Membership");
    shoot("Membership", "btnClose");
    std::vector<model::EntryRef> groups;
    for (const auto& g : book.getOwnerGroupsOfPersonalEntry(*dora)) groups.push_back(g);
    chooser.editMemberRelationshipWithSelectedArray(groups, 6, "Personal Address - 001 : Dora Dunn", book);
  }
  {
    bookvane::MemberRelationshipEditController chooser("Member");
    shoot("Member", "btnClose");
    // Gil Gray joins the book only here, so he is absent from it while the earlier windows are
    // painted.
    chooser.editMemberRelationshipWithSelectedArray({dora, add(entry(1, 4, "Gil Gray", "0404445555"))}, 257,
                                                    "Group Dial - 001 : Sales", book);
  }
  // ok is read after this, in case a remaining step changes it.
  robot.drain();
  return ok;
}
