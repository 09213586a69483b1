// printdeck.plugin's one exported entry point: its principal class by name.
#include <cstring>

#include "printdeck/PrinterPDEPlugIn4410.h"

extern "C" __attribute__((visibility("default"))) printing::PDEPlugIn* PDEPlugInFactory(
    const char* principalClass) {
  if (!principalClass || std::strcmp(principalClass, "PrinterPDEPlugIn4410") != 0) return nullptr;
  return new printdeck::PrinterPDEPlugIn4410;
}
