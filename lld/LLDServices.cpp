// What the driver bridge takes from the colour bridge and the string table.
#include "lld/LLDServices.h"

#include "lld/BundleHelpers.h"

// Until the colour bridge is wired in, lines go nowhere and no row is ever queued, as with no job running.
void LLDColourProcessLine(std::uint8_t*) {}
bool LLDColourTakeRow(std::uint8_t*, std::uint32_t) { return false; }
void LLDColourEndJob() {}

std::string LLDLocalizedString(const char* key) {
    if (!key) return {};
    // The data source's own bundle: the one that holds this code.
    static const std::shared_ptr<core::Bundle> bundle = BundleOfLoadedCode();
    return GetLocalizedString(bundle.get(), key);
}
