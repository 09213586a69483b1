// The address-book look-up: picks fax recipients from the PC-fax book or the device's book, in two tabs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "appkit/Controls.h"
#include "appkit/TabView.h"
#include "appkit/TableView.h"
#include "appkit/Window.h"
#include "faxdeck/AddressRow.h"
#include "faxdeck/FaxDlg.h"
#include "faxdeck/Property.h"
#include "model/BaseEntry.h"

namespace model {
class AddressBookManager;
}

namespace faxdeck {

class addrBookLookup;

// Fills the look-up's tabs: the PC-fax listing and the device read, each behind its progress panel.
class LookupReader {
 public:
  virtual ~LookupReader() = default;
  // The rows of the fax dialog's PC-fax entries.
  virtual RowList listLocal(addrBookLookup& lookup) = 0;
  // Reads the device book into the look-up's device book: 0 read (rows set), 1 failed or cancelled,
  // 2 not logged in (the look-up then asks for the password).
  virtual int readDevice(addrBookLookup& lookup, RowList* rows) = 0;
};

// The look-up window; the fax dialog makes one per request, owns it and closes it once.
class addrBookLookup : public AddressLookup,
                       public appkit::NSWindowController,
                       public appkit::NSTableViewDataSource,
                       public appkit::NSTableViewDelegate,
                       public appkit::NSTabViewDelegate {
 public:
  // The reader fills the tabs; none lists the PC-fax book at once and has no device to read.
  explicit addrBookLookup(std::unique_ptr<LookupReader> reader = nullptr);
  ~addrBookLookup() override;

  // AddressLookup.
  bool bIsVaild(const std::vector<model::EntryRef>* entries, model::AddressBookManager* manager,
                const std::string& passwd, const printing::PMPrinter& printer,
                const RowList& senderinfo) override;
  RowList getRecipentInfoArray() override { return recipentInfoArray; }
  void close() override { appkit::NSWindowController::close(); }

  void awakeFromNib() override;
  void windowWillClose(appkit::NSWindow&) override;
  int numberOfRowsInTableView(appkit::NSTableView& tv) override;
  core::Value tableView(appkit::NSTableView& tv, appkit::NSTableColumn* column, int row) override;
  void tableViewSelectionDidChange(appkit::NSTableView&) override;
  void tableViewDidClickTableColumn(appkit::NSTableView& tv, appkit::NSTableColumn& column) override;
  void tabViewDidSelectTabViewItem(appkit::NSTabView&, appkit::NSTabViewItem& item) override;

  // The actions the interface file wires (a tab's button or field is the sender).
  void addBtnClick(appkit::NSObject* sender);
  void deleteBtnClick();
  void propertyBtnClick(appkit::NSObject* sender);
  void searchUsingToolbarSearchField(appkit::NSObject* sender);
  void startBtnClick() { end(true); }
  void closeBtnClick() { end(false); }

  // What the reads use and fill.
  const std::vector<model::EntryRef>& localEntries() const;
  model::AddressBookManager* localBook() const { return addressBookManager; }
  model::AddressBookManager& deviceBook() { return *RaddressBookManager; }
  const RowList& currentRows() const { return addressBookInfoArray; }
  bool isPCFaxTabListed() const { return localFlag; }
  bool isDeviceTabRead() const { return remoteFlag; }
  std::string password;
  bool bAuthoritySuccess = false;
  printing::PMPrinter printerSuper;

  appkit::NSTabView* mainTabview = nullptr;
  appkit::NSTabViewItem *localAddrBookButton = nullptr, *deviceAddrBookButton = nullptr;
  appkit::NSTableView *addressBookTableView = nullptr, *recipentTableView = nullptr,
                      *RaddressBookTableView = nullptr, *RrecipentTableView = nullptr;
  appkit::NSSearchField *searchBar = nullptr, *RsearchBar = nullptr;
  appkit::NSButton *addButton = nullptr, *propertyButton = nullptr, *deleteButton = nullptr,
                   *RaddButton = nullptr, *RpropertyButton = nullptr, *RdeleteButton = nullptr,
                   *startButton = nullptr, *stopButton = nullptr;

 private:
  bool onLocalTab() const { return mainTabview->selectedTabViewItem() == localAddrBookButton; }
  bool isRecipientTable(const appkit::NSTableView* tv) const {
    return tv == recipentTableView || tv == RrecipentTableView;
  }
  void fillLocalTableView();
  void listLocal();
  void readDevice();
  // The search of one tab's field; answers whether the rows changed.
  bool search(bool local, const std::string& text);
  void sortWithDescriptor(appkit::NSTableView& tv, const std::string& key, bool ascending);
  void resort(appkit::NSTableView& tv);
  void reloadAll();
  void end(bool ok);

  std::unique_ptr<LookupReader> m_reader;
  const std::vector<model::EntryRef>* addressEntries = nullptr;  // the fax dialog's, not owned
  model::AddressBookManager* addressBookManager = nullptr;       // the fax dialog's, not owned
  std::unique_ptr<model::AddressBookManager> RaddressBookManager;
  RowList addressBookInfoArray, cacheArray1, cacheArray2, recipentInfoArray;
  std::string searchText;
  int bisAscending = 0;
  bool localFlag = false, remoteFlag = false, response = false, m_running = false;
  std::unique_ptr<Property> property;
};

}  // namespace faxdeck
