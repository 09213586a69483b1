// The e-mail message settings dialog: the subject and body the device puts into the e-mails it sends.
#pragma once

#include "appkit/Controls.h"
#include "appkit/Window.h"
#include "core/undo.h"
#include "model/AddressBookManager.h"

namespace bookvane {

// Edits the device's default e-mail subject and body; a change marks the settings modified.
class EMailWindowController : public appkit::NSWindowController {
 public:
  EMailWindowController();

  void awakeFromNib() override;
  // Runs the dialog; YES after OK (also when nothing changed), NO after Cancel.
  bool editWithAdressBookManager(model::AddressBookManager& manager, core::UndoManager* undo);

  appkit::NSTextField *subjectTextField = nullptr, *contentTextField = nullptr;
  appkit::NSTextField *textTitle = nullptr, *textSubjectLine = nullptr, *textMessageBody = nullptr;
  appkit::NSButton *btnOK = nullptr, *btnCancel = nullptr;

 private:
  void done();
  void finish(bool result);

  model::AddressBookManager* addressBookManager = nullptr;
  core::UndoManager* undoManager = nullptr;
  bool closeWindow = false, response = false;
};

}  // namespace bookvane
