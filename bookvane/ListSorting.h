// Sorting the entry lists of the editors by a column's sort prototype, with the direction kept per column.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "appkit/TableView.h"
#include "model/BaseEntry.h"

namespace bookvane {

// One list's sort state: the column it was last sorted by and each column's direction.
class ListSortState {
 public:
  // Sorts the items by the column's prototype (a column without one does not sort); with flip, a click
  // on the column already sorted by turns its direction. The selected items stay selected.
  void sortTableView(appkit::NSTableView& table, appkit::NSTableColumn* column,
                     std::vector<model::EntryRef>& items, bool flip);
  // Sorts again by the last column in its stored direction; a list never sorted stays as it is.
  void resortTableView(appkit::NSTableView& table, std::vector<model::EntryRef>& items) {
    if (sortedColumn) sortTableView(table, sortedColumn, items, false);
  }

  appkit::NSTableColumn* sortedColumn = nullptr;
  // Per column identifier: whether it sorts descending.
  std::map<std::string, bool> needReverseSortDescDict;
};

// A cell's value: the entry's value for the column's identifier (an empty text when it has none).
core::Value entryCellValue(const model::EntryRef& entry, const appkit::NSTableColumn* column);

// The row icon of an entry's catalog ("usercard16x16.ico", "Faxgroup.ico", ...), empty for others.
std::string iconForCatalog(int catalog);

}  // namespace bookvane
