// The model's form switch and record trace.
#include "model/Variant.h"

#include <atomic>

namespace model {

namespace {
// Atomics hold the form and the trace callback, so threads may set and read them without a data
// race.
std::atomic<ModelVariant> g_variant{ModelVariant::Bookvane};
std::atomic<DeviceRecordTrace> g_trace{nullptr};
}  // namespace

ModelVariant modelVariant() { return g_variant.load(); }
void setModelVariant(ModelVariant variant) { g_variant = variant; }

void setDeviceRecordTrace(DeviceRecordTrace trace) { g_trace = trace; }

void traceDeviceRecord(bool server, const std::uint8_t* bytes, int size) {
  // One load serves both test and call, so a concurrent reset can't null the pointer in between.
  if (DeviceRecordTrace t = g_trace.load(); t && bytes && size > 0) t(server, bytes, size);
}

}  // namespace model
