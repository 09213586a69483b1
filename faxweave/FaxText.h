// Text helpers of the fax filter: cleaning job texts for PJL and status lines, cutting at characters.
#pragma once

#include <string>
#include <string_view>

namespace faxweave {

// Drops control characters and '"' (and each character of `alsoDrop`) so the text cannot end
// or add a PJL line or a status line.
std::string cleanText(std::string_view text, std::string_view alsoDrop = {});

// Cuts `text` to at most `maxBytes` bytes without splitting a UTF-8 character.
std::string_view cutText(std::string_view text, size_t maxBytes);

// Compares two texts ignoring the case of ASCII letters (how the filter compares choices).
bool equalsNoCase(std::string_view a, std::string_view b);

}  // namespace faxweave
