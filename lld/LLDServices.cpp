// What the driver bridge takes from the colour bridge and the string table; for now as with no colour job.
#include "lld/LLDServices.h"

// Until the colour bridge is wired in, lines go nowhere and no row is ever queued, as with no job running.
void LLDColourProcessLine(std::uint8_t*) {}
bool LLDColourTakeRow(std::uint8_t*, std::uint32_t) { return false; }
void LLDColourEndJob() {}
// Until the string table is wired in, every key is its own text.
std::string LLDLocalizedString(const char* key) { return key ? key : ""; }
