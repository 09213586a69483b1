// The device's side of a fax job: reading the fax stream and decoding its JBIG planes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mfd {

// One one-bit plane, rows MSB first, 1 = ink.
struct FaxPlane {
  uint32_t width = 0;
  uint32_t lines = 0;
  std::vector<uint8_t> bits;  // width / 8 x lines bytes
};

// One page of the job as the device received it.
struct FaxPageIn {
  uint32_t width = 0;
  uint32_t lines = 0;
  uint8_t paperCode = 0;
  uint16_t resolutionCode = 0;
  bool colour = false;
  bool aborted = false;
  std::vector<uint8_t> encoded[4];  // the planes as sent: K only, or Y, M, C, K
  FaxPlane planes[4];               // decoded: K only, or Y, M, C, K
};

// A whole fax job: the PJL settings, the job record and the pages.
struct FaxJobIn {
  std::vector<std::pair<std::string, std::string>> attributes;  // JOBATTR key, value, in order
  std::vector<std::pair<std::string, std::string>> settings;    // other "@PJL SET" lines
  uint16_t copies = 0;
  bool ended = false;  // the closing PJL lines were there
  std::vector<FaxPageIn> pages;
};

// Reads a fax stream and decodes every plane with JBIG-KIT; false with `error` set when the
// stream is not a well-formed fax job.
bool readFaxJob(const std::vector<uint8_t>& stream, FaxJobIn& job, std::string& error);

// Decodes one JBIG (T.85) image of the given size; false with `error` set when it does not decode.
bool decodeJbigPlane(const std::vector<uint8_t>& encoded, uint32_t width, uint32_t lines, FaxPlane& plane,
                     std::string& error);

}  // namespace mfd
