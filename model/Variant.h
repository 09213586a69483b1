// Which deliverable's form of the model classes a copy of the model runs, and faxdeck's record trace.
#pragma once

#include <cstdint>

namespace model {

// Bookvane's form (the default) or faxdeck's, which differs in a few keys, labels and limits.
enum class ModelVariant { Bookvane, Faxdeck };

// The form of this copy of the model; faxdeck's plug-in, which links the model privately, switches
// its copy at load.
ModelVariant modelVariant();
void setModelVariant(ModelVariant variant);
inline bool isFaxdeckVariant() { return modelVariant() == ModelVariant::Faxdeck; }

// Told of every device record a personal (server false) or server decoder is handed, before it is
// checked: size is the decoder's buffer size.
using DeviceRecordTrace = void (*)(bool server, const std::uint8_t* bytes, int size);
// Sets the trace (null: none, Bookvane's form).
void setDeviceRecordTrace(DeviceRecordTrace trace);
void traceDeviceRecord(bool server, const std::uint8_t* bytes, int size);

}  // namespace model
