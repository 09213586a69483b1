// The fax colour library as the filter drives it: records, density options and the plane store.
#pragma once

#include "DeviceLibrary.h"
#include "FaxJobInfo.h"

#include <devlib/ColourLibrary.h>

#include <cstdint>
#include <string>
#include <vector>

namespace faxweave {

// The one-bit planes of the page being converted; the library's result lines land here.
struct PagePlanes {
  enum Plane { C = 0, M = 1, Y = 2, K = 3 };
  uint32_t rowBytes = 0;  // line width / 8
  uint32_t lines = 0;
  bool colour = false;
  bool turned = false;            // rows are stored from the bottom of the plane up
  std::vector<uint8_t> plane[4];  // C, M, Y, K; a grey page uses K only
  size_t writePos[4] = {};
  std::vector<uint8_t> one_bitlinebuff;

  // Sizes the buffers for a page and puts the write positions at their start (or end when turned).
  void reset(uint32_t lineWidth, uint32_t lineCount, bool isColour, bool isTurned);
  // Stores the line now in one_bitlinebuff; a line beyond the page is dropped.
  void storeLine();
};

// The loaded fax colour library with its five entry points.
class FaxColourLibrary {
 public:
  // Loads "dorvelacl.dylib" from `folder`; false when it or an entry point is missing.
  bool load(const std::string& folder);

  InitRVDCMSProc InitRVDCMS = nullptr;
  StartColorAdjustProc StartColorAdjust = nullptr;
  CreateRVDCMSProc CreateRVDCMS = nullptr;
  RVDCMSProc RVDCMS = nullptr;
  EndRVDCMSProc EndRVDCMS = nullptr;

  // Makes `planes` the store of the callbacks for the job about to start.
  static void attach(PagePlanes* planes);

 private:
  DeviceLibrary m_library;
};

// Reads one colour-density option into a level -3..3; 0 when absent or not a level.
void fillColorBalance(const char* name, const JobOptions& options, int& level);

// The colour-adjust record of a page from its density options (Black only on a grey page).
ADJUSTSTR makeAdjustStr(const JobOptions& options, bool colour);

// The colour job record of a page; `pathPrefix` is set only when the PPD names our product.
RVDCOLOR makeRvdColor(uint32_t lineWidth, unsigned mediaType, bool colour, const char* pathPrefix);

// The callbacks that the filter gives the library.
uint8_t* LockBuffer();
void UnlockBuffer(int32_t, int32_t, int32_t, int32_t);

}  // namespace faxweave
