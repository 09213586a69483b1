// The plug-in's help: the book's start page in its Resources, handed to the desktop's opener.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace faxdeck {

// Opens the help book's start page (page and anchor empty) with the desktop opener; false when it
// has none or the opener cannot be started. Books are looked up in the plug-in's Resources
// ("<book>/index.html").
bool AHGotoPage(const std::string& book, const std::string& page = {}, const std::string& anchor = {});
// Replaces the start of the opener by a recorder of its argument vector (tests); none restores it.
void setHelpOpener(std::function<bool(const std::vector<std::string>& argv)> opener);

}  // namespace faxdeck
