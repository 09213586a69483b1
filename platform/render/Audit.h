// The layout audit of interface files: texts fit their controls, controls stay inside their window
// and apart from their siblings, named images exist.
#pragma once

#include <string>
#include <vector>

#include "core/value.h"

namespace render {

// The problems of one interface file, each naming the window, the control and the measure; the
// folder is where its named images are looked for.
std::vector<std::string> auditInterface(const core::Value& file, const std::string& folder);

}  // namespace render
