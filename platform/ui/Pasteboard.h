// The pasteboards: the general one that cut, copy and paste use, and the one a drag carries.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ui {

// Holds the last text cut or copied, and data by named type as its owner declared it (in this
// process; a host may share the text with the desktop).
class Pasteboard {
 public:
  const std::string& string() const { return m_text; }
  void setString(std::string s) { m_text = std::move(s); }
  // Empties the text and every typed datum.
  void clearContents() {
    m_text.clear();
    m_types.clear();
    m_data.clear();
    m_owner = nullptr;
  }

  // Names the types the owner is about to put here; earlier typed data goes.
  void declareTypes(std::vector<std::string> types, const void* owner) {
    m_types = std::move(types);
    m_data.clear();
    m_owner = owner;
  }
  const std::vector<std::string>& types() const { return m_types; }
  const void* owner() const { return m_owner; }
  // Stores the data of a declared type; false for a type that was not declared.
  bool setData(std::string data, const std::string& type) {
    for (const std::string& t : m_types)
      if (t == type) {
        m_data[type] = std::move(data);
        return true;
      }
    return false;
  }
  // The data of a type, none when it holds none.
  std::optional<std::string> dataForType(const std::string& type) const {
    auto it = m_data.find(type);
    if (it == m_data.end()) return std::nullopt;
    return it->second;
  }
  // The first of the types that it holds data of, or empty.
  std::string availableTypeFromArray(const std::vector<std::string>& wanted) const {
    for (const std::string& t : wanted)
      if (m_data.count(t)) return t;
    return {};
  }

 private:
  std::string m_text;
  std::vector<std::string> m_types;
  std::map<std::string, std::string> m_data;
  const void* m_owner = nullptr;
};

// The process's general pasteboard.
Pasteboard& generalPasteboard();
// The pasteboard of the drag under way: what the drag's source put there for the drop.
Pasteboard& dragPasteboard();

}  // namespace ui
