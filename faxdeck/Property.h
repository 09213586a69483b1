// The read-only property sheet of one address row: a person's texts, or a group's name and members.
#pragma once

#include <optional>
#include <string>

#include "appkit/Controls.h"
#include "appkit/TableView.h"
#include "appkit/Window.h"
#include "faxdeck/AddressRow.h"

namespace model {
class AddressBookManager;
}

namespace faxdeck {

// One sheet, made by the look-up for one row and closed by it; only Close (Escape) ends it.
class Property : public appkit::NSWindowController,
                 public appkit::NSTableViewDataSource,
                 public appkit::NSTableViewDelegate {
 public:
  // The modes and the interface file of each: a PC-fax person, a device person, a group.
  static constexpr int kLocalPerson = 0, kDevicePerson = 1, kGroup = 2;
  static const char* interfaceFor(int mode);

  explicit Property(int mode);
  ~Property() override;

  // Fills the sheet for its mode (absent texts leave their fields as loaded) and runs it; answers NO.
  bool bIsVaild(const std::optional<std::string>& name, const std::optional<std::string>& phone,
                const std::optional<std::string>& mail, const std::optional<std::string>& note,
                const std::optional<std::string>& company, const AddressRow* group,
                const model::AddressBookManager* manager);
  // The member rows shown (mode 2), in the table's order.
  const RowList& members() const { return senderInfoArray; }

  void awakeFromNib() override;
  void windowWillClose(appkit::NSWindow&) override;
  int numberOfRowsInTableView(appkit::NSTableView&) override;
  core::Value tableView(appkit::NSTableView&, appkit::NSTableColumn* column, int row) override;
  void tableViewDidClickTableColumn(appkit::NSTableView& tv, appkit::NSTableColumn& column) override;

  appkit::NSTextField *name = nullptr, *phoneNumber = nullptr, *mail = nullptr, *note = nullptr,
                      *company = nullptr;
  appkit::NSTableView* memberTableView = nullptr;
  appkit::NSButton* stopButton = nullptr;

 private:
  void closeBtnClick();
  void sortWithDescriptor(const std::string& key, bool ascending);

  int gMode;
  RowList senderInfoArray;
  bool response = false, m_running = false;
};

}  // namespace faxdeck
