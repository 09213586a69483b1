// The e-mail settings dialog, and the editors as the main window opens them through its factory.
#include "EMailWindowController.h"
#include "EditorFactory.h"
#include "EditorsFixture.h"
#include "MainWindowController.h"
#include "Offline.h"

using namespace bookvane;

namespace {

using EmailSettingsTest = EditorsTest;

// An unchanged OK writes nothing; a changed body is one undo step and marks the settings modified;
// Cancel after typing leaves them as they were.
TEST_F(EmailSettingsTest, OnlyChangedTextsAreWrittenAndMarkTheSettingsModified) {
  auto mail = std::make_unique<model::EMail>();
  mail->setSubject(std::string());
  mail->setContent(std::string("Hello"));
  book.setEmail(std::move(mail));
  EMailWindowController unchanged;
  robot.then("labels", [&] {
    EXPECT_EQ(unchanged.window()->title(), "E-Mail Message Settings");
    EXPECT_EQ(unchanged.textSubjectLine->stringValue(), "Subject Line :");
    EXPECT_EQ(unchanged.contentTextField->stringValue(), "Hello");
  });
  robot.click("btnOK");
  EXPECT_TRUE(unchanged.editWithAdressBookManager(book, &undo));
  endPass();
  EXPECT_EQ(undo.undoCount(), 0u);
  EXPECT_FALSE(book.email()->isDirty());

  EMailWindowController cancelled;
  robot.type("contentTextField", "Bye").click("btnCancel");
  EXPECT_FALSE(cancelled.editWithAdressBookManager(book, &undo));
  EXPECT_EQ(book.getEmailContent(), "Hello");

  EMailWindowController body;
  robot.type("contentTextField", "Scanned for you").click("btnOK");
  EXPECT_TRUE(body.editWithAdressBookManager(book, &undo));
  endPass();
  EXPECT_EQ(book.getEmailContent(), "Scanned for you");
  EXPECT_EQ(book.email()->subject(), std::string());
  EXPECT_TRUE(book.email()->isDirty());
  EXPECT_EQ(undo.undoCount(), 1u);
  ASSERT_TRUE(undo.undo());
  EXPECT_EQ(book.getEmailContent(), "Hello");
}

// Without settings a typed subject creates them; a 51st byte cannot be typed.
TEST_F(EmailSettingsTest, ATypedSubjectCreatesMissingSettingsWithinFiftyBytes) {
  ASSERT_EQ(book.email(), nullptr);
  EMailWindowController nothing;
  robot.click("btnOK");
  EXPECT_TRUE(nothing.editWithAdressBookManager(book, &undo));
  EXPECT_EQ(book.email(), nullptr) << "an untouched empty dialog writes nothing";

  EMailWindowController subject;
  robot.type("subjectTextField", std::string(49, 's') + "\u00e9")
      .type("subjectTextField", "t")
      .click("btnOK");
  EXPECT_TRUE(subject.editWithAdressBookManager(book, &undo));
  ASSERT_NE(book.email(), nullptr);
  EXPECT_EQ(book.getEmailSubject(), std::string(49, 's') + "t") << "the two-byte character did not fit";
  EXPECT_TRUE(book.email()->isDirty());
}

// The main window's window with no device flows: its book is filled by the test.
class QuietMainWindow : public MainWindowController {
 public:
  using MainWindowController::MainWindowController;
  void reloadAddressBookFromDevice() override {}
};

class FactoryTest : public EditorsTest {
 protected:
  void SetUp() override {
    EditorsTest::SetUp();
    setOffline(false);
  }
  PrivateHome home;
};

// Edit and New open the real editors: an edit that takes over another entry's ID deletes the opened
// entry; a new entry is added by the window; the e-mail command opens its dialog.
TEST_F(FactoryTest, TheMainWindowOpensTheRealEditors) {
  EXPECT_TRUE(makeBookvaneEditor("PersonalAddress"));
  EXPECT_TRUE(makeBookvaneEditor("Group"));
  EXPECT_TRUE(makeBookvaneEditor("ServerAddress"));
  EXPECT_FALSE(makeBookvaneEditor("LocalGroup"));
  QuietMainWindow w("socket://127.0.0.1", "Q1");
  ASSERT_TRUE(w.window()) << w.loadError();
  w.showWindow();
  model::AddressBookManager& b = w.addressBookManager();
  auto make = [&](int id, const char* name) {
    auto e = std::make_shared<model::PersonalEntry>();
    e->setIdentifier(static_cast<std::uint16_t>(id));
    e->setName(std::string(name));
    e->setFaxNumber("1");
    EXPECT_TRUE(b.addAddressEntry(e));
    return e;
  };
  auto ann = make(1, "Ann"), bob = make(2, "Bob");
  ASSERT_TRUE(w.selectCatalogWithMask(7));
  ASSERT_EQ(w.addressEntries.size(), 2u);
  const int annRow = w.addressEntries[0] == ann ? 0 : 1;
  robot.select("tableView", annRow).then("edit", [&] { w.editRecord(); });
  robot.click("checkBtnSpecify").type("idTextField", "").shortcut("a").type("idTextField", "2");
  robot.click("btnOK").answer(1);
  robot.drain();
  EXPECT_EQ(b.personalEntries().size(), 1u);
  EXPECT_EQ(b.findAddressEntryByIdentifier(2, model::kCatalogPersonal), bob);
  EXPECT_EQ(bob->name(), "Ann");
  EXPECT_EQ(b.findAddressEntryByIdentifier(1, model::kCatalogPersonal), nullptr) << "the opened entry went";

  robot.then("new", [&] { w.newRecordByTag(0); });
  robot.type("nameTextField", "Cid").type("phoneNumberTextField", "3").click("btnOK");
  robot.drain();
  EXPECT_EQ(b.personalEntries().size(), 2u);
  EXPECT_EQ(b.findAddressEntryByIdentifier(1, model::kCatalogPersonal)->name(), "Cid");

  robot.then("e-mail", [&] { EXPECT_TRUE(w.tryToPerform("emailMessageSetting:", nullptr)); });
  robot.type("subjectTextField", "Scan").click("btnOK");
  robot.drain();
  EXPECT_EQ(b.getEmailSubject(), "Scan");
  w.close();
}

}  // namespace
