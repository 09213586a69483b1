// The print dialog's window and its pane handling.
#include "printing/host/PrintDialogController.h"

#include <cstdio>
#include <filesystem>

#include "appkit/Application.h"
#include "core/folders.h"
#include "printing/HelpBook.h"
#include "printing/StoredSettings.h"

namespace printing {

// Runs the print dialog as a modal window over one PrintDialogSession at a time. run picks a
// queue, openQueue builds its callback, plug-in and session, and the actions bound here then
// switch queue or pane, save a copy or print until finish stops the loop. The box shows one view
// at a time, lent by a pane or by the Summary; m_lent tells which, and returnView must take it
// back before its owner goes. The pop-ups' indexes match m_list and the session's panes, with the
// Summary one past the last pane.
PrintDialogController::PrintDialogController(PrintQueues& queues, std::string plugInFolder,
                                             std::string pdfPath, QueueOpener opener)
    : NSWindowController("PrintDialog"),
      m_queues(queues),
      m_plugInFolder(std::move(plugInFolder)),
      m_pdfPath(std::move(pdfPath)),
      m_opener(opener ? std::move(opener) : [](const PrintQueue& q, std::unique_ptr<PrintJobCallback>& out) {
        return PrintJobCallback::openForQueue({q.id, q.makeAndModel, q.deviceUri}, out);
      }) {
  outlet("printerPopUp", printerPopUp);
  outlet("pagesPopUp", pagesPopUp);
  outlet("panePopUp", panePopUp);
  outlet("copiesField", copiesField);
  outlet("fromField", fromField);
  outlet("toField", toField);
  outlet("paneBox", paneBox);
  outlet("helpButton", helpButton);
  outlet("saveButton", saveButton);
  outlet("cancelButton", cancelButton);
  outlet("printButton", printButton);
  addAction("changePrinter:", [this](appkit::NSObject*) {
    int i = printerPopUp->indexOfSelectedItem();
    // No selection gives -1, which opens nothing.
    if (i >= 0 && i < static_cast<int>(m_list.size())) openQueue(m_list[i]);
  });
  addAction("changePages:", [this](appkit::NSObject*) {
    // Index 1 is the page range; doPrint tests the same index before it reads the two fields.
    bool range = pagesPopUp->indexOfSelectedItem() == 1;
    fromField->setEnabled(range);
    toField->setEnabled(range);
  });
  addAction("changePane:", [this](appkit::NSObject*) { showPane(panePopUp->indexOfSelectedItem()); });
  addAction("showHelp:", [this](appkit::NSObject*) {
    if (!m_session || !m_session->plugInBundle()) return;
    if (Status shown = AHGotoHelpBook(m_session->plugInBundle()->bundlePath()); !shown.ok())
      std::fprintf(stderr, "printdialog: %s\n", shown.error.c_str());
  });
  addAction("cancel:", [this](appkit::NSObject*) { finish(1); });
  addAction("print:", [this](appkit::NSObject*) { doPrint({}); });
  addAction("saveAsPDF:", [this](appkit::NSObject*) {
    std::filesystem::path pdf(m_pdfPath);
    SavePDFController save;
    // Suggests the document's own name: "/tmp/report.pdf" gives "report.pdf" in the documents
    // folder.
    std::string path = save.run(core::documentsFolder() + "/" + pdf.stem().string() + ".pdf");
    if (path.empty()) return;
    // The session's print looks at this type to choose between copy and queue. It is set back
    // afterwards because a refusing pane leaves the dialog open, and Print must then go to the
    // queue again.
    m_session->callback().printSession().setDestinationType(kPMDestinationFile);
    doPrint(path);
    if (m_session) m_session->callback().printSession().setDestinationType(kPMDestinationPrinter);
  });
}

PrintDialogController::~PrintDialogController() {
  // The box would delete the lent view as its own child, so the view goes back before the session
  // destroys the pane that owns it.
  returnView();
  m_session.reset();
}

void PrintDialogController::windowDidLoad() {
  printerPopUp->removeAllItems();
  // The list is read once, when the window loads; the pop-up's indexes stay valid for m_list
  // because both are filled together.
  m_list = m_queues.list();
  for (const PrintQueue& q : m_list) printerPopUp->addItemWithTitle(q.id);
  fromField->setEnabled(false);
  toField->setEnabled(false);
}

bool PrintDialogController::selectQueue(const std::string& queue) {
  for (size_t i = 0; i < m_list.size(); ++i)
    if (m_list[i].id == queue) {
      printerPopUp->selectItemAtIndex(static_cast<int>(i));
      openQueue(m_list[i]);
      return true;
    }
  return false;
}

void PrintDialogController::openQueue(const PrintQueue& queue) {
  // The old session ends first, and its view leaves the box before that, since its pane still owns
  // the view.
  returnView();
  m_session.reset();
  std::unique_ptr<PrintJobCallback> callback;
  Status opened = m_opener(queue, callback);
  if (!opened.ok()) {
    std::fprintf(stderr, "printdialog: %s\n", opened.error.c_str());
    std::unique_ptr<PrintJobCallback> bare;
    // The fallback is a callback without a PPD. No plug-in is then named, so the dialog has no
    // panes but can still print to the queue.
    PrintJobCallback::openWithPPD({queue.id, queue.makeAndModel, queue.deviceUri}, "", {}, bare);
    callback = std::move(bare);
  }
  LoadedPlugIn plugIn;
  if (std::string name = dialogExtensionName(callback->ppdFile()); !name.empty()) {
    // A queue whose pane cannot load still prints, without it.
    if (Status loaded = loadPlugIn(m_plugInFolder, name, plugIn); !loaded.ok())
      std::fprintf(stderr, "printdialog: %s\n", loaded.error.c_str());
  }
  // Job name and stored settings go in while `callback` is still held here: the next step moves it
  // away, and the session's constructor already has the panes restore their values.
  callback->printSession().setJobName(std::filesystem::path(m_pdfPath).filename().string());
  // The panes restore from what the last dialog on this queue left.
  restoreStoredSettings(queue.id, callback->printSettings(), m_preferences);
  m_session = std::make_unique<PrintDialogSession>(std::move(callback), std::move(plugIn), m_extraPanes);
  panePopUp->removeAllItems();
  for (const auto& pane : m_session->panes()) panePopUp->addItemWithTitle(pane->panelName());
  // The Summary's index equals the number of panes: with 3 panes it is 3, which showPane tests
  // for.
  if (!m_session->panes().empty()) panePopUp->addItemWithTitle("Summary");
  panePopUp->setHidden(m_session->panes().empty());
  helpButton->setHidden(true);
  if (!m_session->panes().empty()) {
    panePopUp->selectItemAtIndex(0);
    showPane(0);
  }
}

void PrintDialogController::showPane(int index) {
  if (!m_session) return;
  // The Summary is no pane of the session, so the session's shown pane stays as it is and is
  // neither asked to hide nor saved.
  if (index == static_cast<int>(m_session->panes().size())) return showSummary();
  int before = m_session->shown();
  // The session may still count this pane as shown and answer true at once, yet its view is not in
  // the box. So the view is lent even when the index has not changed.
  if (m_summary) {
    // Back from the Summary to the pane that showed before it.
    if (!m_session->showPane(index)) return;
    return lendView(index);
  }
  if (!m_session->showPane(index)) {
    panePopUp->selectItemAtIndex(before);  // the pane showing refused to hide
    return;
  }
  // Choosing the pane that already shows leaves its view where it is.
  if (before != index) lendView(index);
}

void PrintDialogController::lendView(int index) {
  returnView();
  PDEPanel& pane = *m_session->panes()[index];
  helpButton->setHidden(!pane.shouldShowHelp());
  appkit::NSView* view = pane.panelView();
  // A pane without a view leaves the box empty; m_lent is already null from returnView.
  if (!view) return;
  // The pane keeps owning its view; the box holds it only while the pane shows.
  paneBox->addSubview(std::unique_ptr<ui::View>(view));
  m_lent = view;
}

// Does nothing when no view is lent. removeSubview hands back a unique_ptr, which must be
// released, not destroyed, because the view has another owner.
void PrintDialogController::returnView() {
  if (!m_lent || !paneBox) return;
  std::unique_ptr<ui::View> back = paneBox->removeSubview(m_lent);
  if (m_lent == m_summary.get()) {
    back.release();  // m_summary still owns it
    // Releasing first and resetting second deletes the summary view exactly once. A null m_summary
    // also tells showPane that no Summary shows.
    m_summary.reset();
  } else {
    back.release();  // its pane owns it
  }
  m_lent = nullptr;
}

void PrintDialogController::showSummary() {
  returnView();
  // Every pane's lines, "title: value" in pane order.
  std::string text;
  // The title gets its colon only if it lacks one: "Paper:" with "A4" and "Paper" with "A4" both
  // give "Paper: A4".
  for (const auto& pane : m_session->panes())
    for (const auto& [title, value] : pane->summaryInfo())
      text += title + (!title.empty() && title.back() == ':' ? " " : ": ") + value + "\n";
  // Drops the line break after the last line.
  if (!text.empty()) text.pop_back();
  auto view = std::make_unique<appkit::NSView>();
  view->setIdentifier("summaryView");
  ui::Rect box = paneBox->frame();
  view->setFrame({0, 0, box.width, box.height});
  auto label = std::make_unique<appkit::NSTextField>("label");
  label->setIdentifier("summaryText");
  label->setFrame({16, 12, box.width - 32, box.height - 24});
  ui::Look look = label->look();
  look.wraps = true;
  look.controlSize = "small";
  label->setLook(look);
  label->setStringValue(text);
  view->addSubview(std::move(label));
  m_summary = std::move(view);
  helpButton->setHidden(true);
  // For now both the box and m_summary hold this view; m_lent marks it so that returnView makes
  // the box give up its claim.
  paneBox->addSubview(std::unique_ptr<ui::View>(m_summary.get()));
  m_lent = m_summary.get();
}

void PrintDialogController::doPrint(const std::string& savePath) {
  // Without a session nothing can be printed, so the dialog ends with the failure response.
  if (!m_session) return finish(2);
  std::optional<std::pair<int, int>> pages;
  if (pagesPopUp->indexOfSelectedItem() == 1)
    pages = std::make_pair(fromField->intValue(), toField->intValue());
  switch (m_session->print(m_pdfPath, copiesField->intValue(), pages, savePath, m_message)) {
    case PrintOutcome::Sent:
    case PrintOutcome::Saved:
      // The next dialog on this queue starts from these settings.
      if (Status stored = storeSettings(m_session->callback().printer().queue,
                                        m_session->callback().printSettings(), m_preferences);
          !stored.ok())
        std::fprintf(stderr, "printdialog: %s\n", stored.error.c_str());
      return finish(0);
    case PrintOutcome::Refused:
      return;  // the dialog stays, as a pane asked
    case PrintOutcome::Failed:
      return finish(2);
  }
}

void PrintDialogController::finish(int response) {
  // run returns this once the loop ends: 0 for sent or saved, 1 for cancelled, 2 for failed.
  m_response = response;
  appkit::NSApp().stopModal();
}

int PrintDialogController::run(const std::string& queue) {
  // window() comes before m_list is looked at, because windowDidLoad fills the list.
  appkit::NSWindow* w = window();
  if (!w) {
    m_message = loadError();
    return 2;
  }
  if (m_list.empty()) {
    m_message = "there is no print queue";
    return 2;
  }
  // An empty or unknown queue name falls back to the first queue in the list.
  if (queue.empty() || !selectQueue(queue)) openQueue(m_list[0]);
  // Set before the loop, so a session that ends without finish counts as cancelled.
  m_response = 1;
  appkit::NSModalSession session = appkit::NSApp().beginModalSessionForWindow(w);
  while (appkit::NSApp().runModalSession(session) == appkit::NSRunContinuesResponse) {
  }
  appkit::NSApp().endModalSession(session);
  close();
  return m_response;
}

SavePDFController::SavePDFController() : NSWindowController("SavePDF") {
  outlet("pathField", pathField);
  addAction("cancelSave:", [this](appkit::NSObject*) {
    m_saved = false;
    appkit::NSApp().stopModal();
  });
  addAction("confirmSave:", [this](appkit::NSObject*) {
    // An empty path does not confirm: the window stays open until a path is given or the user
    // cancels.
    m_saved = !pathField->stringValue().empty();
    if (m_saved) appkit::NSApp().stopModal();
  });
}

std::string SavePDFController::run(const std::string& suggested) {
  appkit::NSWindow* w = window();
  if (!w) return {};
  pathField->setStringValue(suggested);
  // Cleared for each run, so that only confirmSave: with a path yields a result; every other end
  // returns an empty string, which saveAsPDF: takes as cancelled.
  m_saved = false;
  appkit::NSModalSession session = appkit::NSApp().beginModalSessionForWindow(w);
  while (appkit::NSApp().runModalSession(session) == appkit::NSRunContinuesResponse) {
  }
  appkit::NSApp().endModalSession(session);
  close();
  return m_saved ? pathField->stringValue() : std::string();
}

}  // namespace printing
