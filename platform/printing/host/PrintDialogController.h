// The print dialog: printer, copies, pages, the queue's panes, Save as PDF, Cancel and Print.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "appkit/Controls.h"
#include "appkit/Window.h"
#include "printing/PrintDialogSession.h"
#include "printing/PrintQueues.h"

namespace printing {

// Opens the callback of a queue (its PPD from the scheduler; tests give a PPD file).
using QueueOpener = std::function<Status(const PrintQueue&, std::unique_ptr<PrintJobCallback>&)>;

// The modal print dialog for one PDF; a new queue gets new panes.
class PrintDialogController : public appkit::NSWindowController {
 public:
  PrintDialogController(PrintQueues& queues, std::string plugInFolder, std::string pdfPath,
                        QueueOpener opener = {});
  ~PrintDialogController() override;

  // Runs the dialog: 0 printed or saved, 1 cancelled, 2 failed (message() says why).
  int run(const std::string& queue = {});
  const std::string& message() const { return m_message; }
  // The panes of the queue chosen now, or null before the window is loaded.
  PrintDialogSession* session() const { return m_session.get(); }
  // Chooses a queue by name, as the Printer pop-up does; false when there is no such queue.
  bool selectQueue(const std::string& queue);
  // Panes of these classes that a queue's plug-in makes join its pane list (before the window loads).
  void setExtraPanes(std::vector<std::string> classes) { m_extraPanes = std::move(classes); }
  // The Preferences folder of the stored settings; empty: the user's.
  void setPreferencesFolder(std::string folder) { m_preferences = std::move(folder); }
  // The Summary view, while it shows.
  appkit::NSView* summaryView() const { return m_summary.get(); }

  appkit::NSPopUpButton *printerPopUp = nullptr, *pagesPopUp = nullptr, *panePopUp = nullptr;
  appkit::NSTextField *copiesField = nullptr, *fromField = nullptr, *toField = nullptr;
  appkit::NSView* paneBox = nullptr;
  appkit::NSButton *helpButton = nullptr, *saveButton = nullptr, *cancelButton = nullptr,
                   *printButton = nullptr;

 protected:
  void windowDidLoad() override;

 private:
  void openQueue(const PrintQueue& queue);
  void showPane(int index);
  void lendView(int index);
  void returnView();
  void showSummary();
  void doPrint(const std::string& savePath);
  void finish(int response);

  PrintQueues& m_queues;
  std::string m_plugInFolder, m_pdfPath, m_message;
  QueueOpener m_opener;
  std::vector<PrintQueue> m_list;
  std::unique_ptr<PrintDialogSession> m_session;
  appkit::NSView* m_lent = nullptr;  // the pane view now in paneBox, owned by its pane
  std::vector<std::string> m_extraPanes;
  std::string m_preferences;
  std::unique_ptr<appkit::NSView> m_summary;  // the Summary's view, owned here while not lent
  int m_response = 1;
};

// The Save as PDF window: a path field, Cancel and Save.
class SavePDFController : public appkit::NSWindowController {
 public:
  SavePDFController();
  // The path chosen, or empty when cancelled.
  std::string run(const std::string& suggested);
  appkit::NSTextField* pathField = nullptr;

 private:
  bool m_saved = false;
};

}  // namespace printing
