// Page geometry of the fax filter.
#include "FaxPage.h"

namespace faxweave {

// Works out each page's line width, paper code, left shift and resolution code from its raster
// header, then checks that the header fits that geometry. Pages must pass through the tracker in
// job order, because a header that matches no case keeps the value of the page before it. The
// bound check takes the finished geometry as input, so it runs second.
PageGeometry GeometryTracker::next(const cups_page_header2_t& header) {
  const unsigned xdpi = header.HWResolution[0];
  const unsigned ydpi = header.HWResolution[1];
  const bool fine = xdpi == 203;
  PageGeometry page;
  page.lineWidth = fine ? 1728 : 3456;
  if (header.PageSize[0] == 595) {
    m_paperCode = 1;
    m_lineOffset = fine ? 25 : 50;
    page.a4 = true;
  } else if (header.PageSize[0] == 612) {
    switch (header.PageSize[1]) {
      case 792:
        m_paperCode = 4;
        break;
      case 936:
        m_paperCode = 6;
        break;
      case 1008:
        m_paperCode = 7;
        break;
      default:
        break;  // keeps the previous page's code
    }
    m_lineOffset = fine ? 2 : 5;
  } else {
    // The shift stays as it was: a 600-point page after an A4 page at 203 dpi still gets 25.
    m_paperCode = 1;
  }
  if (ydpi == 196)
    m_resolutionCode = 1;
  else if (ydpi == 392) {
    if (xdpi == 203)
      m_resolutionCode = 2;
    else if (xdpi == 406)
      m_resolutionCode = 3;
  } else
    m_resolutionCode = 0;
  page.paperCode = m_paperCode;
  page.lineOffset = m_lineOffset;
  page.resolutionCode = m_resolutionCode;
  page.colour = header.cupsBitsPerPixel != 8;
  return page;
}

bool headerFits(const cups_page_header2_t& header, const PageGeometry& page) {
  const unsigned pixelBytes = page.colour ? 3 : 1;
  // A colour line of 1728 pixels may hold up to 5184 bytes.
  const uint64_t readLine = uint64_t(page.lineWidth) * pixelBytes;
  if (header.cupsBitsPerPixel != 8 && header.cupsBitsPerPixel != 24) return false;
  if (header.cupsBytesPerLine > readLine || header.cupsWidth > page.lineWidth) return false;
  if (uint64_t(header.cupsWidth) * pixelBytes > header.cupsBytesPerLine) return false;
  return header.cupsHeight <= kMaxPageLines;
}

}  // namespace faxweave
