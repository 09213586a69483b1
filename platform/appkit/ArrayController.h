// An array controller: the objects a table's "content" binding shows, and their removal.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "appkit/Object.h"
#include "core/value.h"

namespace appkit {

class NSTableView;

// Holds a list of objects (dictionaries, or plain values) and keeps the tables bound to it current.
class NSArrayController : public NSObject {
 public:
  NSArrayController() = default;
  ~NSArrayController() override;
  NSArrayController(const NSArrayController&) = delete;
  NSArrayController& operator=(const NSArrayController&) = delete;

  const core::Array& content() const { return m_content; }
  void setContent(core::Array objects);
  void addObject(core::Value object);
  // The objects as a bound table shows them (this controller neither sorts nor filters).
  const core::Array& arrangedObjects() const { return m_content; }
  // Removes the arranged objects at the indexes (those past the end are ignored).
  void removeObjectsAtArrangedObjectIndexes(const std::set<int>& indexes);

  // The tables whose "content" is bound to this controller (kept by the tables' bind and unbind).
  void addBoundTable(NSTableView* table);
  void removeBoundTable(NSTableView* table);

 private:
  void contentDidChange();

  core::Array m_content;
  std::vector<NSTableView*> m_tables;
};

}  // namespace appkit
