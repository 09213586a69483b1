// The modal printer selector.
#include "PrinterSelectorController.h"

#include "core/bundle.h"
#include "core/format.h"

namespace bookvane {

// Lists the supported print queues and runs a modal session until the user picks a row, Close or
// Offline. selectPrinter fills m_printerInfoArray first, because loading the window and drawing
// the table both read it. Each way out stores response before stopping the session, and
// selectPrinter returns that value. The remembered row is a global, so it outlives the controller
// and the next selector can start on it.
int g_selectedRow = 0;

bool isSupportFax(const std::string& makeAndModel) {
  std::shared_ptr<core::Bundle> bundle = core::Bundle::main();
  const core::Value* supported = bundle ? bundle->objectForInfoDictionaryKey("SupportedModules") : nullptr;
  // Without a bundle, the key or an array under it, no model counts as supported.
  if (!supported || !supported->array()) return false;
  // Elements that are not strings are skipped. A prefix "AB 1" accepts "AB 100" but neither "ab
  // 100" nor the shorter "AB".
  for (const core::Value& prefix : *supported->array())
    if (const std::string* p = prefix.string(); p && makeAndModel.compare(0, p->size(), *p) == 0) return true;
  return false;
}

PrinterSelectorController::PrinterSelectorController(printing::PrintQueues& queues)
    : NSWindowController("PrinterSelector"), m_queues(queues) {
  outlet("tableView", m_tableView);
  outlet("btnOffline", btnOffline);
  outlet("btnClose", btnClose);
  outlet("textSelect", textSelect);
  outlet("column", column);
  addAction("closeBtnClick:", [this](appkit::NSObject*) {
    response = 0;
    appkit::NSApp().stopModal();
  });
  addAction("offlineBtnClick:", [this](appkit::NSObject*) {
    response = 2;
    appkit::NSApp().stopModal();
  });
}

// The reload queued by awakeFromNib tests this flag before it touches the controller.
PrinterSelectorController::~PrinterSelectorController() { *m_alive = false; }

void PrinterSelectorController::makeList() {
  m_printerInfoArray.clear();
  for (const printing::PrintQueue& q : m_queues.list()) {
    if (q.makeAndModel.empty() || !isSupportedFax(q.makeAndModel)) continue;
    // Together with the test above, this gives each row a non-empty model, name and URI, which is
    // why selectPrinter and choose use the result of find without a null check.
    if (q.id.empty() || q.deviceUri.empty()) continue;
    core::Dict row;
    row.set(kModelName, q.makeAndModel);
    row.set(kPrinterName, q.id);
    row.set(kConnectedTo, q.deviceUri);
    m_printerInfoArray.push_back(std::move(row));
  }
}

int PrinterSelectorController::selectPrinter(bool firstPass) {
  makeList();
  // A lone queue is taken without showing the window, but only on the first pass; later the window
  // appears even for one queue, so Offline and Close can be reached.
  if (firstPass && m_printerInfoArray.size() == 1) {
    m_selectedPrinterLocation = m_printerInfoArray[0].find(kConnectedTo)->stringValue();
    m_selectedPrinterName = m_printerInfoArray[0].find(kPrinterName)->stringValue();
    return 1;
  }
  // Reset for each run, so a session that stops without a choice counts as Close and not as the
  // previous answer.
  response = 0;
  appkit::NSWindow* w = window();
  if (!w) return 0;
  appkit::NSModalSession session = appkit::NSApp().beginModalSessionForWindow(w);
  while (appkit::NSApp().runModalSession(session) == appkit::NSRunContinuesResponse) {
  }
  appkit::NSApp().endModalSession(session);
  return response;
}

void PrinterSelectorController::awakeFromNib() {
  m_tableView->reloadData();
  int rows = static_cast<int>(m_printerInfoArray.size());
  if (rows > 0) {
    // The list may have shrunk since the row was remembered: row 4 is kept with five rows but
    // becomes 0 with three.
    int row = g_selectedRow > 0 && g_selectedRow < rows ? g_selectedRow : 0;
    m_tableView->selectRow(row);
    g_selectedRow = row;
  }
  btnClose->setTitle(core::localized("Close"));
  btnOffline->setTitle(core::localized("Offline"));
  textSelect->setStringValue(core::format("%@:", {core::localized("Select Device")}));
  std::shared_ptr<core::Bundle> bundle = core::Bundle::main();
  const core::Value* name = bundle ? bundle->objectForInfoDictionaryKey("CFBundleDisplayName") : nullptr;
  window()->setTitle(name && name->string() ? *name->string() : core::localized("Bookvane"));
  // One more reload once the session runs.
  std::weak_ptr<bool> alive = m_alive;
  // The call does not wait, so the block may run after the controller is gone; it therefore holds
  // a weak pointer and does nothing once the flag has expired or is false.
  appkit::performOnMainThread(
      [this, alive] {
        if (auto a = alive.lock(); a && *a) refreshUI();
      },
      false, true);
  window()->center();
}

void PrinterSelectorController::refreshUI() {
  if (m_tableView) m_tableView->reloadData();
}

int PrinterSelectorController::numberOfRowsInTableView(appkit::NSTableView&) {
  return static_cast<int>(m_printerInfoArray.size());
}

core::Value PrinterSelectorController::tableView(appkit::NSTableView&, appkit::NSTableColumn* c, int row) {
  if (row < 0 || static_cast<size_t>(row) >= m_printerInfoArray.size() || !c) return {};
  // The column identifiers are the row keys, so renaming one without the other leaves the cells
  // empty.
  const core::Value* v = m_printerInfoArray[static_cast<size_t>(row)].find(c->columnIdentifier());
  return v ? *v : core::Value();
}

void PrinterSelectorController::choose(int row) {
  // The row is not range-checked here; callers pass the table's selected row after ruling out
  // negative values.
  const core::Dict& d = m_printerInfoArray[static_cast<size_t>(row)];
  m_selectedPrinterLocation = d.find(kConnectedTo)->stringValue();
  m_selectedPrinterName = d.find(kPrinterName)->stringValue();
  response = 1;
  appkit::NSApp().stopModal();
}

void PrinterSelectorController::tableViewMouseDown(TableView& table, const appkit::NSEvent& event) {
  int row = table.selectedRow();
  if (event.type != appkit::NSEvent::Type::LeftMouseDown || event.clickCount <= 1 || row < 0) return;
  g_selectedRow = row;
  choose(row);
}

// The key itself is not examined: a key press delivered here chooses the selected row. Unlike a
// double click, it leaves g_selectedRow alone.
void PrinterSelectorController::tableViewKeyDown(TableView& table, const appkit::NSEvent&) {
  int row = table.selectedRow();
  if (row >= 0) choose(row);
}

}  // namespace bookvane
