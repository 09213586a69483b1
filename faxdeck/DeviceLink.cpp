// faxdeck's form of the device link.
#include "faxdeck/DeviceLink.h"

#include "link/Log.h"
#include "model/Variant.h"

namespace faxdeck {

// Fills in the network transport's options for faxdeck; useFaxdeckVariants() hands them to the
// model as defaults, together with the model variant and the decode trace. Fields not set here
// keep the values Options starts with.
model::NetPrinter::Options netPrinterOptions() {
  using namespace std::chrono_literals;
  model::NetPrinter::Options o;
  o.bonjour.domain = "local.";
  o.bonjour.type = "_pdl-datastream._tcp";
  o.bonjour.resolveTimeout = 1000ms;
  o.bonjour.wait = 10000ms;
  o.bonjour.stopCount = 2;
  o.checkLocalFamilies = false;
  o.selectWait = 35000ms;
  o.transferLimitSeconds = 60;
  o.briefOpenDiagnostics = true;
  return o;
}

void useFaxdeckVariants() {
  model::NetPrinter::setDefaultOptions(netPrinterOptions());
  model::setModelVariant(model::ModelVariant::Faxdeck);
  model::setDeviceRecordTrace(&model::Log::writeDecodeTrace);
}

}  // namespace faxdeck
