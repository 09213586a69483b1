// The PC-fax book choosers: the walk of Documents, the name rules and their sheets, the real factory.
#include "FaxbookChoosers.h"

#include <sys/stat.h>

#include "PersonalEditController.h"
#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "core/bundle.h"
#include "core/folders.h"
#include "core/format.h"
#include "model/LocalPersonalEntry.h"

namespace bookvane {

namespace {

// Runs the two modal dialogs that give the PC-fax commands a book's path relative to Documents:
// one picks from the .dma files found there, the other takes a typed name and checks it.
// runFaxbookChooser makes a fresh controller for each call, runs showWindow and reads the name
// only when the dialog was not cancelled. showWindow stays in runDialogModally until stop has
// recorded the outcome in isCancel_, set m_done and ended the modal loop. No book is opened or
// created here; the caller gets only the name.
std::string bookFolder() { return core::joinPath(core::homeFolder(), "Documents"); }

// Case counts, and the whole rest after the last dot must match: "a.dma" passes, "a.DMA" and
// "a.dma2" do not. A dot in a folder name is no extension: "old.dma/list" fails because its dot
// (3) lies before the slash (7).
bool hasExtensionDma(const std::string& path) {
  const size_t slash = path.rfind('/'), dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  // A leading dot names a hidden file, not an extension.
  if (dot == (slash == std::string::npos ? 0 : slash + 1)) return false;
  return path.compare(dot + 1, std::string::npos, "dma") == 0;
}

}  // namespace

OpenFaxbookController::OpenFaxbookController() : NSWindowController("OpenFaxbook") {
  outlet("fileList", fileList);
  outlet("openButton", openButton);
  outlet("closeButton", closeButton);
  // Open without a selected row ends as a cancel, so a caller that sees no cancel had a row
  // selected.
  addAction("open:", [this](appkit::NSObject*) { stop(fileList->numberOfSelectedRows() == 0); });
  addAction("close:", [this](appkit::NSObject*) { stop(true); });
}

void OpenFaxbookController::awakeFromNib() {
  // files_ must be filled before reloadData, since the table takes its row count and texts from
  // it; a row number is also the index in files_.
  for (std::string& path : core::listFilesRecursively(bookFolder()))
    if (hasExtensionDma(path)) files_.push_back(std::move(path));
  closeButton->setTitle(core::localized("Close"));
  openButton->setTitle(core::localized("Open"));
  window()->setTitle(core::localized("Open PC Fax Address Book File"));
  fileList->reloadData();
  window()->center();
}

void OpenFaxbookController::showWindow() {
  appkit::NSWindow* w = window();
  if (!w) {
    // Without a window no dialog can run, and isCancel_ would keep its initial false, which
    // callers read as a choice made.
    isCancel_ = true;
    return;
  }
  m_done = false;
  w->makeKeyAndOrderFront();
  runDialogModally(w, m_done);
  w->close();
}

std::string OpenFaxbookController::fileName() const {
  const int row = fileList ? fileList->selectedRow() : -1;
  if (row < 0 || row >= static_cast<int>(files_.size())) return {};
  return files_[static_cast<size_t>(row)];
}

void OpenFaxbookController::stop(bool cancel) {
  isCancel_ = cancel;
  m_done = true;
  appkit::NSApp().stopModal();
}

int OpenFaxbookController::numberOfRowsInTableView(appkit::NSTableView&) {
  return static_cast<int>(files_.size());
}

core::Value OpenFaxbookController::tableView(appkit::NSTableView&, appkit::NSTableColumn*, int row) {
  if (row < 0 || row >= static_cast<int>(files_.size())) return core::Value(std::string());
  return core::Value(files_[static_cast<size_t>(row)]);
}

NewFaxbookController::NewFaxbookController() : NSWindowController("NewFaxbook") {
  outlet("file_", file_);
  outlet("pStaticField", pStaticField);
  outlet("okButton", okButton);
  outlet("cancelBtn", cancelBtn);
  addAction("ok:", [this](appkit::NSObject*) { ok(); });
  addAction("cancel:", [this](appkit::NSObject*) { stop(true); });
}

void NewFaxbookController::awakeFromNib() {
  okButton->setTitle(core::localized("OK"));
  cancelBtn->setTitle(core::localized("Cancel"));
  pStaticField->setStringValue(core::format("%@:", {core::localized("New PC Fax Address Book File")}));
  window()->setTitle(core::localized("New PC Fax Address Book File"));
  window()->center();
}

void NewFaxbookController::SetDialogTitle(const std::string& title) {
  if (window()) window()->setTitle(title);
}

void NewFaxbookController::showWindow() {
  appkit::NSWindow* w = window();
  if (!w) {
    isCancel_ = true;
    return;
  }
  m_done = false;
  okButton->setEnabled(false);
  w->makeKeyAndOrderFront();
  w->makeFirstResponder(file_);
  runDialogModally(w, m_done);
  w->close();
}

std::string NewFaxbookController::newFileName() const {
  std::string name = file_->stringValue();
  // "team" becomes "team.dma", while "team.DMA" becomes "team.DMA.dma" because the test is
  // case-sensitive.
  if (!hasExtensionDma(name)) name += ".dma";
  return name;
}

void NewFaxbookController::controlTextDidChange(appkit::NSTextField&) {
  okButton->setEnabled(!file_->stringValue().empty());
}

void NewFaxbookController::sheet(const std::string& message) {
  appkit::NSAlert alert;
  alert.setMessageText(message);
  alert.addButtonWithTitle(core::localized("OK"));
  alert.beginSheetModalForWindow(window(), [](int) {});
}

void NewFaxbookController::ok() {
  // The result is never empty, as an empty field gives ".dma", so the field's own text is tested
  // as well. Both refusals return before stop, which leaves the dialog open for another try.
  const std::string name = newFileName();
  // A name stays in Documents: no absolute path and no empty, "." or ".." component.
  if (file_->stringValue().empty() || !model::Utils::isBookNameInDocuments(name))
    return sheet(core::localized("Enter new file name."));
  struct stat st {};
  // lstat does not follow a symbolic link, so a link whose target is gone also counts as a taken
  // name.
  if (lstat(core::joinPath(bookFolder(), name).c_str(), &st) == 0)
    return sheet(core::localized("The same file name already exists."));
  stop(false);
}

void NewFaxbookController::stop(bool cancel) {
  isCancel_ = cancel;
  m_done = true;
  appkit::NSApp().stopModal();
}

PCFaxBookChooser runFaxbookChooser(bool open, const std::string& title) {
  PCFaxBookChooser result;
  if (open) {
    OpenFaxbookController chooser;
    chooser.showWindow();
    result.isCancel = chooser.isCancel();
    if (!result.isCancel) result.fileName = chooser.fileName();
  } else {
    NewFaxbookController chooser;
    if (!title.empty()) chooser.SetDialogTitle(title);
    chooser.showWindow();
    result.isCancel = chooser.isCancel();
    if (!result.isCancel) result.fileName = chooser.newFileName();
  }
  return result;
}

}  // namespace bookvane
