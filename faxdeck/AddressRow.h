// Address and recipient rows of the fax windows: texts by column identifier, and a group's entry.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace appkit {
class NSTableView;
}

namespace model {
class GroupEntry;
}

namespace faxdeck {

// One row; a row picked into the recipient list is the same object, so selections follow it.
struct AddressRow {
  std::map<std::string, std::string> values;  // "Name", "Phone Number", "Email Address", "Note", "Company"
  std::shared_ptr<model::GroupEntry> GroupEntry;  // set exactly for a group row

  bool has(const std::string& key) const { return values.count(key) != 0; }
  // The text under the key; empty when absent.
  std::string value(const std::string& key) const;
  // A group row holds its group; its shown number "Group" alone does not make it one.
  bool isGroup() const { return GroupEntry != nullptr; }
};

using RowRef = std::shared_ptr<AddressRow>;
using RowList = std::vector<RowRef>;

// A recipient row of the fax dialog: name, number and an empty e-mail address.
RowRef makeRecipientRow(const std::string& name, const std::string& number);
// Sorts rows by one key, texts compared by code point (case-sensitive); equal rows keep their order.
void sortRows(RowList& rows, const std::string& key, bool ascending);
// Sorts a table's rows by one key and selects again the rows that were selected.
void sortRowsKeepingSelection(appkit::NSTableView& table, RowList& rows, const std::string& key,
                              bool ascending);
// The characters a fax number may hold.
inline constexpr const char* kFaxNumberCharacters = "0123456789*#:-";
// Whether the text is empty or holds only fax-number characters.
bool isFaxNumberText(const std::string& text);
// The text without the characters a fax number may not hold.
std::string faxNumberCharactersOf(const std::string& text);

}  // namespace faxdeck
