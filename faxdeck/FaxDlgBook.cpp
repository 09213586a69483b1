// The fax dialog's PC-fax books: the file panel, loading the selected book, and adding recipients to it.
#include <algorithm>
#include <filesystem>
#include <memory>

#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "appkit/SavePanel.h"
#include "core/folders.h"
#include "core/format.h"
#include "faxdeck/FaxDlg.h"
#include "faxdeck/FaxTexts.h"
#include "model/AddressBookManager.h"
#include "model/BookFile.h"
#include "model/LocalPersonalEntry.h"

namespace faxdeck {
namespace {

// Keeps the dialog's PC-fax book in the manager and in addressEntries side by side, and moves it
// to and from the file that bookPath names. That path joins the folder and the popup's title, so
// dirBtnClick has to keep the two in step. Loading empties the book first, and
// addToAddrBookBtnClick reloads it before adding, so leftovers of an abandoned attempt do not
// last. Adding checks the room, asks about duplicates, picks an ID for each new entry and rewrites
// the whole book only if it grew.
constexpr int kBookEntries = 500;
constexpr const char* kDuplicateText =
    "The following recipient has been registered in the Recipient List.\r\nPhone Number : %@\r\nName : "
    "%@\r\nAdd the same recipient?";

bool endsWithBookType(const std::string& name) {
  return name.size() > 4 &&
         (name.compare(name.size() - 4, 4, ".dma") == 0 || name.compare(name.size() - 4, 4, ".DMA") == 0);
}

void alertMessage(const char* key) { appkit::runAlertPanel(msg(key), {}); }
void alertInformative(const char* key) { appkit::runAlertPanel({}, msg(key)); }

}  // namespace

std::string FaxDlg::bookPath() const {
  return AddressBookBackupPath + myAddrBookFilePopUp->titleOfSelectedItem();
}

// Choosing a folder lists its books in the popup, while choosing a file leaves that book as the
// only one listed. Cancel changes neither folder nor popup.
int FaxDlg::dirBtnClick() {
  auto panel = appkit::NSOpenPanel::openPanel();
  panel->setCanChooseDirectories(true);
  int result = appkit::NSCancelButton;
  std::string chosen;
  // The panel's handler writes to these locals by reference, so the function must not return
  // before the handler has set this flag; the loop below waits for it.
  bool ended = false;
  panel->beginSheetForDirectory({}, {}, {"dma", "DMA"}, window(), [&](int code, const std::string& path) {
    result = code;
    chosen = path;
    ended = true;
  });
  // The panel is answered inside a session of the dialog's window, nested in the dialog's own.
  appkit::NSModalSession session = appkit::NSApp().beginModalSessionForWindow(window());
  while (!ended) appkit::NSApp().runModalSession(session);
  appkit::NSApp().endModalSession(session);

  if (result == appkit::NSOKButton) {
    std::error_code ec;
    const std::filesystem::path p(chosen);
    if (std::filesystem::is_directory(p, ec)) {
      AddressBookBackupPath = chosen + (chosen.ends_with('/') ? "" : "/");
      refreshList(true);
    } else {
      AddressBookBackupPath = p.parent_path().string() + "/";
      refreshList(false);
    }
    const std::string name = p.filename().string();
    // A folder without a book's ending in its name stops here with 0, and the popup keeps the item
    // refreshList selected.
    if (!endsWithBookType(name)) return 0;
    int found = -1;
    for (int i = 0; i < static_cast<int>(numberOfLocalFiles); ++i)
      if (myAddrBookFilePopUp->popUpMenu().itemAt(i)->title() == name) found = i;
    // After refreshList(false) no book is listed, so the name goes in at index 0 and the count
    // becomes 1, which is again the index of a "[Browse...]" item behind it.
    if (found < 0) {
      myAddrBookFilePopUp->insertItemWithTitle(name, 0);
      ++numberOfLocalFiles;
      found = 0;
    }
    myAddrBookFilePopUp->selectItemAtIndex(found);
  }
  if (myAddrBookFilePopUp->titleOfSelectedItem() == msg("[Browse...]"))
    addToAddrBookButton->setEnabled(false);
  else if (recipentTableView->numberOfSelectedRows() > 0)
    addToAddrBookButton->setEnabled(true);
  return result == appkit::NSOKButton ? 1 : 0;
}

// The manager decides first; an entry it refuses stays out of addressEntries too, so callers can
// tell from the size whether anything was added.
void FaxDlg::addEntry(const model::EntryRef& entry) {
  if (m_addressBookManager->addAddressEntry(entry)) addressEntries.push_back(entry);
}

void FaxDlg::deleteEntry(const model::EntryRef& entry) {
  std::erase(addressEntries, entry);
  m_addressBookManager->deleteAddressEntry(entry);
}

void FaxDlg::emptyBook() {
  // Loops over a copy because deleteEntry erases from addressEntries itself. The second pass
  // removes entries that only the manager holds.
  for (const model::EntryRef& e : std::vector<model::EntryRef>(addressEntries)) deleteEntry(e);
  for (int catalog : {model::kCatalogLocalPersonal, model::kCatalogLocalGroup})
    for (const model::EntryRef& e : m_addressBookManager->addressEntriesOfType(catalog))
      m_addressBookManager->deleteAddressEntry(e);
}

void FaxDlg::readFromADDRFile(model::LocalBookFile& file) {
  emptyBook();
  while (model::BookFileObject o = file.readNextEntry()) {
    // An object without an entry is passed over; only the end of the file's objects ends the loop.
    if (!o.entry) continue;
    const int catalog = o.entry->typeOfCatalog();
    if (catalog == model::kCatalogLocalPersonal || catalog == model::kCatalogLocalGroup) addEntry(o.entry);
  }
}

bool FaxDlg::myAddrBookFilePopUpClick() {
  if (!RunningOn107OrLater()) AddressBookBackupPath = core::documentsFolder() + "/";
  const std::string path = bookPath();
  model::LocalBookFile file;
  if (file.openFile(path, true)) {
    readFromADDRFile(file);
    file.closeFile();
    return true;
  }
  // The old book is dropped even on failure, so its entries cannot be taken for the selected
  // file's. A file that exists but does not open is an error, while a missing one counts as an
  // empty book.
  emptyBook();
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    alertMessage("Cannot read the file.");
    return false;
  }
  return true;  // a new book, not written yet
}

void FaxDlg::addToAddrBookBtnClick() {
  const std::set<int> selected = recipentTableView->selectedRowIndexes();
  if (selected.empty()) return;
  if (!myAddrBookFilePopUpClick()) return;
  // Only personal entries use up the 500 places, not groups. With 498 loaded, 2 are free, and
  // selecting 3 recipients is refused as a whole before any is added.
  int free = kBookEntries -
             static_cast<int>(std::count_if(addressEntries.begin(), addressEntries.end(), [](auto& e) {
               return e->typeOfCatalog() == model::kCatalogLocalPersonal;
             }));
  // Marks where the file's entries end: duplicates are sought only below it, and a larger size
  // later means that something was added.
  const size_t loaded = addressEntries.size();
  if (static_cast<int>(selected.size()) > free) {
    alertInformative("Cannot add to the file.");
    return;
  }
  const bool several = selected.size() > 1;
  for (int index : selected) {
    // The set runs in ascending order, so once one index lies beyond the list the rest do too.
    if (static_cast<size_t>(index) >= senderInfoArray.size()) break;
    const RowRef& row = senderInfoArray[static_cast<size_t>(index)];
    const std::string name = row->value("Name"), number = row->value("Phone Number");
    if (name.empty()) {
      // Nothing is written; entries added for earlier rows stay in the dialog's book only.
      alertInformative("The Registered Name has not been specified. It cannot be registered.");
      return;
    }
    bool skip = false, skipRest = false;
    for (size_t i = 0; i < loaded; ++i) {
      auto* e = dynamic_cast<model::LocalPersonalEntry*>(addressEntries[i].get());
      if (!e || e->name().value_or("") != name || e->faxNumber() != number) continue;
      int answer =
          appkit::runAlertPanel({}, core::format(msg(kDuplicateText), {e->faxNumber(), name}), msg("Cancel"),
                                msg("Yes"), several ? msg("Cancel to all") : std::string());
      // Cancel answers 1, Yes 0 and "Cancel to all" -1. The last also ends the loop, but entries
      // added for earlier rows are still written.
      skip = answer != 0;
      skipRest = answer == -1;
      break;
    }
    if (skipRest) break;
    if (skip) continue;
    auto entry = std::make_shared<model::LocalPersonalEntry>();
    // Takes the lowest usable ID: with 1, 2 and 4 in use it is 3. If none is usable it stays 501,
    // outside the range.
    int id = kBookEntries + 1;
    for (int candidate = 1; candidate <= kBookEntries; ++candidate)
      if (m_addressBookManager->isEntryIdentifierUsable(static_cast<std::uint16_t>(candidate),
                                                        model::kCatalogLocalPersonal)) {
        id = candidate;
        break;
      }
    m_addressBookManager->setEntry(entry, core::Value(name), "Name", nullptr, true);
    m_addressBookManager->setEntry(entry, core::Value(number), "Phone Number", nullptr, true);
    m_addressBookManager->setEntry(entry, core::Value(std::string()), "E-Mail Address", nullptr, true);
    m_addressBookManager->setEntry(entry, core::Value(id), "ID", nullptr, true);
    addEntry(entry);
    --free;
  }

  if (!RunningOn107OrLater()) AddressBookBackupPath = core::documentsFolder() + "/";
  // Nothing grew, because the user declined or the manager refused, so the file is left untouched.
  if (addressEntries.size() <= loaded) {
    if (m_addressBookManager->getEntryCountOfType(model::kCatalogLocalPersonal | model::kCatalogLocalGroup) >=
        kBookEntries)
      alertInformative("Cannot add to the file.");
    return;
  }
  // The book is written to a temporary file renamed over the old one: a failed write leaves it whole.
  model::LocalBookFile file;
  if (!file.openFile(bookPath(), false)) {
    alertMessage("Cannot write the file.");
    return;
  }
  for (int catalog : {model::kCatalogLocalPersonal, model::kCatalogLocalGroup})
    for (const model::EntryRef& e : m_addressBookManager->addressEntriesOfType(catalog))
      if (!file.writeEntry(*e)) {
        // A partly written book is discarded, so it never takes the old one's place.
        file.discard();
        alertMessage("Cannot write the file.");
        return;
      }
  // Closing can fail as well, so success is announced only after it.
  if (!file.closeFile()) {
    alertMessage("Cannot write the file.");
    return;
  }
  alertInformative("Added to Address Book");
}

}  // namespace faxdeck
