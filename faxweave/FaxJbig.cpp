// The JBIG encoder library: loading, and the call sequence that encodes one plane.
#include "FaxJbig.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace faxweave {

namespace {

// Encodes one bit plane at a time through the JBIG library, whose entry points load must have
// resolved first. JBIGCompress runs a fixed sequence: set up the context, write the header, start,
// feed the rows, end. The library's bytes come back through outputHandler, which finds the target
// vector in g_output, so two encodes cannot overlap.
std::vector<uint8_t>* g_output = nullptr;  // the compressed buffer of the plane being encoded

void outputHandler(void*, uint8_t byte) { g_output->push_back(byte); }
void* allocHandler(size_t size) { return std::malloc(size); }
void freeHandler(void* block) { std::free(block); }

}  // namespace

bool FaxJbigLibrary::load(const std::string& folder) {
  m_library = DeviceLibrary();
  m_library = DeviceLibrary(folder + "/dorveljbf.dylib");
  if (!m_library.loaded()) return false;
  bool ok = m_library.resolve("jbfEncodeInitWithVersion", m_init);
  ok = m_library.resolve("jbfSetImageSize", m_setImageSize) && ok;
  ok = m_library.resolve("jbfSetPlanes", m_setPlanes) && ok;
  ok = m_library.resolve("jbfSetStripeHeight", m_setStripeHeight) && ok;
  ok = m_library.resolve("jbfSetOrder", m_setOrder) && ok;
  ok = m_library.resolve("jbfSetOptions", m_setOptions) && ok;
  ok = m_library.resolve("jbfSetAllocHandler", m_setAllocHandler) && ok;
  ok = m_library.resolve("jbfSetFreeHandler", m_setFreeHandler) && ok;
  ok = m_library.resolve("jbfEncodeSetOutputHandler", m_setOutputHandler) && ok;
  ok = m_library.resolve("jbfEncodeWriteHeader", m_writeHeader) && ok;
  ok = m_library.resolve("jbfEncodeStart", m_start) && ok;
  ok = m_library.resolve("jbfEncodeLine", m_line) && ok;
  ok = m_library.resolve("jbfEncodeEnd", m_end) && ok;
  return ok;
}

void FaxJbigLibrary::JBIGCompress(uint32_t lineWidth, uint32_t lines, const uint8_t* plane,
                                  std::vector<uint8_t>& out) {
  alignas(16) unsigned char context[JBF_CONTEXT_SIZE];
  const size_t rowBytes = lineWidth / 8;
  out.clear();
  // A starting guess of an eighth of the raw size: 216 bytes by 1000 lines reserves 27064 bytes,
  // and more is added on demand.
  out.reserve(rowBytes * lines / 8 + 64);
  g_output = &out;

  // The lowered value is kept for later planes: after a page of 100 lines, one of 2000 lines is
  // also encoded with stripes of 100.
  m_stripe = std::min<int64_t>(m_stripe, lines);
  m_init(context, 0, 1, JBF_VERSION, JBF_CONTEXT_SIZE);
  m_setImageSize(context, lineWidth, lines);
  m_setPlanes(context, 1);
  m_setStripeHeight(context, m_stripe);
  m_setOrder(context, 0);
  m_setOptions(context, JBF_OPTIONS_TWO_LINE_TEMPLATE);
  m_setAllocHandler(context, allocHandler, nullptr);
  m_setFreeHandler(context, freeHandler, nullptr);
  // outputHandler ignores this stdout argument; the encoded bytes go to g_output.
  m_setOutputHandler(context, outputHandler, stdout);
  m_writeHeader(context);
  m_start(context);
  for (uint32_t i = 0; i < lines; ++i) m_line(context, plane + size_t(i) * rowBytes);
  m_end(context);
  // Keeps the pointer from outliving the caller's vector.
  g_output = nullptr;
}

}  // namespace faxweave
