// The fax dialog as the fax pane runs it: the recipients, delay, names and password of one fax.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "printing/PrintCore.h"

namespace core {
class Bundle;
}

namespace faxdeck {

// The modal fax dialog the pane runs inside shouldPrint (filled by FaxDlg).
class FaxDialog {
 public:
  virtual ~FaxDialog() = default;
  // Runs the dialog for the queue's printer; true when the user pressed Start.
  virtual bool bIsVaild(const std::string& name, const std::string& number,
                        const printing::PMPrinter& printer) = 0;
  virtual std::string getPhoneNumber() = 0;
  virtual bool isDelay() = 0;
  virtual std::string getDelay() = 0;
  virtual std::string getSenderName() = 0;
  virtual std::string getPasswd() = 0;
  // Brings the dialog's window to the front.
  virtual void front() = 0;
  virtual void close() = 0;
};

// Makes the fax dialog from the plug-in's bundle; null when it cannot be made (Print then answers NO).
using FaxDialogFactory = std::function<std::unique_ptr<FaxDialog>(const core::Bundle& bundle)>;
// Sets the maker (tests script one); without one there is no fax dialog.
void setFaxDialogFactory(FaxDialogFactory factory);
std::unique_ptr<FaxDialog> makeFaxDialog(const core::Bundle& bundle);

}  // namespace faxdeck
