// Page geometry of the fax filter: line width, paper and resolution codes, left shift.
#pragma once

#include <cups/raster.h>

#include <cstdint>

namespace faxweave {

// The geometry of one page as the device's records and the line shifting need it.
struct PageGeometry {
  uint32_t lineWidth = 0;  // 1728 or 3456
  uint8_t paperCode = 0;
  int lineOffset = 0;  // left shift in pixels
  uint16_t resolutionCode = 0;
  bool colour = false;
  bool a4 = false;
};

// Works out each page's geometry; paper code, offset and resolution code carry over between pages.
class GeometryTracker {
 public:
  PageGeometry next(const cups_page_header2_t& header);

 private:
  uint8_t m_paperCode = 0;
  int m_lineOffset = 0;
  uint16_t m_resolutionCode = 0;
};

// Largest page the filter takes, in lines (the buffers are sized from it before allocation).
inline constexpr uint32_t kMaxPageLines = 32768;

// True when the header's line fits the page's read line and its height the plane bound.
bool headerFits(const cups_page_header2_t& header, const PageGeometry& page);

}  // namespace faxweave
