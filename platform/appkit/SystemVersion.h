// The system version the deliverables ask for: answered as Mac OS X 10.7 would, never the Linux one.
#pragma once

namespace appkit {

// Major, minor and maintenance numbers of the system version.
struct SystemVersion {
  int major = 10, minor = 7, bugfix = 0;
};

// The system version (the Gestalt question); false when the system cannot say.
inline bool systemVersion(SystemVersion* out) {
  if (!out) return false;
  *out = SystemVersion{};
  return true;
}

}  // namespace appkit
