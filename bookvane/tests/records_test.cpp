// What the editors leave in the device's tables: edited through the dialogs as a person would, the
// book's table images change in the edited slots only, and those slots equal the records python3
// lays out from the device formats.
#include <cstdio>

#include "EMailWindowController.h"
#include "EditorsFixture.h"
#include "PersonalEditController.h"
#include "ServerEditController.h"

using namespace bookvane;

namespace {

// python3 builds a record from its fields: "personal ID NAME FAX MAIL", "server TYPE PORT NAME HOST LOGIN
// PASSWORD SHARE PATH", "email SUBJECT BODY"; it prints the record in hex.
const char* kRecords = R"(import sys
a = sys.argv[1:]
def field(text, width, fill):
    b = text.encode('utf-8')[:width]
    return b + bytes([fill]) * (width - len(b)), len(b)
if a[0] == 'personal':
    ident, name, fax, mail = int(a[1]), a[2], a[3], a[4]
    n, nl = field(name, 32, 0xFF); m, ml = field(mail, 64, 0xFF); f, fl = field(fax, 52, 0xFF)
    r = n + m + f + bytes([ident & 0xFF, nl, ml, fl]) + b'\xff' * 8
elif a[0] == 'server':
    kind, port = int(a[1]), int(a[2])
    name, host, login, pw, share, path = a[3:9]
    n, nl = field(name, 32, 0xFF); h, hl = field(host, 64, 0xFF); l, ll = field(login, 97, 0xFF)
    p, pl = field(pw, 32, 0xFF); s, sl = field(share, 32, 0xFF); t, tl = field(path, 96, 0xFF)
    r = bytes([kind, 1 if port < 256 else 2, nl, hl, ll, pl, sl, tl]) + port.to_bytes(4, 'little')
    r += n + h + l + b'\xff' * 3 + p + s + t
elif a[0] == 'email':
    s, _ = field(a[1], 50, 0); b, _ = field(a[2], 200, 0)
    r = s + b'\0\0' + b + b'\0' * 4
print(r.hex())
)";

std::string hexOf(const std::vector<std::uint8_t>& bytes, size_t from, size_t length) {
  std::string out;
  char two[3];
  for (size_t i = from; i < from + length; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out;
}

std::string python(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"python3", "-c", kRecords};
  argv.insert(argv.end(), args.begin(), args.end());
  int status = -1;
  std::string out = testsupport::ProgramStdout(argv, &status);
  EXPECT_EQ(status, 0) << "python3 failed";
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class RecordsTest : public EditorsTest {
 protected:
  // The image of a device table as the save writes it.
  std::vector<std::uint8_t> image(int catalog, size_t size) {
    std::vector<std::uint8_t> b(size, 0xFF);
    EXPECT_TRUE(book.encodeDeviceFmtData(b.data(), static_cast<std::uint32_t>(size), catalog));
    return b;
  }
  // Whether two images differ, and only inside bytes from..to (inclusive).
  static ::testing::AssertionResult differsOnlyIn(const std::vector<std::uint8_t>& a,
                                                  const std::vector<std::uint8_t>& b, size_t from,
                                                  size_t to) {
    bool any = false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] == b[i]) continue;
      if (i < from || i > to) return ::testing::AssertionFailure() << "byte " << i << " changed";
      any = true;
    }
    return any ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "nothing changed";
  }
};

TEST_F(RecordsTest, EditsChangeOnlyTheirSlotsAndEqualTheDeviceLayout) {
  personal(1, "Ann", "0111");
  auto bob = personal(2, "Bob", "0222", "bob@example.com");
  personal(3, "Cid", "", "cid@example.com");
  auto faxGroup = group(model::kCatalogFaxGroup, 1, "Sales", {1});
  group(model::kCatalogEmailGroup, 7, "News", {2, 3});
  server(1, "Old", 1, "ftp.example.com", "", 21);
  const auto personalBefore = image(model::kCatalogPersonal, 99 * 160);
  const auto groupsBefore = image(model::kCatalogDeviceGroups, 16 * 48);
  const auto serversBefore = image(model::kCatalogServer, 32 * 368);

  // Bob: a new name and fax number, and the fax group dragged to his chosen groups.
  PersonalEditController editor;
  robot.type("nameTextField", "Bob Smith").type("phoneNumberTextField", "0123-456#");
  robot.click("btnAddorDelete");
  robot.dragRows("tableViewForSelectableList", {0}, "tableViewForSeletedList").click("btnOK");
  robot.click("btnOK");
  ASSERT_TRUE(editor.edit(bob, book, &undo));

  // A new SMB server.
  ServerEditController serverEditor;
  robot.type("nameTextField", "NAS")
      .type("addressTextField", "192.168.0.9")
      .type("shareNameTextField", "scans");
  robot.type("userNameTextField", "scanner")
      .type("passwordTextField", "pw12")
      .type("pswConfirmTextField", "pw12");
  robot.click("btnOK");
  ASSERT_TRUE(serverEditor.edit(nullptr, model::kCatalogServer, book, &undo));
  ASSERT_TRUE(book.addAddressEntry(serverEditor.newRecord()));

  // A new e-mail subject.
  EMailWindowController mail;
  robot.type("subjectTextField", "Scan from the \u00e9tage").click("btnOK");
  ASSERT_TRUE(mail.editWithAdressBookManager(book, &undo));

  const auto personalAfter = image(model::kCatalogPersonal, 99 * 160);
  EXPECT_TRUE(differsOnlyIn(personalBefore, personalAfter, 160, 319)) << "Bob's slot (1) alone";
  EXPECT_EQ(hexOf(personalAfter, 160, 160),
            python({"personal", "2", "Bob Smith", "0123-456#", "bob@example.com"}));

  const auto groupsAfter = image(model::kCatalogDeviceGroups, 16 * 48);
  EXPECT_TRUE(differsOnlyIn(groupsBefore, groupsAfter, 34, 47)) << "the fax group's bitmap alone";
  EXPECT_EQ(groupsAfter[34], 0x3F) << "members 1 and 2: the two top bits clear";
  EXPECT_EQ(faxGroup->members(), (std::vector<std::uint16_t>{1, 2}));

  const auto serversAfter = image(model::kCatalogServer, 32 * 368);
  EXPECT_TRUE(differsOnlyIn(serversBefore, serversAfter, 368, 735)) << "the new server's slot (1) alone";
  const std::string slot = hexOf(serversAfter, 368, 368);
  EXPECT_EQ(slot, python({"server", "2", "139", "NAS", "192.168.0.9", "scanner", "pw12", "scans", ""}));
  EXPECT_EQ(slot.substr(2, 2), "01") << "port width 1";
  EXPECT_EQ(slot.substr(16, 8), "8b000000");

  std::vector<std::uint8_t> block(256, 0xFF);
  ASSERT_TRUE(book.encodeDeviceFmtData(block.data(), 256, model::kCatalogEmail));
  EXPECT_EQ(hexOf(block, 0, 256), python({"email", "Scan from the \u00e9tage", ""}));
}

}  // namespace
