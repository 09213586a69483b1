// The e-mail message settings dialog: changed texts written with undo, and the settings marked modified.
#include "EMailWindowController.h"

#include "EditorDialogs.h"
#include "Formatters.h"
#include "appkit/Application.h"
#include "core/bundle.h"
#include "core/format.h"

namespace bookvane {

// Lets the user edit the book's stored e-mail subject and body in a modal dialog.
// editWithAdressBookManager keeps the book and undo manager, fills the fields and then blocks in
// the modal loop. The OK and Cancel actions bound here run inside that loop: OK goes through done,
// which writes the differences, and both end in finish. finish sets the two flags and stops the
// loop, after which the blocked call returns response.
EMailWindowController::EMailWindowController() : NSWindowController("Email") {
  outlet("subjectTextField", subjectTextField);
  outlet("contentTextField", contentTextField);
  outlet("textTitle", textTitle);
  outlet("textSubjectLine", textSubjectLine);
  outlet("textMessageBody", textMessageBody);
  outlet("btnOK", btnOK);
  outlet("btnCancel", btnCancel);
  addAction("done:", [this](appkit::NSObject*) { done(); });
  addAction("cancel:", [this](appkit::NSObject*) { finish(false); });
}

void EMailWindowController::awakeFromNib() {
  // The limits count bytes: 50 for the subject and 200 for the body.
  for (auto [field, bytes] : {std::pair{subjectTextField, 50}, std::pair{contentTextField, 200}})
    field->setFormatter(lengthLimitFormatter(bytes));
  textTitle->setStringValue(core::localized("Default E-Mail subject line and message body."));
  textSubjectLine->setStringValue(core::format("%@ :", {core::localized("Subject Line")}));
  textMessageBody->setStringValue(core::format("%@ :", {core::localized("Message Body")}));
  btnCancel->setTitle(core::localized("Cancel"));
  btnOK->setTitle(core::localized("OK"));
  window()->setTitle(core::localized("E-Mail Message Settings"));
  window()->center();
}

bool EMailWindowController::editWithAdressBookManager(model::AddressBookManager& manager,
                                                      core::UndoManager* undo) {
  // Cleared before the loop starts, because runEditorWindow watches closeWindow by reference and a
  // value left from an earlier run would count as an answer.
  closeWindow = response = false;
  addressBookManager = &manager;
  undoManager = undo;
  appkit::NSWindow* w = window();
  if (!w) return false;
  if (const model::EMail* mail = manager.email()) {
    if (mail->subject()) subjectTextField->setStringValue(*mail->subject());
    if (mail->content()) contentTextField->setStringValue(*mail->content());
  }
  runEditorWindow(*w, subjectTextField, closeWindow);
  return response;
}

void EMailWindowController::done() {
  model::AddressBookManager& book = *addressBookManager;
  const model::EMail* mail = book.email();
  // These are copies, so the body is still compared with its old text after the subject has been
  // written.
  const std::optional<std::string> subject = mail ? mail->subject() : std::nullopt;
  const std::optional<std::string> content = mail ? mail->content() : std::nullopt;
  const std::string typedSubject = subjectTextField->stringValue(),
                    typedContent = contentTextField->stringValue();
  // A missing value counts as empty here, so that an untouched empty dialog writes nothing.
  if (subject.value_or(std::string()) != typedSubject || content.value_or(std::string()) != typedContent) {
    // Here a missing value does differ from an empty one: with no stored mail and only a body
    // typed, the subject is written too, as an empty string.
    if (!subject || *subject != typedSubject) book.setEmailSubject(typedSubject, undoManager);
    if (!content || *content != typedContent) book.setEmailContent(typedContent, undoManager);
    // Asked for again instead of using mail, which is null when the book had no e-mail before
    // these writes.
    book.email()->setDirty(true);
  }
  finish(true);
}

void EMailWindowController::finish(bool result) {
  closeWindow = true;
  response = result;
  appkit::NSApp().stopModal();
}

}  // namespace bookvane
