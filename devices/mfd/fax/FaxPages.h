// Output of the device's fax side: pages as PNG files and a short text report of the job.
#pragma once

#include "FaxJobReader.h"

#include <string>

namespace mfd {

// Writes one page as a PNG (grey pages one bit a pixel, colour pages RGB) to `path`, through a
// temporary file in the same folder; false with `error` set on failure.
bool writePagePng(const FaxPageIn& page, const std::string& path, std::string& error);

// The job's recipients and settings as short report lines (the password is only said to be set).
std::string faxJobReport(const FaxJobIn& job);

// Writes `text` to `path` through a temporary file in the same folder.
bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error);

}  // namespace mfd
