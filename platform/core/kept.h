// Objects made once and never destroyed, on purpose: the leak check is told so.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace core {

// Marks a process-wide object that is never destroyed (so that it outlives whatever still uses it at
// exit). In a library that is unloaded it stays behind with what it holds, which the leak check would
// otherwise report; answers the object.
template <class T>
T* KeptForever(T* object) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_ignore_object(object);
#endif
  return object;
}

}  // namespace core
