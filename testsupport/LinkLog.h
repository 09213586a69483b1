// The device link's transfer log moved into a folder of the test's own, for the tests that read it.
#pragma once

#include <string>

#include "link/Log.h"
#include "testsupport/TestSupport.h"

namespace testsupport {

// Sends the link's log to "Addressbook.log" in a temporary folder while the object lives, then
// back to its default place; the folder goes with everything the test left in it.
class ScopedLinkLog {
 public:
  ScopedLinkLog() : m_folder("link-log") { model::Log::setLogPath(path()); }
  ~ScopedLinkLog() { model::Log::setLogPath(""); }
  ScopedLinkLog(const ScopedLinkLog&) = delete;
  ScopedLinkLog& operator=(const ScopedLinkLog&) = delete;

  // The log file's path.
  std::string path() const { return m_folder.file("Addressbook.log"); }
  // The folder that holds it, free for the test's own files.
  const std::string& folder() const { return m_folder.path; }
  // What the log holds now.
  std::string text() const { return ReadFile(path()); }

 private:
  TempFolder m_folder;
};

}  // namespace testsupport
