// The user's folders (home, Documents, Preferences, temporary) and whole-file reads and atomic writes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace core {

// The user's home folder: $HOME, else the password database's entry.
std::string homeFolder();
// ~/Documents, created when missing.
std::string documentsFolder();
// $XDG_CONFIG_HOME/Preferences or ~/.config/Preferences, created 0700 when missing.
std::string preferencesFolder();
// $TMPDIR or /tmp.
std::string temporaryFolder();

// Joins two path parts with one slash.
std::string joinPath(std::string_view a, std::string_view b);

// Every file below a folder, subfolders included, as paths relative to it in the order the walk
// yields them (not sorted); folders reached through a symbolic link are not entered. A folder that
// cannot be read gives what was listed before it.
std::vector<std::string> listFilesRecursively(const std::string& folder);

// Creates a folder and its parents (mode for the folders made); true when it exists afterwards.
bool makeFolders(const std::string& path, unsigned mode, std::string* error = nullptr);

// Reads a whole regular file of at most maxBytes.
bool readFile(const std::string& path, std::string& out, std::string* error = nullptr,
              size_t maxBytes = 64u << 20);

// Writes a file through a temporary file in the same folder, renamed over the target; every write,
// flush and close is checked. The file gets the given mode.
bool writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0644,
                         std::string* error = nullptr);

}  // namespace core
