// Every window of every interface file, opened through its façade with sample state, for shots,
// rendering tests and benchmarks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/Window.h"

namespace samples {

// An interface file of the tree: where it is, whose it is and which façade builds it.
struct InterfaceFile {
  std::string path;
  std::string deliverable;  // "Bookvane", "halvor7twn", "carbon-tests", ...
  std::string name;         // the file's name without ".ui"
  bool carbon = false;      // Carbon (control IDs) rather than AppKit (outlets)
};

// The interface files under the source tree's resources/ and the façades' test folders.
std::vector<InterfaceFile> interfaceFiles(const std::string& sourceDir);

// One opened window.
struct OpenWindow {
  std::string deliverable, file, name;
  ui::Window* window = nullptr;
};

// Owns the windows it opened (and what their files made); closes them when it goes.
class Gallery {
 public:
  Gallery();
  ~Gallery();
  Gallery(const Gallery&) = delete;
  Gallery& operator=(const Gallery&) = delete;

  // Opens every window of the file with sample state; false with a message when the file fails.
  bool open(const InterfaceFile& file, std::string* error);
  // Opens sample alerts of the deliverables as the façades build them (file "alerts").
  void openAlerts();
  // Opens every window of every interface file of the tree, and the sample alerts.
  bool openAll(const std::string& sourceDir, std::string* error);
  const std::vector<OpenWindow>& windows() const { return m_windows; }
  // The window opened from the file and name, or null.
  ui::Window* find(const std::string& file, const std::string& name) const;

 private:
  struct Held;
  std::unique_ptr<Held> m_held;
  std::vector<OpenWindow> m_windows;
};

// The source tree: SUITE_SOURCE_DIR, or the current folder.
std::string sourceDir();

}  // namespace samples
