// The device's print port's job store: each print job in <jobs>/job-NNN/, a fax job decoded beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mfd {

// Stores one job's stream as <jobs>/job-NNN/stream (0600, NNN the next free number) and, when it is a
// fax job, its pages (page-NNN.png) and report (fax-report.txt), the report written last so that its
// presence says the job is complete. The job's folder, or empty with `error` set.
std::string storePrintJob(const std::string& jobsFolder, const std::vector<uint8_t>& stream,
                          std::string& error);

}  // namespace mfd
