// A network scanner's Bonjour entry resolved by a real avahi-daemon into the addresses the bridge uses.
#include "halvor7ICA/BridgeRevisions.h"
#include "halvor7ICA/VirtualScanner.h"

#include <core/bundle.h>
#include <testsupport/PrivateAvahi.h>
#include <testsupport/TestSupport.h>

#include <gtest/gtest.h>
#include <net/if.h>

#include <cstdlib>
#include <filesystem>

using namespace ica;

namespace halvor7ica {
namespace {

namespace fs = std::filesystem;
using testsupport::kAvahiDevice4;
using testsupport::kAvahiLinkLocal6;

// Publishes two scanners through a private avahi-daemon, one per address family, then opens each
// by its Bonjour name and checks the addresses, scope and pauses that result. A global environment
// starts the daemon once for the tests to share. The fixture gives each test its own bundle folder
// and pause counter, and empties the module-wide address results afterwards.
constexpr const char* kType = "_scanner._tcp.";

// One daemon for the program, publishing one scanner on IPv4 and one on a link-local IPv6 address.
class ScannersOnTheLink : public testing::Environment {
 public:
  void SetUp() override {
    // Outside the namespace the pointer stays null; the fixture skips on the same condition before
    // it reads the pointer.
    if (!testsupport::InAvahiNamespace()) return;
    avahi = std::make_unique<testsupport::PrivateAvahi>();
    if (avahi->ok())
      avahi->publish({{"Zenta Kestrelbox 4410 (lab)", "_scanner._tcp", 9100, "kestrel", {kAvahiDevice4}},
                      {"Zenta Kestrelbox 4410 (v6)", "_scanner._tcp", 9100, "kestrel6", {kAvahiLinkLocal6}}});
  }
  void TearDown() override { avahi.reset(); }
  static inline std::unique_ptr<testsupport::PrivateAvahi> avahi;
};
// Registered during static initialization, so it is in place before the tests run. googletest owns
// the object and deletes it.
testing::Environment* const g_scanners = testing::AddGlobalTestEnvironment(new ScannersOnTheLink);

class BonjourScanner : public testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::InAvahiNamespace()) GTEST_SKIP() << "needs namespaces of the test's own";
    ASSERT_TRUE(ScannersOnTheLink::avahi && ScannersOnTheLink::avahi->ok())
        << ScannersOnTheLink::avahi->error();
    const char* source = std::getenv("SUITE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    // The link makes the temporary folder look like a bundle whose Contents are the source
    // resources, so it has to exist before the bundle is opened.
    fs::create_symlink(fs::path(source) / "resources/halvor7ICA", fs::path(m_folder.path) / "Contents");
    core::Bundle::setMain(core::Bundle::open(m_folder.path));
    // The hook captures this fixture, so TearDown has to remove it before the fixture is
    // destroyed.
    VirtualScanner::setResolvePause([this] { ++pauses; });
  }
  void TearDown() override {
    VirtualScanner::setResolvePause(nullptr);
    core::Bundle::setMain(nullptr);
    _ipAddress6_2001[0] = _ipAddress6_fe80[0] = '\0';
    _scope_id = 0;
  }
  static std::unique_ptr<VirtualScanner> open(const char* name) {
    core::Dict parameters;
    parameters.set(std::string(kICABonjourServiceNameKey), name);
    parameters.set(std::string(kICABonjourServiceTypeKey), kType);
    return VirtualScanner::initWithParameters(parameters);
  }
  testsupport::TempFolder m_folder{"ica-bonjour"};
  int pauses = 0;
};

TEST_F(BonjourScanner, OpensOnThePublishedIPv4Address) {
  std::unique_ptr<VirtualScanner> scanner = open("Zenta Kestrelbox 4410 (lab)");
  ASSERT_NE(scanner, nullptr);
  EXPECT_STREQ(scanner->ipAddress, kAvahiDevice4);
  EXPECT_EQ(pauses, 4);  // an IPv4 text of 12 characters or fewer never ends the five tries early
}

TEST_F(BonjourScanner, ALinkLocalAddressComesWithItsInterface) {
  std::unique_ptr<VirtualScanner> scanner = open("Zenta Kestrelbox 4410 (v6)");
  ASSERT_NE(scanner, nullptr);
  EXPECT_STREQ(scanner->ipAddress6, kAvahiLinkLocal6);
  EXPECT_STREQ(_ipAddress6_fe80, kAvahiLinkLocal6);
  // The kernel assigns the interface index, so the expected scope is looked up at run time.
  EXPECT_EQ(_scope_id, if_nametoindex(testsupport::kAvahiLink));
  EXPECT_EQ(pauses, 0);  // an IPv6 address ends them at the first
}

}  // namespace
}  // namespace halvor7ica
