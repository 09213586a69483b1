// The fax dialog: the recipient list (typed or looked up), a delayed send, a fax password, PC-fax books.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appkit/Controls.h"
#include "appkit/DatePicker.h"
#include "appkit/TableView.h"
#include "appkit/Window.h"
#include "faxdeck/AddressRow.h"
#include "faxdeck/FaxDialog.h"
#include "faxdeck/PDEHelpers.h"

namespace model {
class AddressBookManager;
class BaseEntry;
class LocalBookFile;
}  // namespace model

namespace faxdeck {

// The look-up window as the fax dialog runs it (the address-book look-up fills it).
class AddressLookup {
 public:
  virtual ~AddressLookup() = default;
  // Shows the look-up modally over the dialog's PC-fax book (entries and manager, none while the
  // dialog keeps no book) and recipients; true when it ended with OK.
  virtual bool bIsVaild(const std::vector<std::shared_ptr<model::BaseEntry>>* entries,
                        model::AddressBookManager* manager, const std::string& passwd,
                        const printing::PMPrinter& printer, const RowList& senderinfo) = 0;
  // The recipient list as the look-up left it.
  virtual RowList getRecipentInfoArray() = 0;
  virtual void close() = 0;
};
// Makes a look-up window; null when it cannot be made (its interface file missing).
using AddressLookupFactory = std::function<std::unique_ptr<AddressLookup>()>;
void setAddressLookupFactory(AddressLookupFactory factory);

// The modal fax dialog the pane runs at Print.
class FaxDlg : public FaxDialog,
               public appkit::NSWindowController,
               public appkit::NSTableViewDataSource,
               public appkit::NSTableViewDelegate {
 public:
  // The most recipients of one fax, and the byte limits of typed names and numbers.
  static constexpr size_t kMaxRecipients = 30, kNameBytes = 32, kNumberBytes = 50;
  // How far ahead a delayed send may lie: 23 hours 59 minutes.
  static constexpr double kMaxDelaySeconds = 86340;

  FaxDlg();
  ~FaxDlg() override;

  // FaxDialog: the run and the getters the pane reads after Start.
  bool bIsVaild(const std::string& name, const std::string& number,
                const printing::PMPrinter& printer) override;
  std::string getPhoneNumber() override;
  std::string getSenderName() override;
  bool isDelay() override { return isDelaySend; }
  std::string getDelay() override;
  std::string getPasswd() override;
  void front() override { showWindow(); }
  void close() override { appkit::NSWindowController::close(); }

  // The recipient list, in the order shown.
  const RowList& recipients() const { return senderInfoArray; }
  // Appends one recipient after the checks; 0 (added, or a duplicate declined) or -1 (no number).
  int addItmeToTableView(const std::string& name, const std::string& number);
  // Whether the last Add appended a row.
  bool lastAddAppended() const { return m_appended; }

  void awakeFromNib() override;
  void windowWillClose(appkit::NSWindow&) override;

  int numberOfRowsInTableView(appkit::NSTableView&) override;
  core::Value tableView(appkit::NSTableView&, appkit::NSTableColumn* column, int row) override;
  void tableViewSelectionDidChange(appkit::NSTableView&) override;
  void tableViewDidClickTableColumn(appkit::NSTableView& tv, appkit::NSTableColumn& column) override;

  // The actions the interface file wires.
  void addBtnClick(appkit::NSObject* sender);
  void editBtnClick(appkit::NSObject* sender);
  void deleteBtnClick();
  void startBtnClick();
  void closeBtnClick();
  void delaySendBtnClick();
  void lookupAddrBookBtnClick();
  void helpBtnClick();
  void myAddrBookFilePopUpPush();

  // The PC-fax book folder ("/"-terminated) and the book popup.
  std::string AddressBookBackupPath;
  // Rebuilds the popup: the folder's books (or "Default.dma") when asked, then "[Browse...]".
  void refreshList(bool withFiles);
  // The file panel for a book or a folder of books: 1 when a book file was chosen, else 0.
  int dirBtnClick();
  // Loads the selected book into the dialog's book; NO after a read error (an alert said so).
  bool myAddrBookFilePopUpClick();
  // Replaces the dialog's book by the open file's PC-fax entries and groups.
  void readFromADDRFile(model::LocalBookFile& file);
  void addEntry(const std::shared_ptr<model::BaseEntry>& entry);
  void deleteEntry(const std::shared_ptr<model::BaseEntry>& entry);
  // Adds the selected recipients to the selected book as new PC-fax entries and writes it.
  void addToAddrBookBtnClick();
  // The dialog's book and its entries in load order.
  model::AddressBookManager& addressBookManager() { return *m_addressBookManager; }
  const std::vector<std::shared_ptr<model::BaseEntry>>& entries() const { return addressEntries; }
  // The path of the selected book.
  std::string bookPath() const;

  appkit::NSTextField *senderNameTextField = nullptr, *phoneNumberTextField = nullptr;
  appkit::NSPopUpButton* myAddrBookFilePopUp = nullptr;
  appkit::NSSecureTextField* passwordSecureTextField = nullptr;
  appkit::NSButton *addButton = nullptr, *editButton = nullptr, *deleteButton = nullptr,
                   *addToAddrBookButton = nullptr, *lookupButton = nullptr, *helpButton = nullptr;
  appkit::NSTableView* recipentTableView = nullptr;
  appkit::NSButton* delaySendButton = nullptr;
  appkit::NSDatePicker* timeDatePicker = nullptr;
  appkit::NSButton *stopButton = nullptr, *startButton = nullptr;
  uint64_t numberOfLocalFiles = 0;

 private:
  // The ".dma" books of the folder, sorted by name (directory order is arbitrary).
  std::vector<std::string> bookFiles() const;
  void updateAddToBook();
  void emptyBook();
  void sortWithDescriptor(const std::string& key, bool ascending);
  void stop(bool started);

  CustomTextFieldFormatter *PassowrdTextFieldFormatter = nullptr, *NameTextFieldFormatter = nullptr,
                           *PhoneTextFieldFormatter = nullptr;  // owned by their fields
  printing::PMPrinter printer;
  RowList senderInfoArray;
  std::unique_ptr<model::AddressBookManager> m_addressBookManager;
  std::vector<std::shared_ptr<model::BaseEntry>> addressEntries;
  bool response = false, isDelaySend = false, m_running = false, m_appended = false;
};

}  // namespace faxdeck
