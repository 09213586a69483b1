// faxdeck.plugin's one exported entry point: its principal class by name.
#include <cstring>

#include "faxdeck/VIRUZA.h"

extern "C" __attribute__((visibility("default"))) printing::PDEPlugIn* PDEPlugInFactory(
    const char* principalClass) {
  if (!principalClass || std::strcmp(principalClass, "QVFaxPDEPlugIn") != 0) return nullptr;
  return new faxdeck::QVFaxPDEPlugIn;
}
