// Address and recipient rows of the fax windows.
#include "faxdeck/AddressRow.h"

#include "appkit/TableView.h"

#include <algorithm>
#include <set>
#include <string_view>

namespace faxdeck {

// Builds, reads, filters and sorts the rows of the fax windows' tables. Rows are shared pointers,
// so sorting moves references and a row keeps its identity, which is what lets a selection be
// restored afterwards.
std::string AddressRow::value(const std::string& key) const {
  auto it = values.find(key);
  return it == values.end() ? std::string() : it->second;
}

RowRef makeRecipientRow(const std::string& name, const std::string& number) {
  auto row = std::make_shared<AddressRow>();
  row->values = {{"Name", name}, {"Phone Number", number}, {"Email Address", ""}};
  return row;
}

void sortRows(RowList& rows, const std::string& key, bool ascending) {
  // UTF-8 bytes compare in code-point order.
  std::stable_sort(rows.begin(), rows.end(), [&](const RowRef& a, const RowRef& b) {
    // Descending swaps the operands rather than negating the test, which keeps the comparison
    // strict and equal rows in their order.
    return ascending ? a->value(key) < b->value(key) : b->value(key) < a->value(key);
  });
}

bool isFaxNumberText(const std::string& text) {
  return text.find_first_not_of(kFaxNumberCharacters) == std::string::npos;
}

std::string faxNumberCharactersOf(const std::string& text) {
  std::string out;
  // The set is ASCII, so no byte of a longer character can be kept alone.
  for (char c : text)
    if (std::string_view(kFaxNumberCharacters).find(c) != std::string_view::npos) out += c;
  return out;
}

void sortRowsKeepingSelection(appkit::NSTableView& table, RowList& rows, const std::string& key,
                              bool ascending) {
  // Row numbers change with the sort, so the selection is remembered as row objects, and it must
  // be read before deselectAll() clears it.
  RowList kept;
  for (int r : table.selectedRowIndexes())
    if (static_cast<size_t>(r) < rows.size()) kept.push_back(rows[static_cast<size_t>(r)]);
  table.deselectAll();
  sortRows(rows, key, ascending);
  table.reloadData();
  std::set<int> again;
  for (size_t i = 0; i < rows.size(); ++i)
    if (std::find(kept.begin(), kept.end(), rows[i]) != kept.end()) again.insert(static_cast<int>(i));
  if (!again.empty()) table.selectRowIndexes(again, false);
}

}  // namespace faxdeck
