// Stand-in of the device's JBIG encoder: the caller-driven call interface over JBIG-KIT's T.85 encoder.
#include <devlib/JbigEncoder.h>

extern "C" {
#include <jbig85.h>
}

#include <cstdlib>
#include <cstring>
#include <new>

#define JBF_EXPORT extern "C" __attribute__((visibility("default")))

namespace dorveljbf {
namespace {

constexpr uint32_t kMagic = 0x4A424631;  // "JBF1": the context was initialised by us
constexpr int64_t kMaxWidth = 1 << 20;

// Everything the encoder keeps, placed at the start of the caller's context block.
struct EncoderState {
  uint32_t magic;
  int64_t width;
  int64_t lines;
  int64_t stripe;
  int32_t planes;
  int32_t order;
  int32_t options;
  JbfOutputHandler output;
  void* userData;
  JbfAllocHandler alloc;
  JbfFreeHandler free;
  bool started;
  int64_t linesDone;
  size_t rowBytes;
  uint8_t* rows;  // three rows: the current one and the two before it
  bool rowsAllocated;
  jbg85_enc_state jbig;
};

constexpr size_t kRowArea = JBF_CONTEXT_SIZE - ((sizeof(EncoderState) + 15) / 16) * 16;
static_assert(sizeof(EncoderState) < JBF_CONTEXT_SIZE, "encoder state fits the context");

EncoderState* stateOf(void* context) {
  auto* state = static_cast<EncoderState*>(context);
  return (state && state->magic == kMagic) ? state : nullptr;
}

uint8_t* inlineRows(void* context) { return static_cast<uint8_t*>(context) + (JBF_CONTEXT_SIZE - kRowArea); }

// JBIG-KIT hands over runs of bytes; the caller takes them one at a time.
void forwardBytes(unsigned char* start, size_t length, void* file) {
  auto* state = static_cast<EncoderState*>(file);
  if (!state->output) return;
  for (size_t i = 0; i < length; ++i) state->output(state->userData, start[i]);
}

void releaseRows(EncoderState* state) {
  if (state->rowsAllocated) {
    if (state->free)
      state->free(state->rows);
    else
      std::free(state->rows);
  }
  state->rows = nullptr;
  state->rowsAllocated = false;
}

uint8_t* row(EncoderState* state, int64_t line) { return state->rows + size_t(line % 3) * state->rowBytes; }

void encodeRow(EncoderState* state, const uint8_t* data) {
  int64_t y = state->linesDone;
  uint8_t* current = row(state, y);
  if (data)
    std::memcpy(current, data, state->rowBytes);
  else
    std::memset(current, 0, state->rowBytes);
  // Bits past the image width must be zero for the encoder's context model.
  if (state->width % 8) current[state->rowBytes - 1] &= uint8_t(0xFF << (8 - state->width % 8));
  uint8_t* prev = y >= 1 ? row(state, y - 1) : nullptr;
  uint8_t* prevprev = y >= 2 ? row(state, y - 2) : nullptr;
  jbg85_enc_lineout(&state->jbig, current, prev, prevprev);
  ++state->linesDone;
}

}  // namespace
}  // namespace dorveljbf

// The exports are global C calls; they reach the module through its namespace.
using namespace dorveljbf;

JBF_EXPORT int32_t jbfEncodeInitWithVersion(void* context, int32_t, uint8_t, int32_t version,
                                            uint64_t contextSize) {
  if (!context || contextSize < JBF_CONTEXT_SIZE || version != JBF_VERSION) return -1;
  auto* state = new (context) EncoderState{};
  state->magic = kMagic;
  state->planes = 1;
  state->stripe = JBF_MAX_STRIPE_HEIGHT;
  state->options = JBF_OPTIONS_TWO_LINE_TEMPLATE;
  return 0;
}

JBF_EXPORT int32_t jbfSetImageSize(void* context, int64_t width, int64_t lines) {
  EncoderState* state = stateOf(context);
  if (!state || state->started || width <= 0 || width > kMaxWidth || lines < 0 || lines > 0xFFFFFFFFLL)
    return -1;
  state->width = width;
  state->lines = lines;
  return 0;
}

JBF_EXPORT int32_t jbfSetPlanes(void* context, int32_t planes) {
  EncoderState* state = stateOf(context);
  if (!state || planes != 1) return -1;  // the fax encoder writes single-plane images only
  state->planes = planes;
  return 0;
}

JBF_EXPORT int32_t jbfSetStripeHeight(void* context, int64_t stripe) {
  EncoderState* state = stateOf(context);
  if (!state || stripe <= 0 || stripe > 0xFFFFFFFFLL) return -1;
  state->stripe = stripe;
  return 0;
}

JBF_EXPORT int32_t jbfSetOrder(void* context, int32_t order) {
  EncoderState* state = stateOf(context);
  if (!state) return -1;
  state->order = order;  // one plane, one resolution layer: the order changes nothing
  return 0;
}

JBF_EXPORT int32_t jbfSetOptions(void* context, int32_t options) {
  EncoderState* state = stateOf(context);
  if (!state || (options & ~(JBG_LRLTWO | JBG_TPBON | JBG_VLENGTH))) return -1;
  state->options = options;
  return 0;
}

JBF_EXPORT int32_t jbfSetAllocHandler(void* context, JbfAllocHandler handler, void*) {
  EncoderState* state = stateOf(context);
  if (!state) return -1;
  state->alloc = handler;
  return 0;
}

JBF_EXPORT int32_t jbfSetFreeHandler(void* context, JbfFreeHandler handler, void*) {
  EncoderState* state = stateOf(context);
  if (!state) return -1;
  state->free = handler;
  return 0;
}

JBF_EXPORT int32_t jbfEncodeSetOutputHandler(void* context, JbfOutputHandler handler, void* userData) {
  EncoderState* state = stateOf(context);
  if (!state) return -1;
  state->output = handler;
  state->userData = userData;
  return 0;
}

JBF_EXPORT int32_t jbfEncodeWriteHeader(void* context) {
  EncoderState* state = stateOf(context);
  if (!state || state->started || state->width <= 0) return -1;
  state->rowBytes = size_t((state->width + 7) / 8);
  size_t need = 3 * state->rowBytes;
  if (need <= kRowArea) {
    state->rows = inlineRows(context);
  } else {
    state->rows = static_cast<uint8_t*>(state->alloc ? state->alloc(need) : std::malloc(need));
    if (!state->rows) return -1;
    state->rowsAllocated = true;
  }
  std::memset(state->rows, 0, need);
  jbg85_enc_init(&state->jbig, (unsigned long)state->width, (unsigned long)state->lines, forwardBytes, state);
  jbg85_enc_options(&state->jbig, state->options, (unsigned long)state->stripe, -1);
  state->started = true;  // JBIG-KIT writes the header with the first line
  return 0;
}

JBF_EXPORT int32_t jbfEncodeStart(void* context) {
  EncoderState* state = stateOf(context);
  return (state && state->started) ? 0 : -1;
}

JBF_EXPORT int32_t jbfEncodeLine(void* context, const uint8_t* line) {
  EncoderState* state = stateOf(context);
  if (!state || !state->started || !line || state->linesDone >= state->lines) return -1;
  encodeRow(state, line);
  return 0;
}

JBF_EXPORT int32_t jbfEncodeEnd(void* context) {
  EncoderState* state = stateOf(context);
  if (!state || !state->started) return -1;
  // An image that was given fewer lines than announced is completed with white rows.
  while (state->linesDone < state->lines) encodeRow(state, nullptr);
  releaseRows(state);
  state->started = false;
  state->magic = 0;
  return 0;
}
