// faxdeck's printer choice.
#include "faxdeck/PrinterSelectorController.h"

namespace faxdeck {

namespace {
const char* const kSupportedFaxModels[] = {"Zenta Kestrelbox 2280 Fax", "Zenta Kestrelbox 4410 Fax"};
}

// Gives an empty list until selectPrinter() has stored a printer, then exactly one queue copied
// from it.
std::vector<printing::PrintQueue> DialogPrinterQueue::list() {
  if (!printerSuper) return {};
  return {{printerSuper->queue, printerSuper->makeAndModel, printerSuper->deviceUri}};
}

// The holder is the first base, so m_dialogPrinter is already constructed when the selector
// receives it. As an ordinary member it would be constructed only after the selector.
PrinterSelectorController::PrinterSelectorController()
    : bookvane::PrinterSelectorController(m_dialogPrinter) {}

bool PrinterSelectorController::isSupportedFax(const std::string& makeAndModel) const {
  for (const char* name : kSupportedFaxModels)
    if (makeAndModel.rfind(name, 0) == 0) return true;
  return false;
}

bool PrinterSelectorController::selectPrinter(bool firstPass, const printing::PMPrinter& printer) {
  // Stored before makeList(), because list() answers from this value.
  m_dialogPrinter.printerSuper = printer;
  makeList();
  if (printerInfoArray().size() == 1) {
    const core::Dict& row = printerInfoArray()[0];
    // Both lookups are dereferenced unchecked, so a listed row must carry the URI and the name.
    setSelectedPrinter(row.find(kConnectedTo)->stringValue(), row.find(kPrinterName)->stringValue());
    return true;
  }
  m_isFirstTimeToShowSelector = firstPass;
  return false;
}

}  // namespace faxdeck
