// The store of the entry table's columns: defaults from AddressBook.plist, the user's choice and widths.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/value.h"

namespace bookvane {

// The column settings the main window builds its table and sort menu from (the column chooser's store).
namespace CustomizeViewController {
// "DefaultColumns" of AddressBook.plist's "TableView"; none when the file, dictionary or key is missing.
std::optional<std::vector<std::string>> defaultItemsForDisplay();
// The user's "SelectedColumns", else the defaults.
std::optional<std::vector<std::string>> selectedItemsForDisplay();
// The user's "AvailableColumns", else the property list's; none when neither exists.
std::optional<core::Dict> availableItemsForSelect();
// Store the choice or the column dictionary in the user defaults, written at once; false when not written.
bool updateSelectedItemsForDisplay(const std::vector<std::string>& items);
bool updateAvailableItemsForSelect(const core::Dict& items);
// Copies the property list's "AvailableColumns" to the user defaults when they hold none yet.
void makeSureUserDefaultAvailableExist();
// The sort-menu tag of a column identifier, -1 when it has none.
int tagOfColumn(const core::Dict& available, const std::string& identifier);
// The stored width of a column, or a fallback when none is stored or it is not a sane width.
int widthOfColumn(const core::Dict& available, const std::string& identifier, int fallback);
}  // namespace CustomizeViewController

}  // namespace bookvane
