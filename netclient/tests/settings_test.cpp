// The SNMP settings file: what it may hold, who may read it, and the messages that say why it is refused.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "netclient/SnmpSettings.h"
#include "testsupport/TestSupport.h"

using namespace netclient;

namespace {

// A settings file of the user's own, mode 0600 unless asked otherwise.
std::string settingsFile(const testsupport::TempFolder& folder, const std::string& text, mode_t mode = 0600) {
  std::string path = folder.file("snmp.conf");
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  chmod(path.c_str(), mode);
  return path;
}

void expectRefused(const UsmSettingsRead& read, const std::string& path, const std::string& naming) {
  EXPECT_FALSE(read.ok()) << naming;
  EXPECT_NE(read.error.find(path), std::string::npos) << read.error;
  EXPECT_NE(read.error.find(naming), std::string::npos) << read.error;
  // Nothing of a refused file is used, and no version 3 message goes out without its pass phrases.
  EXPECT_TRUE(read.settings.user.empty() && read.settings.authPassphrase.empty() &&
              read.settings.privPassphrase.empty())
      << naming;
}

}  // namespace

TEST(SnmpSettings, ReadsItsSectionOverTheDefaults) {
  testsupport::TempFolder folder("snmp-settings");
  UsmSettingsRead missing = readUsmSettings(folder.file("absent.conf"), "tonerwatch", tonerwatchDefaults());
  EXPECT_TRUE(missing.ok()) << missing.error;
  EXPECT_EQ(missing.settings.privPassphrase, tonerwatchDefaults().privPassphrase);

  std::string path = settingsFile(folder,
                                  "# comment\n[scanner]\npriv-passphrase =\nuser = Nobody\n"
                                  "[tonerwatch]\nuser = Operator\nauth-passphrase = another-auth-phrase!\n"
                                  "priv-passphrase = 12345678\nengine-id-prefix = 0x80001f88\n");
  UsmSettingsRead read = readUsmSettings(path, "tonerwatch", tonerwatchDefaults());
  ASSERT_TRUE(read.ok()) << read.error;  // the other section's faults are not this reader's
  EXPECT_EQ(read.settings.user, "Operator");
  EXPECT_EQ(read.settings.authPassphrase, "another-auth-phrase!");
  EXPECT_EQ(read.settings.privPassphrase, "12345678");
  EXPECT_EQ(read.settings.enginePrefix, (std::array<uint8_t, 4>{0x80, 0x00, 0x1F, 0x88}));
}

TEST(SnmpSettings, RefusesValuesNoAgentAccepts) {
  struct Case {
    const char* text;
    const char* naming;  // the key or fault the message names, with its line
  } cases[] = {
      // Without a privacy pass phrase the request would go in clear and every authentic reply be refused.
      {"[tonerwatch]\npriv-passphrase =\n", ":2: priv-passphrase"},
      {"[tonerwatch]\nuser = Operator\nauth-passphrase =   \n", ":3: auth-passphrase"},
      {"[tonerwatch]\npriv-passphrase = 1234567\n", ":2: priv-passphrase"},
      {"[tonerwatch]\nuser =\n", ":2: user"},
      {"[tonerwatch]\npriv-pasphrase = Kestrel-Priv-Phrase1\n", ":2: unknown key \"priv-pasphrase\""},
      {"[tonerwatch]\nengine-id-prefix = 8000\n", ":2: engine-id-prefix"},
      {"[tonerwatch]\nuser Operator\n", ":2: no \"=\""},
      {"[tonerwatch\nuser = Operator\n", ":1: unclosed section"},
  };
  testsupport::TempFolder folder("snmp-settings");
  for (const Case& c : cases) {
    std::string path = settingsFile(folder, c.text);
    expectRefused(readUsmSettings(path, "tonerwatch", tonerwatchDefaults()), path, c.naming);
  }
}

TEST(SnmpSettings, RefusesAFileOthersMayOpen) {
  testsupport::TempFolder folder("snmp-settings");
  const std::string good = "[tonerwatch]\nuser = Operator\n";
  for (mode_t mode : {0644, 0640, 0604, 0620, 0602, 0660}) {
    std::string path = settingsFile(folder, good, mode);
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", unsigned(mode));
    expectRefused(readUsmSettings(path, "tonerwatch", tonerwatchDefaults()), path, octal);
  }
  for (mode_t mode : {0600, 0400}) {
    std::string path = settingsFile(folder, good, mode);
    EXPECT_TRUE(readUsmSettings(path, "tonerwatch", tonerwatchDefaults()).ok()) << mode;
  }
  std::string path = settingsFile(folder, good);
  expectRefused(readUsmSettings(folder.path, "tonerwatch", tonerwatchDefaults()), folder.path,
                "not a regular file");
  if (geteuid() != 0) GTEST_SKIP() << "giving the file to another user needs root";
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  expectRefused(readUsmSettings(path, "tonerwatch", tonerwatchDefaults()), path, "owned by user 65534");
}
