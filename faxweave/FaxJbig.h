// The JBIG encoder library as the filter drives it: one plane in, its encoded bytes out.
#pragma once

#include "DeviceLibrary.h"

#include <devlib/JbigEncoder.h>

#include <cstdint>
#include <string>
#include <vector>

namespace faxweave {

// The loaded JBIG encoder library with its 13 entry points and the job's stripe height.
class FaxJbigLibrary {
 public:
  // Loads "dorveljbf.dylib" from `folder`; false when it or an entry point is missing.
  bool load(const std::string& folder);

  // Encodes one plane of `lines` rows into `out` (emptied first; it grows as the bytes come).
  void JBIGCompress(uint32_t lineWidth, uint32_t lines, const uint8_t* plane, std::vector<uint8_t>& out);

  // The stripe height: 128 at the start of the job, never growing again.
  int64_t stripe() const { return m_stripe; }

 private:
  DeviceLibrary m_library;
  int64_t m_stripe = JBF_MAX_STRIPE_HEIGHT;

  jbfEncodeInitWithVersionProc m_init = nullptr;
  jbfSetImageSizeProc m_setImageSize = nullptr;
  jbfSetPlanesProc m_setPlanes = nullptr;
  jbfSetStripeHeightProc m_setStripeHeight = nullptr;
  jbfSetOrderProc m_setOrder = nullptr;
  jbfSetOptionsProc m_setOptions = nullptr;
  jbfSetAllocHandlerProc m_setAllocHandler = nullptr;
  jbfSetFreeHandlerProc m_setFreeHandler = nullptr;
  jbfEncodeSetOutputHandlerProc m_setOutputHandler = nullptr;
  jbfEncodeWriteHeaderProc m_writeHeader = nullptr;
  jbfEncodeStartProc m_start = nullptr;
  jbfEncodeLineProc m_line = nullptr;
  jbfEncodeEndProc m_end = nullptr;
};

}  // namespace faxweave
