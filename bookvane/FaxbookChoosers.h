// The PC-fax book choosers: a list of the books in Documents to open, and the name of a new book.
#pragma once

#include <string>
#include <vector>

#include "BookWindowController.h"
#include "appkit/Controls.h"
#include "appkit/TableView.h"
#include "appkit/Window.h"

namespace bookvane {

// Lists the books (".dma") below Documents by relative path and returns the chosen one.
class OpenFaxbookController : public appkit::NSWindowController, public appkit::NSTableViewDataSource {
 public:
  OpenFaxbookController();
  void awakeFromNib() override;
  // Runs the dialog modally until Open or Close.
  void showWindow();
  bool isCancel() const { return isCancel_; }
  // The selected book's path relative to Documents; empty without a selection.
  std::string fileName() const;
  const std::vector<std::string>& files() const { return files_; }

  int numberOfRowsInTableView(appkit::NSTableView& tv) override;
  core::Value tableView(appkit::NSTableView& tv, appkit::NSTableColumn* column, int row) override;

  appkit::NSTableView* fileList = nullptr;
  appkit::NSButton *openButton = nullptr, *closeButton = nullptr;

 private:
  void stop(bool cancel);

  std::vector<std::string> files_;
  bool isCancel_ = false, m_done = false;
};

// Asks for the name of a new book in Documents (also for Save As, with another title).
class NewFaxbookController : public appkit::NSWindowController, public appkit::NSTextFieldDelegate {
 public:
  NewFaxbookController();
  void awakeFromNib() override;
  void SetDialogTitle(const std::string& title);
  // Runs the dialog modally, OK disabled until a name is typed, until a name is accepted or Cancel.
  void showWindow();
  bool isCancel() const { return isCancel_; }
  // The typed name with ".dma" appended unless its extension is exactly "dma".
  std::string newFileName() const;

  void controlTextDidChange(appkit::NSTextField& field) override;

  appkit::NSTextField *file_ = nullptr, *pStaticField = nullptr;
  appkit::NSButton *okButton = nullptr, *cancelBtn = nullptr;

 private:
  void ok();
  void stop(bool cancel);
  void sheet(const std::string& message);

  bool isCancel_ = false, m_done = false;
};

// The real choosers behind the PC-fax book commands.
PCFaxBookChooser runFaxbookChooser(bool open, const std::string& title);

}  // namespace bookvane
