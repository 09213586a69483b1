// faxdeck's table view: Bookvane's table that knows the array controller behind its "content"
// binding, removes the selected objects from it on Delete, enables the record commands and hands them to
// the delegates that take them.
#pragma once

#include <memory>
#include <string>

#include "appkit/ArrayController.h"
#include "appkit/Menu.h"
#include "appkit/Nib.h"
#include "appkit/Toolbar.h"
#include "bookvane/TableView.h"

namespace faxdeck {

class TableView;

// A delegate that takes the table's Copy command.
class TableViewCopyDelegate {
 public:
  virtual ~TableViewCopyDelegate() = default;
  virtual void tableViewCopy(TableView& table, appkit::NSObject* sender) = 0;
};

// A delegate that takes the table's Edit command.
class TableViewEditRecordDelegate {
 public:
  virtual ~TableViewEditRecordDelegate() = default;
  virtual void tableViewEditRecord(TableView& table, appkit::NSObject* sender) = 0;
};

// A delegate that takes the table's Delete command.
class TableViewDeleteRecordsDelegate {
 public:
  virtual ~TableViewDeleteRecordsDelegate() = default;
  virtual void tableViewDeleteRecords(TableView& table, appkit::NSObject* sender) = 0;
};

// The recipient and look-up tables of the fax dialog.
class TableView : public bookvane::TableView {
 public:
  // The table answers copy:, editRecord: and deleteRecords: itself, passing each to a delegate that
  // takes it; with no such delegate the command does nothing (it goes no further along the chain).
  TableView();

  // Keeps the object and key path of the "content" binding, then binds as usual.
  void bind(const std::string& binding, appkit::NSObject* object, const std::string& keyPath) override;
  // Unbinds as usual; for "content" forgets the object and the key path.
  void unbind(const std::string& binding) override;

  appkit::NSObject* tableContentController() const { return m_tableContentController; }
  const std::string& tableContentKey() const { return m_tableContentKey; }

  // Whether a command is enabled now: editing needs exactly one selected row, deleting, copying and
  // cutting at least one; any other action, Select All too, answers YES as by default.
  bool validateUserInterfaceItem(const std::string& action) const;
  bool validateMenuItem(appkit::NSMenuItem& item) override;
  bool validateToolbarItem(appkit::NSToolbarItem& item) override;
  // Yellow under a modified row that is not selected, as Bookvane's table paints; the table's data is
  // not reloaded after painting.
  void drawRow(int row, ui::Rect rect, appkit::NSRowCanvas& canvas) const override;

 protected:
  // Delete without a modifier removes the selected rows' objects (a beep without a selection);
  // every other key, Return and Enter too, goes to the standard table handling.
  bool handleKeyDown(const appkit::NSEvent& e) override;

 private:
  appkit::NSObject* m_tableContentController = nullptr;
  std::string m_tableContentKey;
};

// faxdeck's table class under the name "TableView" for its interface files, while the result lives.
std::unique_ptr<appkit::ScopedClassRegistration> registerTableViewClass();

}  // namespace faxdeck
