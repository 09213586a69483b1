// Tests of the simulated scanner's configuration text.
#include "SimConfig.h"

#include <gtest/gtest.h>

namespace {

using dxlld::ParseSimConfig;
using dxlld::SimConfig;

// Checks the parser that turns "key=value" items separated by semicolons into a SimConfig. The
// tests cover a text that uses many keys at once, the defaults left by an empty text, and
// malformed items, which must give false and a message. Values here differ from the defaults where
// the defaults are tested, so an ignored key would show.
TEST(SimConfig, ReadsEveryKey) {
  SimConfig c;
  std::string error;
  ASSERT_TRUE(
      ParseSimConfig("usb=0;net=192.168.1.20,fe80::1%en0;scope=4;location=0x14100000;adf=1;"
                     "pages=3;jam=2;failline=100;linedelay=40;refuse=-1;status=12;throw=ReadScan,StopScan;"
                     "fail=TerminateDriver;chart=checker;log=/tmp/x.log",
                     c, error))
      << error;
  EXPECT_FALSE(c.usbPresent);
  EXPECT_EQ(c.addresses, (std::vector<std::string>{"192.168.1.20", "fe80::1%en0"}));
  EXPECT_EQ(c.scopeID, 4);
  EXPECT_EQ(c.locationID, 0x14100000u);
  EXPECT_EQ(c.pages, 3);
  EXPECT_EQ(c.jamPage, 2);
  EXPECT_EQ(c.failLine, 100);
  EXPECT_EQ(c.lineDelayMs, 40);
  EXPECT_EQ(c.refuseCall, -1);
  EXPECT_EQ(c.status, 12);
  EXPECT_EQ(c.throwing, (std::vector<std::string>{"ReadScan", "StopScan"}));
  EXPECT_EQ(c.failing, (std::vector<std::string>{"TerminateDriver"}));
  EXPECT_TRUE(c.checker);
  EXPECT_EQ(c.logPath, "/tmp/x.log");
}

// failLine is -1 when unset because 0 is a possible line number, and status stays empty rather
// than holding a code.
TEST(SimConfig, EmptyTextGivesDefaults) {
  SimConfig c;
  std::string error;
  ASSERT_TRUE(ParseSimConfig("", c, error));
  EXPECT_TRUE(c.usbPresent);
  EXPECT_TRUE(c.feeder);
  EXPECT_EQ(c.pages, 0);
  EXPECT_EQ(c.failLine, -1);
  EXPECT_FALSE(c.status.has_value());
  EXPECT_TRUE(c.addresses.empty());
}

TEST(SimConfig, RefusesMalformedItems) {
  // Includes values just past a limit: 256 does not fit a status byte, 0x1ffffffff needs 33 bits,
  // and linedelay stops at 10000.
  for (const char* text :
       {"usb=2", "pages=-1", "pages=x", "status=256", "location=0x1ffffffff", "nokey", "colour=1", "net=a,,b",
        "chart=zebra", "failline=-3", "jam=", "scope=1e3", "linedelay=-1", "linedelay=10001"}) {
    SimConfig c;
    std::string error;
    EXPECT_FALSE(ParseSimConfig(text, c, error)) << text;
    EXPECT_NE(error.find("bad configuration item"), std::string::npos) << text;
  }
  SimConfig c;
  std::string error;
  // Only the refusal of this very long text is checked, not its message.
  EXPECT_FALSE(ParseSimConfig(std::string(5000, 'a'), c, error));
}

}  // namespace
