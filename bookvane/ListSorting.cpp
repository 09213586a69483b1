// Sorting the editors' entry lists, and their cells and row icons.
#include "ListSorting.h"

#include <algorithm>

namespace bookvane {

// Sorts an editor's entries in place and supplies the cell texts and row icons of its table. The
// table selects by row number, so the selected entries are noted before the sort and looked up
// again after the reload. Direction and column are kept between calls for the next click or
// resort.
void ListSortState::sortTableView(appkit::NSTableView& table, appkit::NSTableColumn* column,
                                  std::vector<model::EntryRef>& items, bool flip) {
  if (!column || !column->sortDescriptorPrototype()) return;
  const std::string& id = column->columnIdentifier();
  // A column starts ascending, and its second click in a row turns it. Coming back from another
  // column keeps the direction it had.
  bool descending = needReverseSortDescDict.count(id) ? needReverseSortDescDict[id] : false;
  if (flip && column == sortedColumn) descending = !descending;
  needReverseSortDescDict[id] = descending;
  sortedColumn = column;
  // The state above is stored even for a list too short to sort, so entries added later follow the
  // chosen column.
  if (items.size() < 2) return;
  std::vector<model::EntryRef> selected;
  for (int row : table.selectedRowIndexes())
    if (row >= 0 && row < static_cast<int>(items.size())) selected.push_back(items[static_cast<size_t>(row)]);
  table.deselectAll();
  appkit::NSSortDescriptor d = *column->sortDescriptorPrototype();
  if (descending) d = d.reversedSortDescriptor();
  d.sortStable(items, [](const model::EntryRef& e, const std::string& key) { return e->valueForKey(key); });
  table.reloadData();
  std::set<int> rows;
  for (const auto& e : selected)
    rows.insert(static_cast<int>(std::find(items.begin(), items.end(), e) - items.begin()));
  if (!rows.empty()) table.selectRowIndexes(rows, false);
}

core::Value entryCellValue(const model::EntryRef& entry, const appkit::NSTableColumn* column) {
  if (!entry || !column) return core::Value(std::string());
  return core::Value(entry->valueForKey(column->columnIdentifier()).value_or(std::string()));
}

std::string iconForCatalog(int catalog) {
  switch (catalog) {
    case model::kCatalogPersonal:
      return "usercard16x16.ico";
    case model::kCatalogFaxGroup:
      return "Faxgroup.ico";
    case model::kCatalogEmailGroup:
      return "Mailgroup.ico";
    case model::kCatalogServer:
      return "server16x16.ico";
    default:
      return {};
  }
}

}  // namespace bookvane
