// The road a fax takes in the end-to-end tests: the simulated device taking print jobs on a loopback
// address of the test's own, and a private cupsd whose fax queue (faxweave's PPD) sends to it.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "book/BookDevice.h"
#include "book/BookServer.h"
#include "testsupport/Peers.h"
#include "testsupport/PrivateCupsd.h"

namespace faxtest {

class FaxQueue {
 public:
  static constexpr const char* kQueue = "Kestrel_Fax";

  explicit FaxQueue(std::string address)
      : m_address(std::move(address)),
        m_port(device, m_address),
        m_cups({std::string(std::getenv("SUITE_BUILD_DIR")) + "/bin/faxweave"}) {}

  // Starts the device's port and adds the queue; empty when both run, else what failed. Fill `device`
  // (tables, password) before.
  std::string start() {
    std::string error;
    if (chmod(m_jobs.path().c_str(), 0700) != 0) return "cannot make the job folder private";
    m_port.setJobFolder(m_jobs.path());
    if (!m_port.start(error)) return error;
    if (!m_cups.running()) return m_cups.log();
    const std::string ppd =
        std::string(std::getenv("SUITE_SOURCE_DIR")) + "/resources/faxweave/Kestrelbox4410Fax.ppd";
    if (m_cups.addQueue(kQueue, "socket://" + m_address + ":9100", ppd) != 0) return m_cups.log();
    return {};
  }
  // Closes the device's port (before the device goes).
  void stop() { m_port.stop(); }

  // The device the queue prints to; its decoded jobs go to jobs()/job-NNN/.
  mfd::BookDevice device;
  const std::string& jobs() const { return m_jobs.path(); }
  testsupport::PrivateCupsd& cups() { return m_cups; }

 private:
  peers::TempDir m_jobs;
  std::string m_address;
  mfd::BookServer m_port;
  testsupport::PrivateCupsd m_cups;
};

// Writes a two-page A4 PDF (a box on each page) with Ghostscript: the letter each test faxes.
inline bool writeTwoPageLetter(const std::string& pdf) {
  return peers::run({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                     "-sPAPERSIZE=a4", "-o", pdf, "-c",
                     "72 500 216 144 rectfill showpage 72 200 100 100 rectfill showpage"})
             .status == 0;
}

}  // namespace faxtest
