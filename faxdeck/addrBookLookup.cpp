// The address-book look-up: tabs, the recipients it adds and deletes, search, sort and property sheets.
#include "faxdeck/addrBookLookup.h"

#include <algorithm>

#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "core/format.h"
#include "faxdeck/EntryTexts.h"
#include "faxdeck/FaxCheckAlerts.h"
#include "faxdeck/FaxTexts.h"
#include "faxdeck/LookupRows.h"
#include "faxdeck/PasswordWnd.h"
#include "faxdeck/SearchText.h"
#include "model/AddressBookManager.h"
#include "model/GroupEntry.h"

namespace faxdeck {
namespace {

// Checked before a recipient is appended: with 29 in the list one more fits, with 30 the next is
// refused. The list handed to bIsVaild() is taken as it comes, without this check.
constexpr size_t kMaxRecipients = 30;
// The 30 is written out in the text, so it must change together with kMaxRecipients.
constexpr const char* kLimitText =
    "Cannot add to Recipient List.\r\nOnly up to 30 entries can be added to Recipient List.";
constexpr const char* kDuplicateText =
    "The following recipient has been registered in the Recipient List.\r\nPhone Number : %@\r\nName : "
    "%@\r\nAdd the same recipient?";

// Gives localEntries() something to return by reference when there is no book. The vector is
// static because a reference to a local one would dangle.
const std::vector<model::EntryRef>& noEntries() {
  static const std::vector<model::EntryRef> none;
  return none;
}

// The duplicate question: 1 Yes, 0 Cancel, -1 Yes to all (offered with several rows selected).
int askDuplicate(const std::string& number, const std::string& name, bool several) {
  // The arguments fill the placeholders in order, so the number must come before the name, as in
  // kDuplicateText.
  return appkit::runAlertPanel({}, core::format(msg(kDuplicateText), {number, name}), msg("Yes"),
                               msg("Cancel"), several ? msg("Yes to all") : std::string());
}

// A duplicate needs both texts to be exactly equal: the same name with another number is a new
// recipient. Returns the first match, or null when there is none.
RowRef findRecipient(const RowList& list, const std::string& name, const std::string& number) {
  for (const RowRef& r : list)
    if (r->value("Name") == name && r->value("Phone Number") == number) return r;
  return nullptr;
}

}  // namespace

addrBookLookup::addrBookLookup(std::unique_ptr<LookupReader> reader)
    : NSWindowController("addrBookLookup", pluginBundle()), m_reader(std::move(reader)) {
  outlet("mainTabview", mainTabview);
  outlet("localAddrBookButton", localAddrBookButton);
  outlet("deviceAddrBookButton", deviceAddrBookButton);
  outlet("addressBookTableView", addressBookTableView);
  outlet("recipentTableView", recipentTableView);
  outlet("RaddressBookTableView", RaddressBookTableView);
  outlet("RrecipentTableView", RrecipentTableView);
  outlet("searchBar", searchBar);
  outlet("RsearchBar", RsearchBar);
  outlet("addButton", addButton);
  outlet("propertyButton", propertyButton);
  outlet("deleteButton", deleteButton);
  outlet("RaddButton", RaddButton);
  outlet("RpropertyButton", RpropertyButton);
  outlet("RdeleteButton", RdeleteButton);
  outlet("startButton", startButton);
  outlet("stopButton", stopButton);
  // The add, property and search actions pass their sender on, because those methods tell the two
  // tabs apart by it. The others need no sender.
  addAction("startBtnClick:", [this](appkit::NSObject*) { startBtnClick(); });
  addAction("closeBtnClick:", [this](appkit::NSObject*) { closeBtnClick(); });
  addAction("addBtnClick:", [this](appkit::NSObject* s) { addBtnClick(s); });
  addAction("deleteBtnClick:", [this](appkit::NSObject*) { deleteBtnClick(); });
  addAction("propertyBtnClick:", [this](appkit::NSObject* s) { propertyBtnClick(s); });
  addAction("searchUsingToolbarSearchField:",
            [this](appkit::NSObject* s) { searchUsingToolbarSearchField(s); });
}

// The tables and the tab view hold plain pointers to this object as data source or delegate, so
// these are cleared before it goes. The outlets are still null if the interface was never loaded,
// hence the checks.
addrBookLookup::~addrBookLookup() {
  for (appkit::NSTableView* tv :
       {addressBookTableView, recipentTableView, RaddressBookTableView, RrecipentTableView})
    if (tv) {
      tv->setDataSource(nullptr);
      tv->setDelegate(nullptr);
    }
  if (mainTabview) mainTabview->setDelegate(nullptr);
}

void addrBookLookup::awakeFromNib() {
  // Nothing is selected to act on yet; tableViewSelectionDidChange() turns the buttons on later.
  for (appkit::NSButton* b :
       {addButton, propertyButton, deleteButton, RaddButton, RpropertyButton, RdeleteButton})
    b->setEnabled(false);
  startButton->setRole("default");
  stopButton->setRole("cancel");
  // deviceBook() dereferences this pointer, so it must not be called before this point.
  RaddressBookManager = std::make_unique<model::AddressBookManager>();
  searchText.clear();
  addressBookInfoArray.clear();
  localFlag = remoteFlag = false;
  // 0 means no column has been clicked yet, 1 ascending and 2 descending. The searches only test
  // for non-zero and leave the direction to resort().
  bisAscending = 0;
  for (appkit::NSTableView* tv :
       {addressBookTableView, recipentTableView, RaddressBookTableView, RrecipentTableView}) {
    tv->setAllowsMultipleSelection(true);
  }
  reloadAll();
  window()->center();
}

void addrBookLookup::reloadAll() {
  for (appkit::NSTableView* tv :
       {addressBookTableView, recipentTableView, RaddressBookTableView, RrecipentTableView}) {
    tv->reloadData();
    // Selects the first row only where nothing is selected, so an existing selection is kept.
    if (tv->numberOfRows() > 0 && tv->selectedRow() < 0) tv->selectRow(0);
  }
}

const std::vector<model::EntryRef>& addrBookLookup::localEntries() const {
  return addressEntries ? *addressEntries : noEntries();
}

// Shows the window and blocks until end() stops the modal loop. Returns true only when the user
// pressed Start; the caller then fetches the edited list with getRecipentInfoArray().
bool addrBookLookup::bIsVaild(const std::vector<model::EntryRef>* entries, model::AddressBookManager* manager,
                              const std::string& passwd, const printing::PMPrinter& printer,
                              const RowList& senderinfo) {
  appkit::NSWindow* w = window();
  if (!w) return false;
  mainTabview->setDelegate(this);
  password = passwd;
  printerSuper = printer;
  setPCFaxBook(entries, manager);
  // listLocal() appends to cacheArray1 instead of replacing it, so rows left here would be listed
  // twice after a tab switch.
  cacheArray1.clear();
  cacheArray2.clear();
  // The list is a copy although its rows are shared: adding, deleting and sorting here leave the
  // caller's own list as it was.
  recipentInfoArray = senderinfo;  // the same row objects, in the same order
  recipentTableView->reloadData();
  fillLocalTableView();
  // Starting from false makes every ending other than Start count as a cancel. m_running must be
  // set before the modal loop, because end() ignores calls without it.
  response = false;
  m_running = true;
  appkit::NSApp().runModalForWindow(w);
  m_running = false;
  return response;
}

// Only the first call counts. After Start, closing the window also reaches windowWillClose(), but
// m_running is already false by then, so the stored true is not overwritten by a cancel.
void addrBookLookup::end(bool ok) {
  if (!m_running) return;
  response = ok;
  m_running = false;
  appkit::NSApp().stopModal();
  window()->orderOut();
}

void addrBookLookup::windowWillClose(appkit::NSWindow&) {
  if (m_running) end(false);
}

// Does the first fill for whichever tab is selected when the window opens. Once either tab is
// loaded, tabViewDidSelectTabViewItem() takes over.
void addrBookLookup::fillLocalTableView() {
  if (localFlag || remoteFlag) return;
  if (mainTabview->selectedTabViewItem() == localAddrBookButton) {
    listLocal();
  } else if (mainTabview->selectedTabViewItem() == deviceAddrBookButton) {
    // Read once, without the password prompt, whatever the result.
    RowList rows;
    int result = m_reader ? m_reader->readDevice(*this, &rows) : 1;
    addressBookInfoArray = result == 0 ? rows : RowList();
    RaddressBookTableView->reloadData();
    cacheArray2 = addressBookInfoArray;
    // Set even after a failed read, so a later switch back shows the cached rows, perhaps none.
    // readDevice() differs: it sets the flag only on success.
    remoteFlag = true;
  }
}

void addrBookLookup::listLocal() {
  // The rows come whole from the listing, so no table reads a list in the making.
  RowList rows = m_reader ? m_reader->listLocal(*this) : listLocalEntries(localEntries(), {});
  addressBookInfoArray = rows;
  addressBookTableView->reloadData();
  cacheArray1.insert(cacheArray1.end(), rows.begin(), rows.end());
  localFlag = true;
}

// Repeats the read for as long as the device answers 2 and the user confirms a password. For
// example, 2, a confirmed prompt, then 0 fills the tab on the second round; a result of 1 ends at
// once.
void addrBookLookup::readDevice() {
  for (;;) {
    RowList rows;
    int result = m_reader ? m_reader->readDevice(*this, &rows) : 1;
    if (result == 0) {
      addressBookInfoArray = rows;
      cacheArray2 = rows;
      remoteFlag = true;
      RaddressBookTableView->reloadData();
      return;
    }
    if (result == 2) {
      PasswordWnd prompt;
      bool confirmed = prompt.bIsVaild();
      // The reader is given this object and takes the password from it, so the new one must be
      // stored before the loop goes round again.
      password = prompt.getPassword();
      prompt.close();
      if (confirmed) continue;
    }
    // Failed, cancelled, or no new password: empty, and read again on the next switch here.
    addressBookInfoArray.clear();
    RaddressBookTableView->reloadData();
    return;
  }
}

// Both tabs share addressBookInfoArray, so a switch saves the rows of the tab being left and
// brings in those of the other. The caches hold the rows that are not showing.
void addrBookLookup::tabViewDidSelectTabViewItem(appkit::NSTabView&, appkit::NSTabViewItem& item) {
  searchBar->setStringValue("");
  RsearchBar->setStringValue("");
  if (&item == localAddrBookButton) {
    // Drops the filter of the tab being left before its rows are saved. With 50 device rows
    // filtered to 3, this brings back all 50; without it cacheArray2 would keep just the 3.
    // Restored rows come in cache order, so a chosen sort is applied again.
    if (search(false, "") && bisAscending) resort(*RaddressBookTableView);
    searchText.clear();
    if (localFlag) {
      cacheArray2 = addressBookInfoArray;
      addressBookInfoArray = cacheArray1;
      addressBookTableView->reloadData();
    } else {
      listLocal();
    }
  } else if (&item == deviceAddrBookButton) {
    if (search(true, "") && bisAscending) resort(*addressBookTableView);
    searchText.clear();
    // Saved before either branch, since readDevice() replaces addressBookInfoArray and empties it
    // when the read fails.
    cacheArray1 = addressBookInfoArray;
    if (remoteFlag) {
      addressBookInfoArray = cacheArray2;
      RaddressBookTableView->reloadData();
    } else {
      readDevice();
    }
  }
  // The table passed here does not matter, as the method ignores it and looks at the selected tab.
  tableViewSelectionDidChange(*addressBookTableView);
}

void addrBookLookup::tableViewMouseDown(bookvane::TableView& table, const appkit::NSEvent& event) {
  if (event.type != appkit::NSEvent::Type::LeftMouseDown || event.clickCount < 2) return;
  // The tab's own button is passed as sender, because addBtnClick() picks its table and book from
  // it.
  if (&table == addressBookTableView) addBtnClick(addButton);
  if (&table == RaddressBookTableView) addBtnClick(RaddButton);
  if (isRecipientTable(&table)) deleteBtnClick();
}

void addrBookLookup::addBtnClick(appkit::NSObject* sender) {
  // Any sender other than addButton is treated as the device tab.
  const bool local = sender == addButton;
  appkit::NSTableView* table = local ? addressBookTableView : RaddressBookTableView;
  appkit::NSTableView* recipients = local ? recipentTableView : RrecipentTableView;
  model::AddressBookManager* book = local ? addressBookManager : RaddressBookManager.get();
  const bool several = table->numberOfSelectedRows() > 1;
  // yesToAll holds for the rest of this click, across persons and groups, and is forgotten at the
  // next one.
  bool yesToAll = false, ended = false;
  // Works on a copy, so the selected indexes keep pointing at the same rows while the alerts below
  // are open.
  const RowList rows = addressBookInfoArray;
  for (int index : table->selectedRowIndexes()) {
    // The indexes rise, so once one lies past the end the later ones do too and the loop can stop.
    if (ended || index < 0 || static_cast<size_t>(index) >= rows.size()) break;
    const RowRef& row = rows[static_cast<size_t>(index)];
    const std::string number = row->value("Phone Number");
    if (number.empty()) continue;
    if (!row->isGroup()) {
      // A person numbered "Group" is refused here like any other bad number.
      if (!isFaxNumberText(number)) {
        ShowFaxCheckError(hostText("Phone Number"));
        continue;
      }
      // Compares with the list as it grows, so two equal rows selected together also raise the
      // question at the second one.
      if (!yesToAll && findRecipient(recipentInfoArray, row->value("Name"), number)) {
        int answer = askDuplicate(number, row->value("Name"), several);
        // Cancel leaves out this row only; the remaining selected rows are still handled.
        if (answer == 0) continue;
        if (answer == -1) yesToAll = true;
      }
      if (recipentInfoArray.size() >= kMaxRecipients) {
        appkit::runAlertPanel({}, msg(kLimitText));
        ended = true;
        break;
      }
      recipentInfoArray.push_back(row);
      continue;
    }
    // A group is replaced by its members. Without a book, or when the group is not found, the list
    // stays empty and nothing is added.
    std::vector<model::EntryRef> members;
    if (book)
      if (auto found = book->getMembersOfGroup(*row->GroupEntry)) members = *found;
    // One flag per member, because the questions are asked in a first pass and the adding is done
    // in a second. Members are thus compared with the list as it stood before this group, not with
    // each other. Those without a fax number are left out without an alert.
    std::vector<bool> skipped(members.size(), false);
    for (size_t m = 0; m < members.size(); ++m) skipped[m] = entryFaxNumber(*members[m]).empty();
    if (!yesToAll) {
      for (size_t m = 0; m < members.size(); ++m) {
        if (skipped[m]) continue;
        const std::string name = entryName(*members[m]).value_or(""), fax = entryFaxNumber(*members[m]);
        RowRef same = findRecipient(recipentInfoArray, name, fax);
        if (!same) continue;
        int answer = askDuplicate(same->value("Phone Number"), same->value("Name"), several);
        if (answer == 0) skipped[m] = true;
        // Members refused earlier stay skipped. If the first duplicate is cancelled and the second
        // answered with Yes to all, the first is still left out and the rest go on to the second
        // pass.
        if (answer == -1) {
          yesToAll = true;
          break;
        }
      }
    }
    for (size_t m = 0; m < members.size(); ++m) {
      if (skipped[m]) continue;
      // With 28 recipients and a group of four valid members, two are added, the third meets the
      // limit and raises the alert, and the fourth is not tried.
      if (recipentInfoArray.size() >= kMaxRecipients) {
        appkit::runAlertPanel({}, msg(kLimitText));
        break;  // the rest of this group; the next row meets the limit again
      }
      const model::BaseEntry& e = *members[m];
      const std::string fax = entryFaxNumber(e);
      if (!isFaxNumberText(fax)) {
        ShowFaxCheckError(hostText("Phone Number"));
        continue;
      }
      // The member's own texts, uncut.
      auto recipient = std::make_shared<AddressRow>();
      // The key is set only when the entry has a name, so has("Name") can tell a missing name from
      // an empty one.
      if (auto n = entryName(e)) recipient->values["Name"] = *n;
      recipient->values["Phone Number"] = fax;
      if (local) {
        if (std::string t = entryNote(e); !t.empty()) recipient->values["Note"] = t;
        if (std::string t = entryCompany(e); !t.empty()) recipient->values["Company"] = t;
      } else if (std::string t = entryEmailAddress(e); !t.empty()) {
        recipient->values["Email Address"] = t;
      }
      recipentInfoArray.push_back(recipient);
    }
  }
  recipients->reloadData();
  table->reloadData();
  // With the selection gone, pressing Add again does not add the same rows twice.
  table->deselectAll();
}

void addrBookLookup::deleteBtnClick() {
  appkit::NSTableView* table = onLocalTab() ? recipentTableView : RrecipentTableView;
  std::set<int> rows = table->selectedRowIndexes();
  if (rows.empty()) return;
  // The first button answers 1 and the second 0, as in askDuplicate(). Cancel comes first here, so
  // 0 means Yes.
  if (appkit::runAlertPanel({}, msg("OK to delete this recipient?"), msg("Cancel"), msg("Yes")) != 0) return;
  // Erases from the highest index down, because an erase shifts the rows behind it. For rows 1 and
  // 3, erasing 1 first would move row 3 to index 2.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    if (static_cast<size_t>(*it) < recipentInfoArray.size())
      recipentInfoArray.erase(recipentInfoArray.begin() + *it);
  table->reloadData();
  table->deselectAll();
}

void addrBookLookup::propertyBtnClick(appkit::NSObject* sender) {
  const bool local = sender == propertyButton;
  appkit::NSTableView* table = local ? addressBookTableView : RaddressBookTableView;
  model::AddressBookManager* book = local ? addressBookManager : RaddressBookManager.get();
  const RowList rows = addressBookInfoArray;
  const std::set<int> selected = table->selectedRowIndexes();
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    // Skips instead of stopping, because the indexes run downwards here and a smaller one may
    // still be in range.
    if (*it < 0 || static_cast<size_t>(*it) >= rows.size()) continue;
    const RowRef& row = rows[static_cast<size_t>(*it)];
    // Passes a missing key on as nullopt, so the sheet can tell it from a text that is present but
    // empty.
    auto text = [&](const char* key) -> std::optional<std::string> {
      if (!row->has(key)) return std::nullopt;
      return row->value(key);
    };
    const int mode = row->isGroup() ? Property::kGroup
                     : local        ? Property::kLocalPerson
                                    : Property::kDevicePerson;
    // One sheet at a time, owned here and closed once.
    property = std::make_unique<Property>(mode);
    if (property->window()) {
      if (mode == Property::kLocalPerson)
        property->bIsVaild(text("Name"), text("Phone Number"), text("Email Address"), text("Note"),
                           text("Company"), nullptr, nullptr);
      else if (mode == Property::kDevicePerson)
        property->bIsVaild(text("Name"), text("Phone Number"), text("Email Address"), std::string(),
                           std::string(), nullptr, nullptr);
      else
        property->bIsVaild(text("Name"), "Group", std::string(), std::string(), std::string(), row.get(),
                           book);
      property->close();
    }
    property.reset();
  }
}

// Narrows the current rows when the new text contains the old one, since a longer text cannot
// match more. Going from "an" to "ann" filters what is showing; going from "ann" to "an", or to an
// empty field, starts again from the cache.
bool addrBookLookup::search(bool local, const std::string& text) {
  appkit::NSTableView* table = local ? addressBookTableView : RaddressBookTableView;
  const RowList& cache = local ? cacheArray1 : cacheArray2;
  bool changed = false;
  if (!searchText.empty() && text.find(searchText) == std::string::npos) {
    addressBookInfoArray = cache;  // start again from all rows
    changed = true;
  }
  searchText = text;
  if (!text.empty() && !addressBookInfoArray.empty()) {
    table->deselectAll();
    std::vector<appkit::NSTableColumn*> columns = table->tableColumns();
    // Searches the first two columns the table reports; a match in either one is enough. With a
    // single column both names are the same, and without columns "Name" is used.
    std::string first = columns.size() > 0 ? columns[0]->columnIdentifier() : "Name";
    std::string second = columns.size() > 1 ? columns[1]->columnIdentifier() : first;
    RowList matching;
    for (const RowRef& r : addressBookInfoArray)
      if (containsCD(r->value(first), text) || containsCD(r->value(second), text)) matching.push_back(r);
    // Filtering can only remove rows, so an equal count means the same rows and no reload is
    // needed.
    if (matching.size() != addressBookInfoArray.size()) {
      addressBookInfoArray = std::move(matching);
      changed = true;
    }
  }
  if (changed) table->reloadData();
  return changed;
}

void addrBookLookup::searchUsingToolbarSearchField(appkit::NSObject* sender) {
  const bool local = sender == searchBar;
  appkit::NSSearchField* field = local ? searchBar : RsearchBar;
  // Column sorts do not reach the caches, so rows restored from one may be out of the chosen
  // order.
  if (search(local, field->stringValue()) && bisAscending)
    resort(local ? *addressBookTableView : *RaddressBookTableView);
}

int addrBookLookup::numberOfRowsInTableView(appkit::NSTableView& tv) {
  // The current rows belong to the selected tab; the other tab's address table shows none.
  if ((&tv == addressBookTableView && !onLocalTab()) || (&tv == RaddressBookTableView && onLocalTab()))
    return 0;
  // Both recipient tables show the one recipient list, whichever tab is selected.
  return static_cast<int>(isRecipientTable(&tv) ? recipentInfoArray.size() : addressBookInfoArray.size());
}

core::Value addrBookLookup::tableView(appkit::NSTableView& tv, appkit::NSTableColumn* column, int row) {
  const RowList& list = isRecipientTable(&tv) ? recipentInfoArray : addressBookInfoArray;
  if (!column || row < 0 || static_cast<size_t>(row) >= list.size()) return core::Value();
  // Column identifiers double as the keys of the row's values, such as "Phone Number", so the two
  // must stay equal.
  return core::Value(list[static_cast<size_t>(row)]->value(column->columnIdentifier()));
}

// Judges by the selected tab alone, so it also serves after a tab switch, when no selection has
// changed.
void addrBookLookup::tableViewSelectionDidChange(appkit::NSTableView&) {
  const bool local = onLocalTab();
  appkit::NSTableView* addresses = local ? addressBookTableView : RaddressBookTableView;
  appkit::NSTableView* recipients = local ? recipentTableView : RrecipentTableView;
  (local ? deleteButton : RdeleteButton)->setEnabled(recipients->numberOfSelectedRows() > 0);
  (local ? addButton : RaddButton)->setEnabled(addresses->numberOfSelectedRows() > 0);
  (local ? propertyButton : RpropertyButton)->setEnabled(addresses->numberOfSelectedRows() > 0);
}

void addrBookLookup::tableViewDidClickTableColumn(appkit::NSTableView& tv, appkit::NSTableColumn& column) {
  for (appkit::NSTableColumn* c : tv.tableColumns())
    if (c != &column) c->setIndicatorImage("");
  tv.setHighlightedTableColumn(&column);
  // The direction comes from the column's present indicator: the first click has none and sorts
  // ascending, the second finds the ascending image and sorts descending, the third ascending
  // again.
  const bool ascending = column.indicatorImage() != "NSAscendingSortIndicator";
  bisAscending = ascending ? 1 : 2;
  sortWithDescriptor(tv, column.columnIdentifier(), ascending);
  const char* indicator = ascending ? "NSAscendingSortIndicator" : "NSDescendingSortIndicator";
  // More than decoration: the next click and resort() both read the direction back from this
  // image.
  column.setIndicatorImage(indicator);
  if (!isRecipientTable(&tv)) return;
  // Both recipient tables show the one list: the other shows the same order.
  appkit::NSTableView* other = &tv == recipentTableView ? RrecipentTableView : recipentTableView;
  // Each table has column objects of its own, so the matching column is found by its identifier.
  for (appkit::NSTableColumn* c : other->tableColumns()) {
    bool same = c->columnIdentifier() == column.columnIdentifier();
    c->setIndicatorImage(same ? indicator : "");
    if (same) other->setHighlightedTableColumn(c);
  }
  other->reloadData();
}

void addrBookLookup::sortWithDescriptor(appkit::NSTableView& tv, const std::string& key, bool ascending) {
  sortRowsKeepingSelection(tv, isRecipientTable(&tv) ? recipentInfoArray : addressBookInfoArray, key,
                           ascending);
}

// Repeats the order last chosen for this table instead of toggling it. bisAscending is shared by
// all the tables, so this one may have no highlighted column; it then falls back on "Name", or
// does nothing if that is missing.
void addrBookLookup::resort(appkit::NSTableView& tv) {
  appkit::NSTableColumn* column = tv.highlightedTableColumn();
  if (!column) {
    column = tv.tableColumnWithIdentifier("Name");
    if (!column) return;
    tv.setHighlightedTableColumn(column);
  }
  sortWithDescriptor(tv, column->columnIdentifier(), column->indicatorImage() == "NSAscendingSortIndicator");
}

}  // namespace faxdeck
