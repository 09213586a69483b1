// The help system in place of Apple Help: plug-ins register their bundle's help book, the dialog's
// Help button shows the book of the pane's plug-in.
#pragma once

#include <string>
#include <vector>

#include "printing/PrintCore.h"

namespace printing {

// A registered help book: the bundle it lies in and its name (the bundle's CFBundleHelpBookName).
struct HelpBook {
  std::string bundlePath, name;
};

// Registers the help book of the bundle at the path; a failure when there is no bundle there.
Status AHRegisterHelpBook(const std::string& bundlePath);
// The books registered in this process, in order.
const std::vector<HelpBook>& registeredHelpBooks();
// Shows the help book of the bundle at the path; a failure when it registered none.
Status AHGotoHelpBook(const std::string& bundlePath);
// The books shown so far, in order (what a person saw).
const std::vector<HelpBook>& shownHelpBooks();

}  // namespace printing
