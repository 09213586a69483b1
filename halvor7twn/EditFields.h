// The windows' edit-text fields read and written as whole strings.
#pragma once

#include <string>

#include "carbon/Carbon.h"

namespace halvor7twn {

// The field's whole text (never a fixed buffer's worth of it); empty for no field.
std::string FieldText(ControlRef field);
// Puts the text into the field, selecting all of it when asked; nothing for no field.
void SetFieldText(ControlRef field, const std::string& text, bool selectAll = false);

}  // namespace halvor7twn
