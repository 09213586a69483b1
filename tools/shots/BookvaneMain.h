// Bookvane's real main window for the window shots.
#pragma once

#include <string>

// Paints Bookvane's main window as its controller builds it (toolbar, tree, the rows of a sample book,
// one of them unsaved) to <out>/Bookvane-MainWindow-controller.png and @2x, in a private home; false
// with a message.
bool shootBookvaneMain(const std::string& out, std::string* why);
