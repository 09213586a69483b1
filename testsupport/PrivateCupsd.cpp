// A test's private cupsd (started, stopped, its logs kept on failure) and CUPS configuration.
#include "testsupport/PrivateCupsd.h"

#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>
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

}  // namespace testsupport
