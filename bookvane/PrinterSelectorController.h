// The modal printer selector: the supported print queues, Offline and Close.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "TableView.h"
#include "appkit/Application.h"
#include "appkit/Window.h"
#include "core/value.h"
#include "printing/PrintQueues.h"

namespace bookvane {

// The row last chosen by a double click, selected again when the selector is next shown.
extern int g_selectedRow;

// Whether a make and model begins with one of the bundle's "SupportedModules" (case-sensitive).
bool isSupportFax(const std::string& makeAndModel);

// Lists the supported queues and lets the user choose one, work offline or quit.
class PrinterSelectorController : public appkit::NSWindowController,
                                  public appkit::NSTableViewDataSource,
                                  public appkit::NSTableViewDelegate,
                                  public TableViewMouseDownDelegate,
                                  public TableViewKeyDownDelegate {
 public:
  // The row keys, which are also the list's column identifiers.
  static constexpr const char* kModelName = "Model Name";
  static constexpr const char* kPrinterName = "Printer Name";
  static constexpr const char* kConnectedTo = "Connected To";

  explicit PrinterSelectorController(printing::PrintQueues& queues);
  ~PrinterSelectorController() override;

  // Builds the list and, unless a single queue is taken on the first pass, runs the selector:
  // 0 Close, 1 a queue was chosen, 2 Offline.
  int selectPrinter(bool firstPass);
  // The chosen queue's device URI and name.
  const std::string& selectedPrinterLocation() const { return m_selectedPrinterLocation; }
  const std::string& selectedPrinterName() const { return m_selectedPrinterName; }
  // Rebuilds the rows from the printing system.
  void makeList();
  virtual bool isSupportedFax(const std::string& makeAndModel) const { return isSupportFax(makeAndModel); }
  // Reloads the list.
  void refreshUI();
  const std::vector<core::Dict>& printerInfoArray() const { return m_printerInfoArray; }

  int numberOfRowsInTableView(appkit::NSTableView& tv) override;
  core::Value tableView(appkit::NSTableView& tv, appkit::NSTableColumn* column, int row) override;
  void tableViewMouseDown(TableView& table, const appkit::NSEvent& event) override;
  void tableViewKeyDown(TableView& table, const appkit::NSEvent& event) override;
  void awakeFromNib() override;

  TableView* m_tableView = nullptr;
  appkit::NSButton* btnOffline = nullptr;
  appkit::NSButton* btnClose = nullptr;
  appkit::NSTextField* textSelect = nullptr;
  appkit::NSTableColumn* column = nullptr;

 protected:
  // Records the chosen queue's device URI and name.
  void setSelectedPrinter(std::string location, std::string name) {
    m_selectedPrinterLocation = std::move(location);
    m_selectedPrinterName = std::move(name);
  }

 private:
  // Takes the row as the chosen queue and stops the selector.
  void choose(int row);

  printing::PrintQueues& m_queues;
  std::vector<core::Dict> m_printerInfoArray;
  std::string m_selectedPrinterLocation, m_selectedPrinterName;
  int response = 0;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace bookvane
