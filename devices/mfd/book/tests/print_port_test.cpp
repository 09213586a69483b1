// The device's port 9100 tells a connection by its first bytes: the book protocol, or a print job
// read to the peer's end and stored.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "book/BookDevice.h"
#include "book/BookServer.h"
#include "link/Printer.h"
#include "testsupport/LinkLog.h"

using namespace mfd;

namespace {

// Sends the chunks on one connection to port 9100 of the address, then closes it.
bool sendJob(const std::string& address, const std::vector<std::string>& chunks) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9100);
  inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  for (const std::string& c : chunks) {
    ok = ok && send(fd, c.data(), c.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(c.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the first bytes come apart
  }
  if (fd >= 0) close(fd);
  return ok;
}

}  // namespace

TEST(PrintPort, APrintJobIsStoredWholeAndTheBookStillAnswersOnTheSamePort) {
  char folder[] = "/tmp/mfd-port-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  BookDevice device;
  device.setPassword("1234");
  const std::string address = "127.0.54.1";
  BookServer server(device, address);
  server.setJobFolder(folder);
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;

  const std::string big(200000, 'x');
  ASSERT_TRUE(sendJob(address, {"\x1b", "%-12345X@PJL\r\n", big}));  // ESC, then not "ADB"
  for (int i = 0; i < 500 && server.jobsStored() < 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server.jobsStored(), 1);
  std::ifstream in(std::string(folder) + "/job-001/stream", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), "\x1b%-12345X@PJL\r\n" + big);

  testsupport::ScopedLinkLog log;
  {
    model::Printer printer;
    ASSERT_TRUE(printer.openPrinter("socket://" + address));
    bool notNeeded = true;
    EXPECT_TRUE(printer.isPasswordNotNeeded(notNeeded));
    EXPECT_EQ(printer.login("1234"), 0);
  }
  EXPECT_EQ(server.jobsStored(), 1);
  server.stop();
  std::filesystem::remove_all(folder);
}
