// The plug-in's own bundle and texts: inside the print dialog the main bundle is the host's.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/bundle.h"

namespace faxdeck {

// The bundle at the recorded bundle path (getBPath), opened once per path; null when there is none.
std::shared_ptr<const core::Bundle> pluginBundle();
// A key's text in the plug-in's table "msg"; the key itself when missing.
std::string msg(std::string_view key);
// A key's text in the host's main bundle (its default table); the key itself when missing.
std::string hostText(std::string_view key);

}  // namespace faxdeck
