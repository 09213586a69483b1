// The windows' edit-text fields read and written as whole strings.
#include "halvor7twn/EditFields.h"

namespace halvor7twn {

// Both functions pass the control a pointer to a std::string object, so the size given is that of
// the object, not of the text.
std::string FieldText(ControlRef field) {
  std::string text;
  if (!field || GetControlData(field, 0, kControlEditTextCFStringTag, sizeof text, &text, nullptr) != noErr)
    return {};
  return text;
}

void SetFieldText(ControlRef field, const std::string& text, bool selectAll) {
  if (!field) return;
  std::string t = text;
  SetControlData(field, 0, kControlEditTextCFStringTag, sizeof t, &t);
  if (selectAll) {
    // The selection runs from 0 to the byte length, so "abc" is selected as 0 to 3.
    ControlEditTextSelectionRec all{0, static_cast<SInt16>(t.size())};
    SetControlData(field, 0, kControlEditTextSelectionTag, sizeof all, &all);
  }
}

}  // namespace halvor7twn
