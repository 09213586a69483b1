// The server editor: the port rule, the server type and default port, host, login and password
// checks, the change flags and the masked password.
#include "EditorsFixture.h"
#include "ServerEditController.h"

using namespace bookvane;

namespace {

class ServerEditorTest : public EditorsTest {
 protected:
  // Typing an empty text only puts the focus in the field. The select-all shortcut then acts on
  // that field, and the new text replaces the old instead of being added to it.
  void retype(const std::string& outlet, const std::string& text) {
    robot.type(outlet, "").shortcut("a").type(outlet, text);
  }
  // The robot's steps must be queued before this call, because the dialog runs inside edit and has
  // closed when it returns.
  bool edit(ServerEditController& c, const model::EntryRef& e) {
    bool r = c.edit(e, model::kCatalogServer, book, &undo);
    endPass();
    return r;
  }
  // A new entry's fields as a person fills them.
  void fillNew(const std::string& name, const std::string& host, const std::string& share) {
    // An empty argument leaves its field untouched, which is how the tests make a required value
    // missing.
    if (!name.empty()) robot.type("nameTextField", name);
    if (!host.empty()) robot.type("addressTextField", host);
    if (!share.empty()) robot.type("shareNameTextField", share);
  }
};

// Ports against the rule for both types, through the dialog: a refusal names the type's range.
TEST_F(ServerEditorTest, PortsFollowTheRuleOfTheServerType) {
  // The ports lie on the edges of the rule: 21 is for FTP alone, 139 for SMB alone, and 5000 to
  // 65535 for both, so 4999 and 65536 fail for either type.
  struct Case {
    int port;
    bool smb, smbPasses, ftpPasses;
  } cases[] = {{21, true, false, true},  {139, true, true, false},  {4999, true, false, false},
               {5000, true, true, true}, {65535, true, true, true}, {65536, true, false, false}};
  for (const Case& c : cases) {
    for (bool smb : {true, false}) {
      // Clears the alerts of the case before, so the count of one further down belongs to this
      // case alone.
      ui::engine().reset();
      model::AddressBookManager fresh;
      ServerEditController editor;
      robot.type("nameTextField", "NAS").type("addressTextField", "nas");
      // A new entry starts as SMB, so only FTP has to be chosen. SMB also needs a share name,
      // without which the required-value check would refuse before the port is looked at.
      if (smb)
        robot.type("shareNameTextField", "scans");
      else
        robot.choose("serverTypeMatrix", "Server (FTP)");
      // The default port is on at first and keeps the port field disabled, so it has to be
      // switched off before a port can be typed.
      robot.click("useDefultPortCheckButton");
      retype("portNumberTextField", std::to_string(c.port));
      const bool passes = smb ? c.smbPasses : c.ftpPasses;
      robot.click("btnOK");
      // A refusal leaves the dialog open. The alert's button has to be answered first, and Cancel
      // then ends the edit with NO.
      if (!passes) robot.answer(1).click("btnCancel");
      EXPECT_EQ(editor.edit(nullptr, model::kCatalogServer, fresh, &undo), passes) << c.port << " " << smb;
      // The static rule is asked as well, so the dialog and isPortAllowed cannot drift apart.
      EXPECT_EQ(ServerEditController::isPortAllowed(c.port, smb), passes);
      if (passes) {
        auto s = std::dynamic_pointer_cast<model::ServerEntry>(editor.newRecord());
        ASSERT_TRUE(s);
        EXPECT_EQ(s->portNumber(), c.port);
        // In the stored entry 2 is SMB and 1 is FTP.
        EXPECT_EQ(s->typeOfServer(), smb ? 2 : 1);
        continue;
      }
      ASSERT_EQ(ui::engine().shownAlerts().size(), 1u);
      EXPECT_EQ(lastAlert().content.message, "The value of Port Number is illegal.");
      EXPECT_EQ(
          lastAlert().content.informative,
          smb ? "Please specify Port Number within the range from 139 or 5000 to 65535 when you specify "
                "Computer for Server Type."
              : "Please specify Port Number within the range from 21 or 5000 to 65535 when you specify "
                "Server for Server Type.");
    }
  }
}

// SMB to FTP with the default port on gives 21 and an empty, disabled share; back gives 139 but no
// share; a change and its revert answer NO.
TEST_F(ServerEditorTest, ServerTypeSwitchesTheDefaultPortAndTheShareName) {
  auto s = server(3, "NAS", 2, "nas", "scans", 139, "secret");
  ServerEditController editor;
  robot.then("opened", [&] {
    EXPECT_EQ(editor.window()->title(), "Server Address - 003 : NAS");
    // The six characters of the stored password show as four stars, so the field gives away
    // neither the text nor its length.
    EXPECT_EQ(editor.passwordTextField->stringValue(), "****");
    EXPECT_EQ(editor.pswConfirmTextField->stringValue(), "****");
    // The stored port 139 is the default for SMB, so the box opens checked and the port field is
    // disabled.
    EXPECT_EQ(editor.useDefultPortCheckButton->state(), 1);
    EXPECT_FALSE(editor.portNumberTextField->isEnabled());
  });
  robot.choose("serverTypeMatrix", "Server (FTP)").then("ftp", [&] {
    EXPECT_EQ(editor.portNumberTextField->stringValue(), "21");
    EXPECT_EQ(editor.shareNameTextField->stringValue(), "");
    EXPECT_FALSE(editor.shareNameTextField->isEnabled());
  });
  robot.choose("serverTypeMatrix", "Computer (SMB)").then("smb", [&] {
    EXPECT_EQ(editor.portNumberTextField->stringValue(), "139");
    // Choosing FTP emptied the share, and going back only enables the field again. The old name
    // does not return by itself.
    EXPECT_EQ(editor.shareNameTextField->stringValue(), "");
    EXPECT_TRUE(editor.shareNameTextField->isEnabled());
  });
  robot.type("nameTextField", "X");
  retype("nameTextField", "NAS");
  robot.click("btnOK");
  EXPECT_FALSE(edit(editor, s)) << "every change was reverted";
  // The answer NO writes nothing, so the entry still has its share although the field in the
  // dialog was emptied on the way.
  EXPECT_EQ(s->shareName(), "scans");
  EXPECT_EQ(undo.undoCount(), 0u);
}

// Required values in order, the host's characters, and Return in a field as OK.
TEST_F(ServerEditorTest, RequiredValuesAndHostsAreChecked) {
  // The message keeps one line for each label. With the name given and the host missing, the
  // name's line stays blank, which is why the second case has three line breaks before the host's
  // label.
  struct Case {
    std::string name, host, share, message;
  } cases[] = {
      {"", "", "",
       "Fill in\n\nName (Displayed on Printer)\nHost Address (IP Address or DNS Name)\nName of Shared "
       "Directory"},
      {"NAS", "", "scans", "Fill in\n\n\nHost Address (IP Address or DNS Name)"},
      {"NAS", "a_b", "scans", "Invalid characters in Host Address (IP Address or DNS Name)."},
      {"NAS", "a b", "scans", "Invalid characters in Host Address (IP Address or DNS Name)."},
  };
  for (const Case& c : cases) {
    ui::engine().reset();
    ServerEditController editor;
    fillNew(c.name, c.host, c.share);
    // After the alert the focus is on the first field at fault: the name in the first case, and
    // the host in the others, whether it is missing or has a character that is refused.
    robot.click("btnOK").answer(1).then("selected", [&] {
      EXPECT_EQ(editor.window()->firstResponder()->identifier(),
                c.name.empty() ? "nameTextField" : "addressTextField");
    });
    robot.click("btnCancel");
    EXPECT_FALSE(edit(editor, nullptr));
    ASSERT_EQ(ui::engine().shownAlerts().size(), 1u);
    EXPECT_EQ(lastAlert().content.message, c.message);
  }
  // Numbers the names S1 to S3, so no entry repeats one already added to the book.
  int id = 0;
  // An IPv4 address, an IPv6 address with its colons, and a DNS name with a hyphen and a dot all
  // have to pass the character check.
  for (const char* host : {"192.168.0.1", "fe80::1", "nas-1.local"}) {
    ui::engine().reset();
    ServerEditController editor;
    fillNew("S" + std::to_string(++id), host, "scans");
    robot.press(ui::Key::Return);
    EXPECT_TRUE(edit(editor, nullptr)) << host;
    EXPECT_TRUE(ui::engine().shownAlerts().empty()) << host;
    ASSERT_TRUE(book.addAddressEntry(editor.newRecord()));
  }
}

// A 97-byte login passes and a 98th byte cannot be typed; an accented login is refused, an accented
// password only when it was entered.
TEST_F(ServerEditorTest, LoginAndPasswordCharacters) {
  // The login takes 97 bytes in the device's server record, and each 'u' is one byte, so this text
  // fills it exactly.
  const std::string login(97, 'u');
  ServerEditController editor;
  fillNew("NAS", "nas", "scans");
  // The added "x" would be byte 98. The field drops it and keeps the rest, so the stored login
  // equals the 97 characters and OK raises no refusal.
  robot.type("userNameTextField", login + "x")
      .type("passwordTextField", "pw")
      .type("pswConfirmTextField", "pw");
  robot.click("btnOK");
  EXPECT_TRUE(edit(editor, nullptr));
  auto made = std::dynamic_pointer_cast<model::ServerEntry>(editor.newRecord());
  ASSERT_TRUE(made);
  EXPECT_EQ(made->userName(), login);
  EXPECT_EQ(made->password(), "pw");

  struct Case {
    std::string login, password, message;
  } cases[] = {{"j\u00f6rg", "", "Invalid characters in Login Name."},
               {"", "p\u00e4ss", "Invalid characters in Login Password."}};
  for (const Case& c : cases) {
    ui::engine().reset();
    ServerEditController refused;
    fillNew("NAS2", "nas2", "scans");
    if (!c.login.empty()) robot.type("userNameTextField", c.login);
    // Both fields get the same text, so the refusal can come only from the characters and not from
    // a mismatch.
    if (!c.password.empty())
      robot.type("passwordTextField", c.password).type("pswConfirmTextField", c.password);
    robot.click("btnOK").answer(1).click("btnCancel");
    EXPECT_FALSE(edit(refused, nullptr));
    EXPECT_EQ(lastAlert().content.message, c.message);
  }
  // A stored accented password, left alone in an edit, passes and stays.
  auto s = server(5, "Old", 2, "old", "scans", 139, "p\u00e4ss");
  ServerEditController kept;
  // Only the name is typed. The password field still holds its mask, so the stored password is
  // neither checked for its characters nor replaced.
  robot.type("nameTextField", "New").click("btnOK");
  EXPECT_TRUE(edit(kept, s));
  EXPECT_EQ(s->name(), "New");
  EXPECT_EQ(s->password(), "p\u00e4ss");
}

// Only an entered password is checked against its confirmation and written; the mask never is.
TEST_F(ServerEditorTest, OnlyAnEnteredPasswordIsConfirmedAndWritten) {
  auto s = server(4, "NAS", 2, "nas", "scans", 139, "secret");
  ServerEditController mismatch;
  retype("passwordTextField", "new1");
  retype("pswConfirmTextField", "new2");
  // The refusal keeps what was typed. Only the confirmation is entered again below, and the "new1"
  // already in the password field then matches it.
  robot.click("btnOK").answer(1).then("refused", [&] {
    EXPECT_EQ(lastAlert().content.message, "Invalid Login Password.");
    EXPECT_EQ(lastAlert().content.informative, "Please re-enter.");
  });
  retype("pswConfirmTextField", "new1");
  robot.click("btnOK");
  EXPECT_TRUE(edit(mismatch, s));
  EXPECT_EQ(s->password(), "new1");

  // Here the password field keeps its mask while the confirmation reads "other". Since no password
  // was entered, the two are not compared and the stored "new1" stays, yet the edit still answers
  // YES.
  ServerEditController confirmationOnly;
  retype("pswConfirmTextField", "other");
  robot.click("btnOK");
  EXPECT_TRUE(edit(confirmationOnly, s)) << "the confirmation's flag counts as a change";
  EXPECT_EQ(s->password(), "new1");

  auto none = server(6, "Bare", 1, "ftp", "", 21);
  ServerEditController nameOnly;
  // The entry has no password, and changing just the name must leave it that way: writing back
  // what the password field shows could turn an empty password into four stars.
  retype("nameTextField", "Bare2");
  robot.click("btnOK");
  EXPECT_TRUE(edit(nameOnly, none));
  EXPECT_EQ(none->password(), "") << "never the mask";
  EXPECT_EQ(none->name(), "Bare2");
}

}  // namespace
