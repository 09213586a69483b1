// faxdeck.plugin's fax dialog: the pane makes a FaxDlg at Print (the plug-in's bundle holds its files).
#include "faxdeck/FaxDlg.h"

namespace faxdeck {
namespace {

const bool g_registered = [] {
  setFaxDialogFactory([](const core::Bundle&) -> std::unique_ptr<FaxDialog> {
    auto dialog = std::make_unique<FaxDlg>();
    if (!dialog->window()) return nullptr;
    return dialog;
  });
  return true;
}();

}  // namespace
}  // namespace faxdeck
