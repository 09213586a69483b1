// Windows made from the source's interface file.
#include "halvor7twn/NibWindows.h"

namespace halvor7twn {

WindowRef CreateMainNibWindow(const core::Bundle* bundle, const char* name) {
  IBNibRef nib = nullptr;
  if (!bundle || CreateNibReferenceWithCFBundle(*bundle, "main", &nib) != noErr) return nullptr;
  WindowRef window = nullptr;
  const OSStatus made = CreateWindowFromNib(nib, name, &window);
  DisposeNibReference(nib);
  return made == noErr ? window : nullptr;
}

}  // namespace halvor7twn
