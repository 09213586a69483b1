// Job folders made with mkdir (0700) at the next free number; files through a temporary name.
#include "PrintJobs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "FaxJobReader.h"
#include "FaxPages.h"

namespace mfd {

std::string storePrintJob(const std::string& jobsFolder, const std::vector<uint8_t>& stream,
                          std::string& error) {
  std::string dir;
  for (int n = 1;; ++n) {
    if (n > 999999) {
      error = "no free job number in " + jobsFolder;
      return {};
    }
    char name[32];
    std::snprintf(name, sizeof name, "/job-%03d", n);
    dir = jobsFolder + name;
    if (mkdir(dir.c_str(), 0700) == 0) break;
    if (errno != EEXIST) {
      error = "cannot make " + dir + ": " + std::strerror(errno);
      return {};
    }
  }
  if (!writeFileAtomically(dir + "/stream", std::string(stream.begin(), stream.end()), error)) return {};
  FaxJobIn job;
  std::string why;
  if (!readFaxJob(stream, job, why)) return dir;  // a print job, not a fax: the stream is all
  for (size_t i = 0; i < job.pages.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/page-%03zu.png", i + 1);
    if (!writePagePng(job.pages[i], dir + name, error)) return {};
  }
  if (!writeFileAtomically(dir + "/fax-report.txt", faxJobReport(job), error)) return {};
  return dir;
}

}  // namespace mfd
