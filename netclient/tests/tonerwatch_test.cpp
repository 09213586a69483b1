// tonerwatch's flow over a fake queue list: the USB path with the status program, schemes, addresses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "netclient/TonerWatch.h"
#include "netservice/FakeBackend.h"

using namespace netclient;

namespace {

class TonerWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("SUITE_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    setup.usbStatusProgram = std::string(build) + "/bin/rizirorovizod";
    // mkdtemp replaces the X characters in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/tonerwatch-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    queues.add({"QV_usb", "ZENTA QV 4410", "usb://ZENTA/QV%204410?serial=A1"});
    // Same device with the scheme in capitals, since URI schemes are matched without regard to
    // case.
    queues.add({"QV_USB", "ZENTA QV 4410", "USB://ZENTA/QV%204410?serial=A1"});
  }
  void TearDown() override {
    unsetenv("RIZIROROVIZOD_LEVELS");
    unsetenv("RIZIROROVIZOD_STATE");
    unsetenv("RIZIROROVIZOD_ARGS_FILE");
    std::string args = dir + "/args", marker = dir + "/x";
    unlink(args.c_str());
    unlink(marker.c_str());
    // rmdir removes only an empty directory, so both files that a test may leave there are
    // unlinked first; a file that was never made is simply ignored.
    rmdir(dir.c_str());
  }
  static std::string expectedList(int k, int c, int m, int y) {
    PRINTER_STATUS s;
    s.bytes[0] = uint8_t(k), s.bytes[1] = uint8_t(c), s.bytes[2] = uint8_t(m), s.bytes[3] = uint8_t(y);
    return SupplyLevelPropertyList(s);
  }
  printing::FakePrintQueues queues;
  TonerWatchSetup setup;
  std::string dir;
};

}  // namespace

TEST_F(TonerWatch, UsbPathPrintsTheProgramsLevels) {
  // The status program inherits this variable, so the four levels set here should return unchanged
  // in the list.
  setenv("RIZIROROVIZOD_LEVELS", "100,50,7,0", 1);
  for (const char* id : {"QV_usb", "QV_USB"}) {
    std::string out;
    EXPECT_EQ(tonerwatch(id, queues, setup, out), kTonerPrinted) << id;
    EXPECT_EQ(out, expectedList(100, 50, 7, 0)) << id;
  }
}

TEST_F(TonerWatch, UsbPathFailures) {
  const std::pair<const char*, const char*> states[] = {
      {"short", "a device ID of 100 characters"}, {"nostatus", "no STS field"}, {"fail", "no output"}};
  for (auto [state, what] : states) {
    setenv("RIZIROROVIZOD_STATE", state, 1);
    // Starts with old text to show that a failure clears the output and does not leave an earlier
    // result in place.
    std::string out = "stale";
    EXPECT_EQ(tonerwatch("QV_usb", queues, setup, out), kTonerFailed) << what;
    EXPECT_EQ(out, "") << what;
  }
  // Cleared first, so that the missing program is the only reason left for the failure.
  unsetenv("RIZIROROVIZOD_STATE");
  setup.usbStatusProgram = dir + "/missing-program";
  std::string out;
  EXPECT_EQ(tonerwatch("QV_usb", queues, setup, out), kTonerFailed);
}

TEST_F(TonerWatch, QueueIdentifierReachesTheProgramAsOneArgument) {
  // Both the identifier and the URI hold text that a shell would run as touch, creating the file
  // x. Passed as plain arguments they stay mere text.
  const std::string id = ";touch " + dir + "/x";
  queues.add({id, "ZENTA QV 4410", "usb://ZENTA/QV?serial=$(touch " + dir + "/x)"});
  setenv("RIZIROROVIZOD_ARGS_FILE", (dir + "/args").c_str(), 1);
  std::string out;
  EXPECT_EQ(tonerwatch(id, queues, setup, out), kTonerPrinted);
  std::ifstream args(dir + "/args");
  std::stringstream text;
  text << args.rdbuf();
  // The program writes one argument per line: first the identifier, then the URI, each unchanged,
  // with its spaces and punctuation.
  EXPECT_EQ(text.str(), id + "\nusb://ZENTA/QV?serial=$(touch " + dir + "/x)\n");
  struct stat st;
  // stat has to fail: if x existed, something would have executed one of the two strings.
  EXPECT_NE(stat((dir + "/x").c_str(), &st), 0);
}

TEST_F(TonerWatch, QueuesAndSchemesWithoutAnAddress) {
  queues.add({"QV_nouri", "ZENTA QV 4410", ""});
  queues.add({"QV_noscheme", "ZENTA QV 4410", "just-text"});
  queues.add({"QV_file", "ZENTA QV 4410", "file:/x"});
  // The .invalid domain is reserved and never resolves, so this case does not depend on the
  // network it runs in.
  queues.add({"QV_unresolved", "ZENTA QV 4410", "socket://no-such-host.invalid:9100"});
  // An absent queue, an empty URI and a text without a scheme are failures; a URI whose scheme can
  // be read but which leads to no address gives kTonerNoAddress.
  const std::pair<const char*, int> cases[] = {
      {"QV_absent", kTonerFailed},  {"QV_nouri", kTonerFailed},         {"QV_noscheme", kTonerFailed},
      {"QV_file", kTonerNoAddress}, {"QV_unresolved", kTonerNoAddress},
  };
  for (auto [id, status] : cases) {
    std::string out;
    EXPECT_EQ(tonerwatch(id, queues, setup, out), status) << id;
    EXPECT_EQ(out, "") << id;
  }
}

TEST(Addresses, FromDeviceUris) {
  // addresses and types run in parallel, one type for each address. The cases strip port, path,
  // user name and brackets, and also the spaces inside the brackets.
  struct Case {
    const char* uri;
    std::vector<std::string> addresses, types;
  } cases[] = {
      {"socket://127.0.0.1", {"127.0.0.1"}, {"IPv4"}},
      {"socket://[::1]:9100", {"::1"}, {"IPv6"}},
      {"ipp://127.0.0.1:631/ipp/print", {"127.0.0.1"}, {"IPv4"}},
      {"LPD://user@127.0.0.1/queue", {"127.0.0.1"}, {"IPv4"}},
      {"socket://[ ::1 ]", {"::1"}, {"IPv6"}},
      {"file:/x", {}, {}},
      {"usb://ZENTA/QV", {}, {}},
  };
  for (const Case& c : cases) {
    AddressList list = getAddressFromURL(c.uri);
    EXPECT_EQ(list.mDNSIP, c.addresses) << c.uri;
    EXPECT_EQ(list.mDNSType, c.types) << c.uri;
  }
}

TEST(Addresses, BonjourNamesResolveThroughTheServiceLayer) {
  auto fake = std::make_shared<netservice::FakeBackend>();
  // The addresses arrive at 10, 20 and 30 ms. The third is never taken, because the second already
  // ends the wait. The scope 3 of the link-local address must come back as the suffix %3.
  fake->publish("local.", "_printer._tcp.", "ZENTA QV 4410",
                {{{AF_INET, "192.0.2.9", 0}, netservice::Milliseconds(10)},
                 {{AF_INET6, "fe80::9", 3}, netservice::Milliseconds(20)},
                 {{AF_INET6, "2001:db8::9", 0}, netservice::Milliseconds(30)}});
  netservice::setBackend(fake);
  // The %20 escapes have to be decoded before the lookup, and the query after the question mark
  // must not become part of the name.
  AddressList list = getAddressFromURL("dnssd://ZENTA%20QV%204410._pdl-datastream._tcp.local./?uuid=1");
  AddressList none = getAddressFromURL("mdns://Another._printer._tcp.local.");
  netservice::setBackend(nullptr);
  // The wait stops once more than one address is known.
  EXPECT_EQ(list.mDNSIP, (std::vector<std::string>{"192.0.2.9", "fe80::9%3"}));
  EXPECT_EQ(list.mDNSType, (std::vector<std::string>{"IPv4", "IPv6"}));
  // An assertion and not an expectation, because the lines below index the first query.
  ASSERT_FALSE(fake->queries().empty());
  EXPECT_EQ(fake->queries()[0].name, "ZENTA QV 4410");
  // The lookup asks for the printer type even though the URI names _pdl-datastream._tcp.
  EXPECT_EQ(fake->queries()[0].type, "_printer._tcp.");
  EXPECT_EQ(fake->queries()[0].wait, netservice::Milliseconds(3000));
  EXPECT_TRUE(none.mDNSIP.empty());
}

// With no Avahi daemon on the bus a Bonjour queue has no address to ask, at once, and says why.
TEST(Addresses, ABonjourQueueWithoutTheDaemonHasNoAddress) {
  // Points the D-Bus client at a socket that does not exist, so a daemon on the machine running
  // the test cannot answer.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/avahi-test-bus", 1);
  printing::FakePrintQueues queues;
  queues.add({"QV_bonjour", "ZENTA QV 4410", "dnssd://QV%204410._printer._tcp.local/"});
  std::string out;
  testing::internal::CaptureStderr();
  auto begun = std::chrono::steady_clock::now();
  // No fake backend is set here, so the call takes the real route to Avahi and fails on the
  // connection.
  EXPECT_EQ(tonerwatch("QV_bonjour", queues, TonerWatchSetup{}, out), kTonerNoAddress);
  auto took = std::chrono::steady_clock::now() - begun;
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  // 3000 ms is the full wait of a lookup; staying below it shows that the missing daemon was
  // noticed without waiting it out.
  EXPECT_LT(took, std::chrono::milliseconds(3000));
  EXPECT_NE(said.find("no Avahi daemon answers"), std::string::npos) << said;
}
