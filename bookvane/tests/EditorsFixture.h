// A fixture for the editing dialogs: a book manager with entries made to order, an undo manager, the robot.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "BookvaneFixture.h"
#include "core/undo.h"
#include "model/AddressBookManager.h"
#include "model/GroupEntry.h"
#include "model/LocalPersonalEntry.h"
#include "model/PersonalEntry.h"
#include "model/ServerEntry.h"

// Builds the entries an editing-dialog test works on and puts them in one book. Each maker fills
// in an entry first, then hands the shared pointer to the book and returns it, so the test keeps a
// handle on what it added. A refused add fails the test without stopping it, names the ID and
// still returns the entry. The makers bypass the undo manager, so seeding a book adds no step
// through it.
class EditorsTest : public BookvaneTest {
 protected:
  std::shared_ptr<model::PersonalEntry> personal(int id, const std::string& name, const std::string& fax,
                                                 const std::string& mail = {}) {
    auto e = std::make_shared<model::PersonalEntry>();
    // IDs are narrowed to 16 bits, so 65537 would be stored as 1, while a failure message prints
    // the int as given.
    e->setIdentifier(static_cast<std::uint16_t>(id));
    e->setName(name);
    e->setFaxNumber(fax);
    e->setEmailAddress(mail);
    EXPECT_TRUE(book.addAddressEntry(e)) << id;
    return e;
  }
  // A fax (catalog 2) or e-mail (catalog 4) group under its stored ID.
  std::shared_ptr<model::GroupEntry> group(int catalog, int id, const std::string& name,
                                           const std::vector<int>& members = {}) {
    auto g = std::make_shared<model::GroupEntry>();
    // Every catalog other than the fax group's gives an e-mail group, so a mistyped number is not
    // reported.
    catalog == model::kCatalogFaxGroup ? g->setAsFaxGroup() : g->setAsEmailGroup();
    g->setIdentifier(static_cast<std::uint16_t>(id));
    g->setName(name);
    // Members are bare IDs; whether a person has that ID is not checked here.
    for (int m : members) g->addGroupMember(static_cast<std::uint16_t>(m));
    EXPECT_TRUE(book.addAddressEntry(g)) << id;
    return g;
  }
  std::shared_ptr<model::ServerEntry> server(int id, const std::string& name, int type,
                                             const std::string& host, const std::string& share, int port,
                                             const std::string& password = {}) {
    auto s = std::make_shared<model::ServerEntry>();
    s->setIdentifier(static_cast<std::uint16_t>(id));
    s->setName(name);
    s->setTypeOfServer(static_cast<std::uint8_t>(type));
    s->setAddress(host);
    s->setShareName(share);
    // The port keeps 16 bits and the type above it 8: port 65536 would become 0.
    s->setPortNumber(static_cast<std::uint16_t>(port));
    s->setPassword(password);
    EXPECT_TRUE(book.addAddressEntry(s)) << id;
    return s;
  }
  std::shared_ptr<model::LocalPersonalEntry> local(int id, const std::string& name, const std::string& fax) {
    auto e = std::make_shared<model::LocalPersonalEntry>();
    e->setIdentifier(static_cast<std::uint16_t>(id));
    e->setName(name);
    e->setFaxNumber(fax);
    EXPECT_TRUE(book.addAddressEntry(e)) << id;
    return e;
  }
  std::shared_ptr<model::GroupEntry> localGroup(int id, const std::string& name,
                                                const std::vector<int>& members = {}) {
    auto g = std::make_shared<model::GroupEntry>();
    g->setAsPCFaxGroup();
    g->setIdentifier(static_cast<std::uint16_t>(id));
    g->setName(name);
    for (int m : members) g->addGroupMember(static_cast<std::uint16_t>(m));
    EXPECT_TRUE(book.addAddressEntry(g)) << id;
    return g;
  }
  // The messages of the alerts shown so far, in order.
  static std::vector<std::string> alertMessages() {
    std::vector<std::string> out;
    for (const ui::ShownAlert& a : ui::engine().shownAlerts()) out.push_back(a.content.message);
    return out;
  }
  // Call it only after an alert was shown, as back() on an empty list is undefined.
  static const ui::ShownAlert& lastAlert() { return ui::engine().shownAlerts().back(); }
  // Ends the pass the way the window's event loop does, so that its changes form one undo step.
  void endPass() { undo.endEventGroup(); }

  // Members are destroyed in reverse order, so the undo manager and the steps it still holds go
  // before the book.
  model::AddressBookManager book;
  core::UndoManager undo;
};
