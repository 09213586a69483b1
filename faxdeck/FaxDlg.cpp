// The fax dialog: set-up, the recipient list's Add, Edit, Delete and sort, Start's checks, the look-up.
#include "faxdeck/FaxDlg.h"

#include <algorithm>
#include <filesystem>

#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "core/date.h"
#include "core/folders.h"
#include "core/format.h"
#include "core/text.h"
#include "faxdeck/FaxCheckAlerts.h"
#include "faxdeck/FaxHelp.h"
#include "faxdeck/FaxJobOptions.h"
#include "faxdeck/FaxTexts.h"
#include "faxdeck/LookupReads.h"
#include "faxdeck/addrBookLookup.h"
#include "model/AddressBookManager.h"

namespace faxdeck {
namespace {

// Runs the modal fax dialog around one row list, senderInfoArray, which typing, editing, deleting,
// sorting and the look-up change and which the getters turn into the fax's numbers and names.
// bIsVaild adds a number it was given, then blocks in the modal loop until stop records the
// answer. startBtnClick moves a number still in the field into the list and returns, so sending
// takes another press. The look-up loads the selected book first and may then replace the whole
// list. The table reads its rows from the list by index, so a change of the list is followed by
// reloadData.
constexpr const char* kLimitText =
    "Cannot add to Recipient List.\r\nOnly up to 30 entries can be added to Recipient List.";
constexpr const char* kDuplicateText =
    "The following recipient has been registered in the Recipient List.\r\nPhone Number : %@\r\nName : "
    "%@\r\nAdd the same recipient?";

// The function-local static is built at first use, so a maker can be set at any time. While it is
// empty, lookupAddrBookBtnClick falls back to makeDeviceLookup.
AddressLookupFactory& lookupFactory() {
  static AddressLookupFactory f;
  return f;
}

// An alert of the dialog: every text a key of "msg" (an empty one stays empty).
int alert(const std::string& message, const std::string& informative, const std::string& first = {},
          const std::string& second = {}) {
  auto text = [](const std::string& key) { return key.empty() ? key : msg(key); };
  return appkit::runAlertPanel(text(message), text(informative), text(first), text(second));
}

// Both getters build from this copy, which keeps the list's order, so the number and the name at
// one position belong to the same recipient.
std::vector<FaxRecipient> asRecipients(const RowList& rows) {
  std::vector<FaxRecipient> out;
  for (const RowRef& r : rows) out.push_back({r->value("Name"), r->value("Phone Number")});
  return out;
}

}  // namespace

void setAddressLookupFactory(AddressLookupFactory factory) { lookupFactory() = std::move(factory); }

// Ties the names used in the interface file to members and handlers; a renamed outlet or action
// must change in both places.
FaxDlg::FaxDlg() : NSWindowController("FaxDlg", pluginBundle()) {
  outlet("senderNameTextField", senderNameTextField);
  outlet("phoneNumberTextField", phoneNumberTextField);
  outlet("myAddrBookFilePopUp", myAddrBookFilePopUp);
  outlet("passwordSecureTextField", passwordSecureTextField);
  outlet("addButton", addButton);
  outlet("editButton", editButton);
  outlet("deleteButton", deleteButton);
  outlet("addToAddrBookButton", addToAddrBookButton);
  outlet("lookupButton", lookupButton);
  outlet("helpButton", helpButton);
  outlet("recipentTableView", recipentTableView);
  outlet("delaySendButton", delaySendButton);
  outlet("timeDatePicker", timeDatePicker);
  outlet("stopButton", stopButton);
  outlet("startButton", startButton);
  // Add and Edit pass their sender on because addBtnClick treats the edit button differently when
  // the list is full.
  addAction("addBtnClick:", [this](appkit::NSObject* sender) { addBtnClick(sender); });
  addAction("editBtnClick:", [this](appkit::NSObject* sender) { editBtnClick(sender); });
  addAction("deleteBtnClick:", [this](appkit::NSObject*) { deleteBtnClick(); });
  addAction("startBtnClick:", [this](appkit::NSObject*) { startBtnClick(); });
  addAction("closeBtnClick:", [this](appkit::NSObject*) { closeBtnClick(); });
  addAction("delaySendBtnClick:", [this](appkit::NSObject*) { delaySendBtnClick(); });
  addAction("lookupAddrBookBtnClick:", [this](appkit::NSObject*) { lookupAddrBookBtnClick(); });
  addAction("helpBtnClick:", [this](appkit::NSObject*) { helpBtnClick(); });
  addAction("myAddrBookFilePopUpPush:", [this](appkit::NSObject*) { myAddrBookFilePopUpPush(); });
  addAction("addToAddrBookBtnClick:", [this](appkit::NSObject*) { addToAddrBookBtnClick(); });
}

// The table is detached before the lists are cleared, so it cannot ask this object for rows while
// it goes away. The outlet is tested because it stays null until the interface is loaded.
FaxDlg::~FaxDlg() {
  if (recipentTableView) {
    recipentTableView->setDataSource(nullptr);
    recipentTableView->setDelegate(nullptr);
  }
  senderInfoArray.clear();
  addressEntries.clear();
}

// Uses the outlets without null checks, so they must be bound before this runs.
void FaxDlg::awakeFromNib() {
  startButton->setRole("default");
  stopButton->setRole("cancel");
  isDelaySend = false;
  deleteButton->setEnabled(false);
  addToAddrBookButton->setEnabled(false);
  AddressBookBackupPath = core::documentsFolder() + "/";
  recipentTableView->setAllowsMultipleSelection(true);

  auto password = std::make_unique<CustomTextFieldFormatter>();
  password->setMaximumLength(4);
  password->setNumberOnly(true);
  // The plain pointer is taken before the move, since the field owns the formatter afterwards; the
  // member must not be used once the field is gone. The other two formatters follow the same
  // pattern.
  PassowrdTextFieldFormatter = password.get();
  passwordSecureTextField->setFormatter(std::move(password));
  auto name = std::make_unique<CustomTextFieldFormatter>();
  // The same limit that addItmeToTableView cuts to, so what passes the field and what is stored
  // agree; the number's limit below is shared in the same way.
  name->setMaximumLength(static_cast<int>(kNameBytes));
  NameTextFieldFormatter = name.get();
  senderNameTextField->setFormatter(std::move(name));
  auto number = std::make_unique<CustomTextFieldFormatter>();
  number->setMaximumLength(static_cast<int>(kNumberBytes));
  number->setPhoneNumber(true);
  number->setTF(2, addButton);
  PhoneTextFieldFormatter = number.get();
  phoneNumberTextField->setFormatter(std::move(number));
  addButton->setEnabled(false);
  editButton->setEnabled(false);

  timeDatePicker->setDateValue(core::Date::now());
  timeDatePicker->setEnabled(delaySendButton->state() != 0);
  m_addressBookManager = std::make_unique<model::AddressBookManager>();
  addressEntries.clear();
  senderInfoArray.clear();

  refreshList(true);
  recipentTableView->reloadData();
  if (!senderInfoArray.empty()) recipentTableView->selectRow(0);
  window()->center();
}

// Closing the window during a run counts as cancelling. After Start, stop has already cleared
// m_running, so a later close cannot turn the answer back to false.
void FaxDlg::windowWillClose(appkit::NSWindow&) {
  if (m_running) stop(false);
}

bool FaxDlg::bIsVaild(const std::string& name, const std::string& number, const printing::PMPrinter& p) {
  appkit::NSWindow* w = window();
  if (!w) return false;
  senderNameTextField->setStringValue(name);
  phoneNumberTextField->setStringValue(number);
  // Without a sender the ordinary limit and checks apply, so a bad number raises its alert before
  // the dialog runs. A good one becomes the first step into the list and leaves both fields empty.
  if (!number.empty()) addBtnClick(nullptr);
  printer = p;
  for (auto b :
       {appkit::NSWindowButton::NSWindowCloseButton, appkit::NSWindowButton::NSWindowMiniaturizeButton,
        appkit::NSWindowButton::NSWindowZoomButton})
    w->standardWindowButton(b)->setHidden(true);
  // Cleared before each run, so that an earlier Start cannot answer for this one.
  response = false;
  m_running = true;
  appkit::NSApp().runModalForWindow(w);
  m_running = false;
  return response;
}

// Acts only on the dialog's own run and only once: a second call returns at the guard instead of
// stopping some other modal loop or overwriting the answer.
void FaxDlg::stop(bool started) {
  if (!m_running) return;
  response = started;
  m_running = false;
  appkit::NSApp().stopModal();
}

std::string FaxDlg::getPhoneNumber() { return recipientList(asRecipients(senderInfoArray)); }

std::string FaxDlg::getSenderName() { return nameList(asRecipients(senderInfoArray)); }

// The cast drops fractions of a second, so 1000.7 becomes 1000. The picker has a value even
// without a delayed send, so isDelay() has to be asked first.
std::string FaxDlg::getDelay() {
  return delayTime(static_cast<std::time_t>(timeDatePicker->dateValue().secondsSince1970));
}

std::string FaxDlg::getPasswd() { return passwordSecureTextField->stringValue(); }

// m_appended is cleared before anything else, so each early return correctly reports that no row
// was added.
void FaxDlg::addBtnClick(appkit::NSObject* sender) {
  m_appended = false;
  // With 30 rows, Add stops at the limit alert, while Edit passes because 30 > 30 is false. With
  // 31 rows Edit returns as well, silently.
  if (sender && sender == editButton) {
    // The edit path takes a row out right after, so the list may hold 31 rows for a moment.
    if (senderInfoArray.size() > kMaxRecipients) return;
  } else if (senderInfoArray.size() >= kMaxRecipients) {
    alert("", kLimitText);
    return;
  }
  const std::string number = phoneNumberTextField->stringValue();
  // The fields are emptied even when the user declines a duplicate, because addItmeToTableView
  // answers 0 for that too.
  if (isFaxNumberText(number)) {
    addItmeToTableView(senderNameTextField->stringValue(), number);
    senderNameTextField->setStringValue("");
    phoneNumberTextField->setStringValue("");
    addButton->setEnabled(false);
    recipentTableView->reloadData();
    return;
  }
  // The field keeps what faxNumberCharactersOf leaves of the text, selected after the alert so
  // that the user can correct or overtype it.
  phoneNumberTextField->setStringValue(faxNumberCharactersOf(number));
  ShowFaxCheckError(hostText("Phone Number"));
  phoneNumberTextField->selectText();
}

int FaxDlg::addItmeToTableView(const std::string& name, const std::string& number) {
  if (number.empty()) {
    ShowFaxCheckError(hostText("Phone Number"));
    phoneNumberTextField->selectText();
    return -1;
  }
  // Cut at whole characters, never inside one.
  const std::string cutNumber(core::cutUtf8(number, kNumberBytes));
  // The limit counts bytes: 31 ASCII letters followed by a two-byte character make 33 bytes, and
  // the cut leaves the 31 letters.
  const std::string cutName(core::cutUtf8(name, kNameBytes));
  // Cut values are compared with stored ones, so two long names that differ only after the cut
  // count as the same recipient if their numbers match.
  for (const RowRef& row : senderInfoArray) {
    if (row->value("Name") != cutName || row->value("Phone Number") != cutNumber) continue;
    int answer = appkit::runAlertPanel({}, core::format(msg(kDuplicateText), {cutNumber, cutName}),
                                       msg("Yes"), msg("Cancel"));
    // Yes is the first button and answers 1; anything else leaves the list alone. The result 0
    // covers both outcomes, and m_appended, cleared beforehand by addBtnClick, tells them apart.
    if (answer != 1) return 0;
    // One agreement is enough, however many equal rows the list already holds.
    break;
  }
  senderInfoArray.push_back(makeRecipientRow(cutName, cutNumber));
  m_appended = true;
  return 0;
}

// Moves the selected row out of the list and into the fields, where it stays until Add or Start
// puts it back. Text already in the fields is offered to the list first: with 30 rows it becomes
// row 31, and taking out the selected row brings the count back to 30.
void FaxDlg::editBtnClick(appkit::NSObject* sender) {
  const int selected = recipentTableView->selectedRow();
  if (selected < 0) return;
  if (!senderNameTextField->stringValue().empty() || !phoneNumberTextField->stringValue().empty())
    addBtnClick(sender ? sender : editButton);
  // An added row goes to the end, so the selected index still names the selected row.
  if (static_cast<size_t>(selected) >= senderInfoArray.size()) return;
  RowRef row = senderInfoArray[static_cast<size_t>(selected)];
  senderNameTextField->setStringValue(row->value("Name"));
  phoneNumberTextField->setStringValue(row->value("Phone Number"));
  addButton->setEnabled(true);
  senderInfoArray.erase(senderInfoArray.begin() + selected);
  recipentTableView->reloadData();
}

void FaxDlg::deleteBtnClick() {
  std::set<int> rows = recipentTableView->selectedRowIndexes();
  if (rows.empty()) return;
  // Cancel is the first button and Yes the second, so here agreement is 0, the reverse of the
  // duplicate question.
  if (alert("", "OK to delete this recipient?", "Cancel", "Yes") != 0) return;
  // Goes from the highest index down so that the remaining indexes stay right. For rows 1 and 3,
  // erasing 1 first would move old row 4 to index 3 and delete that one instead.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    if (static_cast<size_t>(*it) < senderInfoArray.size())
      senderInfoArray.erase(senderInfoArray.begin() + *it);
  recipentTableView->reloadData();
  // The old indexes now stand for other rows, which must not remain selected for the next Delete.
  recipentTableView->deselectAll();
}

void FaxDlg::startBtnClick() {
  appkit::NSWindow* w = window();
  // A number left in the field is never sent unseen: this press only tries to add it, and the
  // dialog stays open whether or not that worked.
  if (!phoneNumberTextField->stringValue().empty()) {
    w->makeFirstResponder(phoneNumberTextField);
    addBtnClick(nullptr);
    // Said only when a row was appended; the 30th typed row goes in without it.
    if (m_appended && senderInfoArray.size() < kMaxRecipients)
      alert("", "The current Phone Number has been added automatically to the Recipient List.");
    return;
  }
  const double ahead = timeDatePicker->dateValue().timeIntervalSince(core::Date::now());
  // The limit itself is refused: 23 * 3600 + 59 * 60 = 86340 seconds ahead raises the alert, 86339
  // passes.
  if (isDelaySend && ahead >= kMaxDelaySeconds) {
    alert("Invaild delay interval", "Interval must less than 23 hours and 59 minutes");
    return;
  }
  // A time that has come or gone cannot be waited for, so isDelay() answers false and the fax goes
  // without a delay. This includes a picker left at the time the dialog was set up.
  if (ahead <= 0) isDelaySend = false;
  if (senderInfoArray.empty()) {
    alert("Invaild recipent", "You have not specified a recipent");
    return;
  }
  // The field's edit check lets other scripts' digits through; the device takes ASCII digits only.
  const std::string password = passwordSecureTextField->stringValue();
  // An empty password passes, since nothing in it fails the digit test; the fax then has none.
  if (password.find_first_not_of("0123456789") != std::string::npos) {
    ShowFaxCheckError("Password");
    passwordSecureTextField->selectText();
    return;
  }
  w->makeFirstResponder(senderNameTextField);
  w->setViewsNeedDisplay();
  stop(true);
}

void FaxDlg::closeBtnClick() { stop(false); }

void FaxDlg::delaySendBtnClick() {
  isDelaySend = delaySendButton->state() != 0;
  timeDatePicker->setEnabled(isDelaySend);
}

// With "[Browse...]" selected there is no book to load, so the file panel comes first, and
// cancelling it or picking a folder ends the action here.
void FaxDlg::lookupAddrBookBtnClick() {
  if (RunningOn107OrLater() && myAddrBookFilePopUp->titleOfSelectedItem() == msg("[Browse...]") &&
      dirBtnClick() == 0)
    return;
  std::unique_ptr<AddressLookup> lookup = lookupFactory() ? lookupFactory()() : makeDeviceLookup();
  // A read error has been said; the look-up goes on with what the book holds.
  myAddrBookFilePopUpClick();
  if (!lookup) return;
  // The look-up works from the current recipients, and its list replaces them only after OK;
  // otherwise the dialog's list stays as it was.
  if (lookup->bIsVaild(&addressEntries, m_addressBookManager.get(), "", printer, senderInfoArray)) {
    senderInfoArray = lookup->getRecipentInfoArray();
    recipentTableView->reloadData();
  }
  lookup->close();
}

void FaxDlg::helpBtnClick() { AHGotoPage("VedUZORoreZiVuza"); }

void FaxDlg::myAddrBookFilePopUpPush() {
  if (RunningOn107OrLater()) updateAddToBook();
}

// Adding to a book needs both a selected recipient and a popup title that names a file, which
// "[Browse...]" does not.
void FaxDlg::updateAddToBook() {
  addToAddrBookButton->setEnabled(recipentTableView->numberOfSelectedRows() > 0 &&
                                  myAddrBookFilePopUp->titleOfSelectedItem() != msg("[Browse...]"));
}

// A folder that cannot be opened gives an empty list rather than an exception at opening. The
// match is on lower-case ".dma" with at least one character before it.
std::vector<std::string> FaxDlg::bookFiles() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(AddressBookBackupPath, ec)) {
    std::string n = e.path().filename().string();
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".dma") == 0 && !e.is_directory(ec)) names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void FaxDlg::refreshList(bool withFiles) {
  myAddrBookFilePopUp->removeAllItems();
  if (withFiles) {
    std::vector<std::string> names = bookFiles();
    if (names.empty()) names.push_back("Default.dma");
    for (const std::string& n : names) myAddrBookFilePopUp->addItemWithTitle(n);
  }
  myAddrBookFilePopUp->selectItemAtIndex(0);
  // Counted before "[Browse...]" is appended, so the count is also that item's index: with two
  // books at 0 and 1 it is 2, and the selection below lands on it.
  numberOfLocalFiles = static_cast<uint64_t>(myAddrBookFilePopUp->numberOfItems());
  if (!RunningOn107OrLater()) return;
  myAddrBookFilePopUp->addItemWithTitle(msg("[Browse...]"));
  myAddrBookFilePopUp->selectItemAtIndex(static_cast<int>(numberOfLocalFiles));
  addToAddrBookButton->setEnabled(false);
}

int FaxDlg::numberOfRowsInTableView(appkit::NSTableView&) { return static_cast<int>(senderInfoArray.size()); }

// A missing column or a row beyond the list gives an empty value. The column identifier serves as
// the row's key, so it has to match keys such as "Name" and "Phone Number".
core::Value FaxDlg::tableView(appkit::NSTableView&, appkit::NSTableColumn* column, int row) {
  if (!column || row < 0 || static_cast<size_t>(row) >= senderInfoArray.size()) return core::Value();
  return core::Value(senderInfoArray[static_cast<size_t>(row)]->value(column->columnIdentifier()));
}

void FaxDlg::tableViewSelectionDidChange(appkit::NSTableView&) {
  bool selected = recipentTableView->numberOfSelectedRows() > 0;
  editButton->setEnabled(selected);
  deleteButton->setEnabled(selected);
  updateAddToBook();
}

// The indicator image is the only record of the sort direction. A column without one sorts
// ascending, the next click on it descending, and clicking another column clears it, so coming
// back starts ascending again.
void FaxDlg::tableViewDidClickTableColumn(appkit::NSTableView& tv, appkit::NSTableColumn& column) {
  for (appkit::NSTableColumn* c : tv.tableColumns())
    if (c != &column) c->setIndicatorImage("");
  tv.setHighlightedTableColumn(&column);
  bool ascending = column.indicatorImage() != "NSAscendingSortIndicator";
  sortWithDescriptor(column.columnIdentifier(), ascending);
  column.setIndicatorImage(ascending ? "NSAscendingSortIndicator" : "NSDescendingSortIndicator");
}

// Passing the edit button gives a double click the same allowance at a full list as the button
// itself.
void FaxDlg::tableViewMouseDown(bookvane::TableView&, const appkit::NSEvent& event) {
  if (event.type == appkit::NSEvent::Type::LeftMouseDown && event.clickCount > 1) editBtnClick(editButton);
}

// Sorts the list itself and not just its display, so the numbers and names handed to the fax
// follow the new order.
void FaxDlg::sortWithDescriptor(const std::string& key, bool ascending) {
  sortRowsKeepingSelection(*recipentTableView, senderInfoArray, key, ascending);
}

}  // namespace faxdeck
