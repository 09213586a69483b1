// The fixture of the status-read peer tests: a private network namespace, credentials, level checks.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "netclient/NetIO.h"
#include "testsupport/Peers.h"

namespace netclient::testreads {

// Gives the status-read tests a private network and two helpers. SetUp runs before each test and
// skips it where no namespace can be made, so the peers of a test do not meet the real network.
// withCredentials builds the client's options, and expectLevels checks the decoded record.
class Reads : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!peers::privateNetwork()) GTEST_SKIP() << "no private network namespace (unshare -rn) here";
  }
  static SearchOptions withCredentials(const std::string& auth, const std::string& priv,
                                       std::array<uint8_t, 4> prefix = tonerwatchDefaults().enginePrefix) {
    // Fields not set here, such as the user name, keep their defaults.
    SearchOptions o;
    o.credentials.authPassphrase = auth;
    o.credentials.privPassphrase = priv;
    o.credentials.enginePrefix = prefix;
    return o;
  }
};

// The expected values follow the record's index order, 0 to 3.
inline void expectLevels(const PRINTER_STATUS& s, int k, int c, int m, int y) {
  EXPECT_EQ(s.level(0), k);
  EXPECT_EQ(s.level(1), c);
  EXPECT_EQ(s.level(2), m);
  EXPECT_EQ(s.level(3), y);
}

}  // namespace netclient::testreads
