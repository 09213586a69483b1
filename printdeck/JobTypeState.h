// The job-type state printdeck keeps once per loaded plug-in, and the checks of a secure-print setup.
#pragma once

#include <optional>
#include <string>

#include "core/value.h"

namespace printdeck {

// What the Job Type pane and the secure-print dialog share for the life of the plug-in.
struct JobTypeState {
  // The last confirmed setup: [job-name mode, user ID, passcode, (new job name when the mode is 1),
  // the mode's title]; none before the first OK. Held in memory only.
  std::optional<core::Array> response;
  int jobnameDefault = -1;
  int jobnameMode = 1;  // 0 "Use Existing Name", 1 "Enter Name Mode"
  int jobtypeMode = 0;  // 0 normal, 1 secure
  int secureIndex = 0;  // the job-type pop-up's index to show
  int firstRun = 0;     // 0 until the pane was shown once
  std::string gUserID, gPasscode, gJobName;
  std::optional<std::string> docName;  // the new job name of the last confirmation
};

// The one copy of the plug-in's job-type state.
JobTypeState& jobTypeState();

// A user ID the device takes: 1 to 8 characters, each a UTF-16 unit up to 126, not all spaces.
bool isValidUserID(const std::string& userID);
// A passcode the device takes: 1 to 12 ASCII digits.
bool isValidPasscode(const std::string& passcode);

}  // namespace printdeck
