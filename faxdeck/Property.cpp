// The read-only property sheet of one address row.
#include "faxdeck/Property.h"

#include <algorithm>

#include "appkit/Application.h"
#include "faxdeck/EntryTexts.h"
#include "faxdeck/FaxTexts.h"
#include "model/AddressBookManager.h"
#include "model/GroupEntry.h"

namespace faxdeck {

// A mode other than 0 or 1 gives the group interface. The constructor and bIsVaild() treat such a
// mode as a group in their last branches too, so the three must change together.
const char* Property::interfaceFor(int mode) {
  return mode == kLocalPerson ? "Property" : mode == kDevicePerson ? "RProperty" : "GroupProperty";
}

Property::Property(int mode) : NSWindowController(interfaceFor(mode), pluginBundle()), gMode(mode) {
  outlet("name", name);
  outlet("stopButton", stopButton);
  // Just the outlets of the mode's own interface are declared. The pointers of the others stay
  // null, and code shared by the modes tests for that.
  if (mode == kLocalPerson || mode == kDevicePerson) outlet("phoneNumber", phoneNumber);
  if (mode == kLocalPerson) {
    outlet("note", note);
    outlet("company", company);
  } else if (mode == kDevicePerson) {
    outlet("mail", mail);
  } else {
    outlet("memberTableView", memberTableView);
  }
  addAction("closeBtnClick:", [this](appkit::NSObject*) { closeBtnClick(); });
}

// The sheet is the member table's data source and delegate, so it detaches itself before its rows
// are destroyed and the table cannot call back into a dead object.
Property::~Property() {
  if (memberTableView) {
    memberTableView->setDataSource(nullptr);
    memberTableView->setDelegate(nullptr);
  }
}

void Property::awakeFromNib() {
  stopButton->setRole("cancel");
  window()->center();
}

void Property::windowWillClose(appkit::NSWindow&) {
  if (m_running) closeBtnClick();
}

// Fills the fields or the member rows first and then blocks in the modal loop until
// closeBtnClick() stops it.
bool Property::bIsVaild(const std::optional<std::string>& nameText, const std::optional<std::string>& phone,
                        const std::optional<std::string>& mailText,
                        const std::optional<std::string>& noteText,
                        const std::optional<std::string>& companyText, const AddressRow* group,
                        const model::AddressBookManager* manager) {
  appkit::NSWindow* w = window();
  if (!w) return false;
  // An absent text leaves the field alone, while a present but empty one clears it.
  auto put = [](appkit::NSTextField* field, const std::optional<std::string>& text) {
    if (field && text) field->setStringValue(*text);
  };
  put(name, nameText);
  if (gMode == kDevicePerson) {
    put(phoneNumber, phone);
    put(mail, mailText);
  } else if (gMode == kLocalPerson) {
    put(phoneNumber, phone);
    put(company, companyText);
    put(note, noteText);
  } else {
    // Emptied first, so a second run does not add its members to those of the first. Without a
    // group, its entry or a manager the table stays empty.
    senderInfoArray.clear();
    if (group && group->GroupEntry && manager) {
      if (auto entries = manager->getMembersOfGroup(*group->GroupEntry))
        for (const model::EntryRef& e : *entries) {
          // A member without a name or fax number still gets a row, which merely lacks that key,
          // so the row count matches the member count.
          auto row = std::make_shared<AddressRow>();
          if (auto n = entryName(*e)) row->values["Name"] = *n;
          if (std::string fax = entryFaxNumber(*e); !fax.empty()) row->values["Phone Number"] = fax;
          senderInfoArray.push_back(row);
        }
    }
    if (memberTableView) memberTableView->reloadData();
  }
  response = false;
  m_running = true;
  appkit::NSApp().runModalForWindow(w);
  m_running = false;
  return response;
}

// m_running is cleared before stopModal(), so a window close after the button click does not stop
// a second session.
void Property::closeBtnClick() {
  if (!m_running) return;
  response = false;
  m_running = false;
  appkit::NSApp().stopModal();
}

int Property::numberOfRowsInTableView(appkit::NSTableView&) {
  return static_cast<int>(senderInfoArray.size());
}

// Column identifiers serve as the row keys "Name" and "Phone Number", so the interface file must
// use these same strings. A missing column or a row outside the array gives an empty value.
core::Value Property::tableView(appkit::NSTableView&, appkit::NSTableColumn* column, int row) {
  if (!column || row < 0 || static_cast<size_t>(row) >= senderInfoArray.size()) return core::Value();
  return core::Value(senderInfoArray[static_cast<size_t>(row)]->value(column->columnIdentifier()));
}

// The indicator image is the only record of the sort direction. A first click finds no ascending
// arrow and sorts ascending, the second finds it and sorts descending, the third ascending again.
// The other columns lose their arrows, so returning to one starts at ascending.
void Property::tableViewDidClickTableColumn(appkit::NSTableView& tv, appkit::NSTableColumn& column) {
  for (appkit::NSTableColumn* c : tv.tableColumns())
    if (c != &column) c->setIndicatorImage("");
  tv.setHighlightedTableColumn(&column);
  bool ascending = column.indicatorImage() != "NSAscendingSortIndicator";
  sortWithDescriptor(column.columnIdentifier(), ascending);
  column.setIndicatorImage(ascending ? "NSAscendingSortIndicator" : "NSDescendingSortIndicator");
}

// Reorders senderInfoArray itself, the array the table reads its cells from, so members() follows
// the new order.
void Property::sortWithDescriptor(const std::string& key, bool ascending) {
  sortRowsKeepingSelection(*memberTableView, senderInfoArray, key, ascending);
}

}  // namespace faxdeck
