// The pasteboards: the general one that cut, copy and paste use, and the one a drag carries.
#pragma once

#include <string>

namespace ui {

// Holds the last text cut or copied (in this process; a host may share it with the desktop).
class Pasteboard {
 public:
  const std::string& string() const { return m_text; }
  void setString(std::string s) { m_text = std::move(s); }
  void clearContents() { m_text.clear(); }

 private:
  std::string m_text;
};

// The process's general pasteboard.
Pasteboard& generalPasteboard();
// The pasteboard of the drag under way: what the drag's source put there for the drop.
Pasteboard& dragPasteboard();

}  // namespace ui
