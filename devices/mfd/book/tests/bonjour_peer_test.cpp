// The device link reaching the simulated device by a Bonjour queue, resolved by a real avahi-daemon.
#include <gtest/gtest.h>

#include <chrono>

#include "book/BookDevice.h"
#include "book/BookServer.h"
#include "link/NetPrinter.h"
#include "link/Printer.h"
#include "link/Protocol.h"
#include "link/RawTableCodec.h"
#include "testsupport/PrivateAvahi.h"

using namespace mfd;
using namespace model;
using namespace std::chrono_literals;
using testsupport::kAvahiDevice4;
using testsupport::kAvahiSecond4;

namespace {

// One daemon and one simulated device for the program; the second address refuses port 9100.
class DeviceOnTheLink : public testing::Environment {
 public:
  void SetUp() override {
    // Leaves everything unset; the fixture makes the same check and skips its tests.
    if (!testsupport::InAvahiNamespace()) return;
    avahi = std::make_unique<testsupport::PrivateAvahi>();
    if (!avahi->ok()) return;
    device.setPassword("1234");
    // 768 bytes are a whole group table, 16 slots of 48. The uniform fill gives the read test
    // content that an empty table would not have.
    device.setTable(kGroupTable, std::vector<uint8_t>(768, 0x02));
    server = std::make_unique<BookServer>(device, kAvahiDevice4);
    std::string error;
    // A failure is stored and not asserted here, so that the fixture reports it in the tests that
    // depend on it.
    if (!server->start(error)) {
      failure = error;
      return;
    }
    // Two of the services list the refusing address ahead of the answering one, so a client that
    // tries a single address can miss the device. The name "QV 4410" appears under two service
    // types and is told apart by type alone.
    if (!avahi->publish({{"QV 4410", "_printer._tcp", 9100, "qv4410", {kAvahiDevice4}},
                         {"QV 4410 Twin", "_printer._tcp", 9100, "twin", {kAvahiSecond4, kAvahiDevice4}},
                         {"QV 4410", "_pdl-datastream._tcp", 9100, "fax", {kAvahiSecond4, kAvahiDevice4}}}))
      failure = avahi->error();
  }
  void TearDown() override {
    // The server is null when SetUp returned early.
    if (server) server->stop();
    server.reset();
    avahi.reset();
  }
  // Static, because the tests have no pointer to the environment object and reach its state
  // through the class name.
  static inline std::unique_ptr<testsupport::PrivateAvahi> avahi;
  static inline BookDevice device;
  static inline std::unique_ptr<BookServer> server;
  static inline std::string failure;
};
// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// object, so nothing here deletes it.
testing::Environment* const g_link = testing::AddGlobalTestEnvironment(new DeviceOnTheLink);

class BonjourQueue : public testing::Test {
 protected:
  // The skip comes first because outside the namespace avahi was never created.
  void SetUp() override {
    if (!testsupport::InAvahiNamespace()) GTEST_SKIP() << "needs namespaces of the test's own";
    ASSERT_TRUE(DeviceOnTheLink::avahi && DeviceOnTheLink::avahi->ok()) << DeviceOnTheLink::avahi->error();
    ASSERT_EQ(DeviceOnTheLink::failure, "");
  }
};

TEST_F(BonjourQueue, OpensOnThePublishedAddressAndReadsTheBook) {
  Printer link;
  // The instance name is percent-encoded in the URL: "QV%204410" stands for the published "QV
  // 4410".
  ASSERT_TRUE(link.openPrinter("dnssd://QV%204410._printer._tcp.local/"));
  EXPECT_EQ(link.login("1234"), 0);
  RawTableCodec book;
  ASSERT_TRUE(link.readAddressBookFromPrinter(kCatalogDeviceGroups, book));
  EXPECT_EQ(book.table(kCatalogDeviceGroups), DeviceOnTheLink::device.table(kGroupTable));
}

TEST_F(BonjourQueue, AnAddressThatRefusesIsPassedForOneThatAnswers) {
  NetPrinter printer;
  std::optional<std::string> address =
      printer.getAddressFromURL("mdns://QV%204410%20Twin._printer._tcp.local.");
  ASSERT_TRUE(address);
  // Both addresses are published for this name, but the second one refuses port 9100, so the
  // answer has to be the device's.
  EXPECT_EQ(*address, kAvahiDevice4);
  EXPECT_EQ(printer.finishIPv4(), 4);
  ASSERT_TRUE(printer.openPrinter("mdns://QV%204410%20Twin._printer._tcp.local."));
}

// faxdeck's variant (stands when faxdeck does): its own service type, every address tried, and
// a wait that ends early only at two addresses.
TEST_F(BonjourQueue, TheFaxVariantFindsItsOwnServiceType) {
  // The wait of 10 s is far above the 5 s limit checked below, so the test passes only if
  // stopCount ends the wait early.
  NetPrinter::Options fax;
  fax.bonjour.type = "_pdl-datastream._tcp";
  fax.bonjour.resolveTimeout = 1000ms;
  fax.bonjour.wait = 10000ms;
  fax.bonjour.stopCount = 2;
  fax.checkLocalFamilies = false;
  NetPrinter printer(fax);
  auto begun = std::chrono::steady_clock::now();
  std::optional<std::string> address =
      printer.getAddressFromURL("dnssd://QV%204410._pdl-datastream._tcp.local/");
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);  // two addresses came: no full wait
  ASSERT_TRUE(address);
  EXPECT_EQ(*address, kAvahiDevice4);
}

// The lower bound shows that the link keeps looking for nearly 8 s before it gives up, the upper
// one that it does not start a second wait.
TEST_F(BonjourQueue, AServiceThatNeverAppearsEndsAfterTheWait) {
  Printer link;
  auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(link.openPrinter("dnssd://QV%209999._printer._tcp.local/"));
  auto took = std::chrono::steady_clock::now() - begun;
  EXPECT_GE(took, 7900ms);
  EXPECT_LT(took, 9500ms);
}

}  // namespace
