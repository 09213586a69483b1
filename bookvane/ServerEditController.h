// The server editor: an SMB computer or FTP server that the device files scans to.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "RecordEditor.h"
#include "appkit/Controls.h"
#include "appkit/Window.h"
#include "model/ServerEntry.h"

namespace bookvane {

// Creates or changes one server entry; tracks which values the user changed and writes only those.
class ServerEditController : public appkit::NSWindowController,
                             public appkit::NSTextFieldDelegate,
                             public RecordEditor {
 public:
  // What the password fields show for an edited entry, in place of its password.
  static constexpr const char* kPasswordMask = "****";

  ServerEditController();

  void awakeFromNib() override;
  // Runs the dialog for an entry (none: a new one); YES when OK wrote the changes.
  bool edit(const model::EntryRef& entry, int catalog, model::AddressBookManager& manager,
            core::UndoManager* undo) override;
  bool isOverwrite() const override { return m_isOverwrite; }
  model::EntryRef reservedEntryForOverwrite() const override { return m_reservedEntryForOverwrite; }
  model::EntryRef newRecord() override { return serverEntry; }
  // Whether a port passes for the server type: 5000-65535, or 139 for SMB, or 21 for FTP.
  static bool isPortAllowed(long port, bool smb);
  // Recomputes a field's change flag from its tag (1-9).
  void textDidChangeWithControlTag(int tag);
  const std::array<bool, 10>& editFlag() const { return m_editFlag; }

  void controlTextDidChange(appkit::NSTextField& field) override;
  bool controlTextViewDoCommandBySelector(appkit::NSTextField& field, const std::string& selector) override;

  appkit::NSTextField *idTextField = nullptr, *nameTextField = nullptr, *addressTextField = nullptr,
                      *shareNameTextField = nullptr, *pathTextField = nullptr, *userNameTextField = nullptr,
                      *passwordTextField = nullptr, *pswConfirmTextField = nullptr,
                      *portNumberTextField = nullptr;
  appkit::NSMatrix* serverTypeMatrix = nullptr;
  appkit::NSTextField *pTextID = nullptr, *pTextName = nullptr, *pTextServerType = nullptr,
                      *pTextName_IP = nullptr, *pTextShereName = nullptr, *pTextPath = nullptr,
                      *pTextLogName = nullptr, *pTextLogPW = nullptr, *pTextCPW = nullptr,
                      *pTextPortNum = nullptr;
  appkit::NSButton *useDefultPortCheckButton = nullptr, *specifyAnAddress = nullptr, *btnOK = nullptr,
                   *btnCancel = nullptr;
  // The entry that OK writes.
  std::shared_ptr<model::ServerEntry> serverEntry;

 private:
  void done();
  void finish(bool result);
  void serverTypeChanged();
  void useDefultPortNumber();
  void specifyAnAddressNumber();
  void updateTitle();
  bool isSMB() const { return serverTypeMatrix->selectedColumn() == 0; }
  bool passwordEntered() const { return !m_opened || m_editFlag[6]; }

  std::shared_ptr<model::ServerEntry> m_opened;
  model::AddressBookManager* addressBookManager = nullptr;
  core::UndoManager* undoManager = nullptr;
  std::array<bool, 10> m_editFlag{};
  bool m_isOverwrite = false;
  std::shared_ptr<model::ServerEntry> m_reservedEntryForOverwrite;
  bool closeWindow = false, response = false;
};

}  // namespace bookvane
