// Test harness for the fax filter: CUPS raster jobs made with libcups, and runs of the filter program.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace faxtest {

// One raster page: its header and its pixels (grey value, or R G B, per pixel).
struct RasterPage {
  cups_page_header2_t header{};
  std::function<void(uint32_t x, uint32_t y, uint8_t* pixel)> paint;  // null: white
};

// A page header as a CUPS raster filter writes it for the fax queue.
RasterPage rasterPage(unsigned widthPoints, unsigned heightPoints, unsigned xdpi, unsigned ydpi, bool colour,
                      unsigned lines = 0);

// The CUPS raster stream of the pages, written by libcups.
std::string rasterStream(const std::vector<RasterPage>& pages);

// What a run of a program left behind.
struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Options of one run.
struct RunSpec {
  std::vector<std::string> args;           // argv, program path first
  std::vector<std::string> env;            // added to a minimal environment
  std::string input;                       // standard input
  size_t cancelAfter = std::string::npos;  // SIGTERM once this much input is written and
  std::string cancelWhen;                  // ... standard error shows this text
  std::string stdoutPath;                  // standard output to this file instead of a pipe
};

RunResult runProgram(const RunSpec& run);

// Paths of the build and source trees as CTest gives them.
std::string buildPath(const std::string& relative);
std::string sourcePath(const std::string& relative);

// The standard filter arguments around `options` (no file argument).
std::vector<std::string> filterArgs(const std::string& program, const std::string& options,
                                    const std::string& title = "Report", const std::string& user = "alice");

// base64 of a text, on one line.
std::string base64(const std::string& text);

// Options that make a complete fax job for one recipient.
std::string completeFaxOptions();

}  // namespace faxtest
