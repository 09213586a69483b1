// faxdeck's printer choice: Bookvane's selector without a window, over the print dialog's printer.
#pragma once

#include <optional>
#include <string>

#include "bookvane/PrinterSelectorController.h"
#include "printing/PrintCore.h"

namespace faxdeck {

// The one queue the selector looks at: the print dialog's current printer.
class DialogPrinterQueue : public printing::PrintQueues {
 public:
  std::vector<printing::PrintQueue> list() override;
  std::optional<printing::PMPrinter> printerSuper;
};

// Holds the queue source for the selector, which is built on it.
struct DialogPrinterQueueHolder {
  DialogPrinterQueue m_dialogPrinter;
};

// Chooses the print dialog's printer for a device-book read when it is a supported fax model.
class PrinterSelectorController : private DialogPrinterQueueHolder,
                                  public bookvane::PrinterSelectorController {
 public:
  PrinterSelectorController();

  // Keeps the printer and builds the list; with exactly one row takes its URI and name and answers
  // YES, otherwise records the first-pass flag and answers NO. Never shows a window.
  bool selectPrinter(bool firstPass, const printing::PMPrinter& printer);
  // YES when the make and model begins with "Zenta Kestrelbox 2280 Fax" or "Zenta Kestrelbox 4410
  // Fax" (case-sensitive); the bundle's list of supported models is not used.
  bool isSupportedFax(const std::string& makeAndModel) const override;

  const std::optional<printing::PMPrinter>& printerSuper() const { return m_dialogPrinter.printerSuper; }
  bool isFirstTimeToShowSelector() const { return m_isFirstTimeToShowSelector; }

 private:
  bool m_isFirstTimeToShowSelector = false;
};

}  // namespace faxdeck
