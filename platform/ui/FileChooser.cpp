// The registered file chooser of the live display host.
#include "FileChooser.h"

namespace ui {

namespace {

FileChooserHost& slot() {
  static FileChooserHost h;
  return h;
}

}  // namespace

void setFileChooserHost(FileChooserHost host) { slot() = std::move(host); }

const FileChooserHost& fileChooserHost() { return slot(); }

}  // namespace ui
