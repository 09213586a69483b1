// A private cupsd for one test, and a private CUPS configuration, made by the private-cupsd script.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "testsupport/Peers.h"

namespace testsupport {

// A CUPS scheduler of the test's own on a free loopback port, running while the object lives; its
// folder (configuration, spool, logs) is removed at the end, or kept when the test has failed.
class PrivateCupsd {
 public:
  // Starts cupsd; `filters` are programs put beside CUPS's own filters (e.g. faxweave).
  explicit PrivateCupsd(const std::vector<std::string>& filters = {});
  ~PrivateCupsd();
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;

  // Whether the scheduler answered.
  bool running() const { return !m_server.empty(); }
  // Its address for clients, "127.0.0.1:PORT".
  const std::string& server() const { return m_server; }
  // The environment entry that sends a client to it.
  std::vector<std::string> env() const { return {"CUPS_SERVER=" + m_server}; }
  // The folder of its configuration, spool and logs, also free for the test's own files.
  const std::string& folder() const { return m_dir.path(); }
  // Its error log and the script's notes, for failure messages.
  std::string log() const;
  // Makes an enabled queue with lpadmin (from a PPD when one is named); lpadmin's exit status.
  int addQueue(const std::string& name, const std::string& uri, const std::string& ppd = {}) const;

 private:
  peers::TempDir m_dir;
  std::string m_server;
};

// A private CUPS configuration for programs that read one without a scheduler (cupsfilter -c):
// CUPS's own filters and `filters` in a folder of the test's own, removed at the end.
class PrivateCupsFiles {
 public:
  explicit PrivateCupsFiles(const std::vector<std::string>& filters = {});
  PrivateCupsFiles(const PrivateCupsFiles&) = delete;
  PrivateCupsFiles& operator=(const PrivateCupsFiles&) = delete;

  // Whether the configuration was written.
  bool ok() const { return m_ok; }
  // The folder that holds it, also free for the test's own files.
  const std::string& folder() const { return m_dir.path(); }
  // The cups-files.conf to name with cupsfilter -c.
  std::string cupsFilesConf() const { return m_dir.path() + "/cups/cups-files.conf"; }

 private:
  peers::TempDir m_dir;
  bool m_ok = false;
};

// A device's job port on a free loopback port for a queue's socket:// URI: it takes each job's
// bytes and counts the jobs, while the object lives.
class JobSink {
 public:
  JobSink();
  ~JobSink();
  JobSink(const JobSink&) = delete;
  JobSink& operator=(const JobSink&) = delete;

  // The port it listens on; 0 when it could not listen.
  int port() const { return m_port; }
  // The jobs taken whole so far.
  int jobs() const { return m_jobs; }

 private:
  int m_fd = -1, m_port = 0;
  std::atomic<int> m_jobs{0};
  std::thread m_thread;
};

}  // namespace testsupport
