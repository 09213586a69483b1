// The desktop's default opener for files and addresses, started by argument vector, shared by both façades.
#pragma once

#include <string>

namespace core {

// What an open answers.
enum class OpenResult { Started, BadArgument, ProgramNotFound };

// Hands a file path or an address to the opener program (xdg-open) as its one argument, through an
// argument vector (no shell); a text starting with "-" is passed as "./" followed by it, so that it
// cannot be taken for an option. An empty text, or one holding a NUL, is a bad argument. The opener
// gets none of our descriptors; once it has ended, the run loop's next pass collects it.
OpenResult openWithDefaultApplication(const std::string& fileOrAddress);
// The opener: a path, or a name looked up on PATH ("xdg-open" unless set; empty sets it back).
void setOpenerProgram(const std::string& program);
const std::string& openerProgram();
// Waits until the openers started so far have ended.
void waitForOpeners();

}  // namespace core
