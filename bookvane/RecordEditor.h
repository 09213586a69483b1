// The editors as the main window drives them, and the factory it takes them from.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/undo.h"
#include "model/AddressBookManager.h"

namespace bookvane {

// One editing dialog, made for one use: new records and edits of existing ones.
class RecordEditor {
 public:
  virtual ~RecordEditor() = default;
  // Runs the dialog modally for an entry (none: a new record) of a catalog; YES when OK stored values.
  virtual bool edit(const model::EntryRef& entry, int catalog, model::AddressBookManager& manager,
                    core::UndoManager* undo) = 0;
  // After YES: the values went into another entry of the catalog that held the chosen ID.
  virtual bool isOverwrite() const = 0;
  // The entry that was opened, which an overwrite replaces.
  virtual model::EntryRef reservedEntryForOverwrite() const = 0;
  // After YES for a new record: the record, handed over to the caller.
  virtual model::EntryRef newRecord() = 0;
};

// Makes the editor of an interface file ("PersonalAddress", "Group", ...); null when there is none.
using EditorFactory = std::function<std::unique_ptr<RecordEditor>(const std::string& nibName)>;

// The interface file of the editor for a catalog type, empty when the type has no editor.
std::string editorNibForCatalog(int catalog);

}  // namespace bookvane
