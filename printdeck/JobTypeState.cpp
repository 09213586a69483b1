// The plug-in's job-type state and the secure-print checks.
#include "printdeck/JobTypeState.h"

namespace printdeck {

JobTypeState& jobTypeState() {
  static JobTypeState state;
  return state;
}

bool isValidUserID(const std::string& userID) {
  if (userID.empty() || userID.size() > 8) return false;
  bool blank = true;
  for (unsigned char c : userID) {
    if (c > 126) return false;  // every byte of a character above 126 is above 127
    if (c != ' ') blank = false;
  }
  return !blank;
}

bool isValidPasscode(const std::string& passcode) {
  if (passcode.empty() || passcode.size() > 12) return false;
  for (char c : passcode)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace printdeck
