// A test's private cupsd (started, stopped, its logs kept on failure) and CUPS configuration.
#include "testsupport/PrivateCupsd.h"

#include "testsupport/TestSupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace testsupport {

PrivateCupsd::PrivateCupsd(const std::vector<std::string>& filters) {
  if (m_dir.path().empty()) return;
  // The scheduler stops by itself should this process die before the destructor runs.
  std::vector<std::string> argv{TESTSUPPORT_PRIVATE_CUPSD, "start", m_dir.path() + "/cupsd", "--owner",
                                std::to_string(::getpid())};
  for (const std::string& f : filters) argv.insert(argv.end(), {"--filter", f});
  peers::RunResult started = peers::run(argv);
  if (started.status == 0 && !started.out.empty() && started.out.back() == '\n') {
    started.out.pop_back();
    m_server = started.out;
  }
}

PrivateCupsd::~PrivateCupsd() {
  if (m_dir.path().empty()) return;
  peers::run({TESTSUPPORT_PRIVATE_CUPSD, "stop", m_dir.path() + "/cupsd"});
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // An exception that ends the test is recorded as its failure only after this runs.
  if (test && (::testing::Test::HasFailure() || std::uncaught_exceptions() > 0)) {
    // A copy outside the folder that the TempDir removes, in a folder of its own: a fixed name could
    // be taken already, and a parameterised test's name holds a '/'.
    std::string name = test->name();
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    std::string kept = "/tmp/cupsd-logs-" + name + "-XXXXXX";
    if (::mkdtemp(kept.data()) && peers::run({"cp", "-r", m_dir.path() + "/cupsd/log/.", kept}).status == 0)
      std::fprintf(stderr, "cupsd's logs are kept in %s\n", kept.c_str());
    else
      std::fprintf(stderr, "cupsd's logs could not be kept; they were in %s/cupsd/log\n",
                   m_dir.path().c_str());
  }
}

std::string PrivateCupsd::log() const {
  const std::string logs = m_dir.path() + "/cupsd/log/";
  return ReadFile(logs + "error_log") + ReadFile(logs + "cupsd.out");
}

int PrivateCupsd::addQueue(const std::string& name, const std::string& uri, const std::string& ppd) const {
  // A failed job is aborted, not left to stop the queue.
  std::vector<std::string> argv{"lpadmin", "-p", name, "-E",
                                "-v",      uri,  "-o", "printer-error-policy=abort-job"};
  if (!ppd.empty()) argv.insert(argv.end(), {"-P", ppd});
  return peers::run(argv, env()).status;
}

PrivateCupsFiles::PrivateCupsFiles(const std::vector<std::string>& filters) {
  if (m_dir.path().empty()) return;
  std::vector<std::string> argv{TESTSUPPORT_PRIVATE_CUPSD, "conf", m_dir.path() + "/cups"};
  for (const std::string& f : filters) argv.insert(argv.end(), {"--filter", f});
  m_ok = peers::run(argv).status == 0;
}

JobSink::JobSink() {
  m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_fd, 4) != 0 ||
      getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    return;
  m_port = ntohs(a.sin_port);
  m_thread = std::thread([this] {
    for (int c; (c = accept(m_fd, nullptr, nullptr)) >= 0;) {
      char buffer[4096];
      while (read(c, buffer, sizeof buffer) > 0) {
      }
      close(c);
      ++m_jobs;
    }
  });
}

JobSink::~JobSink() {
  if (m_fd >= 0) {
    shutdown(m_fd, SHUT_RDWR);
    close(m_fd);
  }
  if (m_thread.joinable()) m_thread.join();
}

}  // namespace testsupport
