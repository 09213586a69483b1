// The hook through which a live display host shows its own file chooser for the façades' panels.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ui {

class Window;

// What a panel asks of a host's file chooser.
struct FileChooserRequest {
  bool save = false;               // a save chooser (a name to write) rather than an open one
  std::string title;               // the chooser's title
  Window* parent = nullptr;        // the window the panel is a sheet on (the chooser is transient for it)
  std::vector<std::string> types;  // file name extensions offered (open: allowed; save: the required one)
  std::string directory, name;     // where it starts and the name it proposes (save)
  // The accessory's choice: its enabled cells as (tag, label), the selected tag; empty for none.
  std::vector<std::pair<int, std::string>> choices;
  int selectedChoice = -1;
  std::string choiceTitle;  // the accessory's label
};

// The chooser's answer: whether it was confirmed, the chosen path, the choice's tag (or -1).
using FileChooserDone = std::function<void(bool ok, const std::string& path, int choice)>;
// A host's chooser: shows the request and calls done once, on the main thread, when it is answered.
using FileChooserHost = std::function<void(const FileChooserRequest&, FileChooserDone)>;

// Registers the host's chooser (a host taken down registers none again).
void setFileChooserHost(FileChooserHost host);
// The registered chooser, or an empty function.
const FileChooserHost& fileChooserHost();

}  // namespace ui
