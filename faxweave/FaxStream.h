// Writers of the fax job stream: PJL job header and end, and the job, page and page-end records.
#pragma once

#include "FaxJobInfo.h"

#include <cups/raster.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace faxweave {

inline constexpr size_t kRecordSize = 64;
inline constexpr size_t kPjlLineBytes = 255;  // a PJL line, its line end included
using Record = std::array<uint8_t, kRecordSize>;

// The standard output of the filter; remembers the first failed write or flush.
class StreamOut {
 public:
  explicit StreamOut(FILE* file) : m_file(file) {}
  bool write(const void* data, size_t size);
  bool write(std::string_view text) { return write(text.data(), text.size()); }
  bool flush();
  bool failed() const { return m_failed; }

 private:
  FILE* m_file;
  bool m_failed = false;
};

// Cover-sheet settings read from the PPD: FCSS 0 OFF, 1 ON, 2 DEVICE; FCSH 0 DEVICE, 1 DRIVER.
struct CoverSheet {
  int FCSS = 0;
  int FCSH = 0;
};

// The page record's fields (the record is written from them, field by field).
struct StartPage {
  uint32_t lineWidth = 0;
  uint32_t lines = 0;
  uint32_t rawSize = 0;
  uint32_t dataSize = 0;
  uint8_t paperCode = 0;
  uint8_t colour = 0;
  uint16_t resolutionCode = 0;
  uint32_t sizeY = 0;
  uint32_t sizeM = 0;
  uint32_t sizeC = 0;
  uint32_t sizeK = 0;      // grey: with the padding
  uint32_t greySizeK = 0;  // grey: without the padding; kept from the last grey page
};

// Formats one PJL line "<head><value><tail>", cutting the value so the line keeps its end.
std::string pjlLine(std::string_view head, std::string_view value, std::string_view tail);

// Writes the PJL job header lines and the job record, echoing each PJL line on `status`.
bool writeFaxJobHeader(StreamOut& out, FILE* status, const cups_page_header2_t& firstPage,
                       std::string_view title, std::string_view user, const FaxJobInfo& info,
                       CoverSheet cover, std::string_view hostName);

Record gdiStartJob(const cups_page_header2_t& firstPage);
Record gdiStartPage(const StartPage& page);
Record gdiEndPage(bool abort);

// Zero bytes that follow a grey page's K plane of `size` bytes, up to a multiple of 64.
inline uint32_t greyPadding(uint32_t size) { return (64 - size % 64) % 64; }

// Writes a grey page's record, its sizes taken from the compressed K plane, then the plane and its padding.
bool writeGreyPage(StreamOut& out, StartPage& page, const std::vector<uint8_t>& planeK);

// Writes the two closing PJL lines, echoing them on `status`.
bool writeFaxJobEnd(StreamOut& out, FILE* status);

}  // namespace faxweave
