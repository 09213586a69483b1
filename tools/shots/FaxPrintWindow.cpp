// The print dialog's window with the fax pane: the host's interface file, faxdeck's real pane over the
// fax queue's PPD, the pane in the pane box as the host lends it.
#include "tools/shots/FaxPrintWindow.h"

#include <functional>
#include <memory>

#include "appkit/Controls.h"
#include "appkit/Nib.h"
#include "appkit/Window.h"
#include "core/bundle.h"
#include "core/plist.h"
#include "faxdeck/VIRUZA.h"
#include "printing/PrintJobCallback.h"
#include "render/Render.h"

namespace shots {

namespace {

// Searches depth first: the view itself is tested before its subviews, so the outermost match on a
// branch wins. The pointer is borrowed from the tree, and null means no view carries the id.
ui::View* findView(ui::View& v, const std::string& id) {
  if (v.identifier() == id) return &v;
  for (const auto& c : v.subviews())
    if (ui::View* f = findView(*c, id)) return f;
  return nullptr;
}

}  // namespace

// Loads the dialog, opens the fax queue, then builds the pane over both. The pane is declared
// after the callback and bundle it is given, so it is destroyed before them.
bool writeFaxPrintWindow(const std::string& out, const std::string& root, std::string* error) {
  const std::string dialogFile = root + "/resources/printdialog/PrintDialog.ui";
  std::string why;
  std::optional<core::Value> dialog = core::readPropertyList(dialogFile, &why);
  if (!dialog) {
    if (error) *error = dialogFile + ": " + why;
    return false;
  }
  appkit::NibOwner owner;
  appkit::LoadedObjects loaded;
  // A file that loads but holds no window also counts as a failure, since front() below needs at
  // least one.
  if (!appkit::loadNibFromValue(*dialog, "PrintDialog", owner, loaded, &why) || loaded.windows.empty()) {
    if (error) *error = dialogFile + ": " + why;
    return false;
  }
  appkit::NSWindow& window = *loaded.windows.front();
  std::unique_ptr<printing::PrintJobCallback> callback;
  printing::Status opened = printing::PrintJobCallback::openWithPPD(
      {"Kestrel_Fax", "Zenta Kestrelbox 4410 Fax", "socket://10.0.0.7"},
      root + "/resources/faxweave/Kestrelbox4410Fax.ppd", {}, callback);
  std::shared_ptr<core::Bundle> bundle = core::Bundle::open(root + "/resources/faxdeck");
  if (!opened.ok() || !bundle) {
    // One test covers both steps; if the queue opened, the bundle must be what is missing.
    if (error) *error = opened.ok() ? "no faxdeck resources under " + root : opened.error;
    return false;
  }
  faxdeck::VIRUZA pane(*callback, bundle);
  std::string paneError;
  pane.restoreValues(paneError);
  appkit::NSView* view = pane.panelView();
  ui::View* box = findView(window.contentView(), "paneBox");
  if (!view || !box) {
    if (error) *error = "the fax pane or the dialog's pane box did not load";
    return false;
  }
  // dynamic_cast passes null through, so an absent control or one of another class is skipped,
  // unlike the pane box, which is required.
  if (auto* printer = dynamic_cast<appkit::NSPopUpButton*>(findView(window.contentView(), "printerPopUp"))) {
    printer->removeAllItems();
    printer->addItemWithTitle("Kestrel_Fax");
  }
  if (auto* panes = dynamic_cast<appkit::NSPopUpButton*>(findView(window.contentView(), "panePopUp"))) {
    panes->removeAllItems();
    panes->addItemWithTitle(pane.panelName());
  }
  if (auto* copies = dynamic_cast<appkit::NSTextField*>(findView(window.contentView(), "copiesField")))
    copies->setStringValue("1");
  pane.willShow();
  box->addSubview(std::unique_ptr<ui::View>(view));  // lent: the pane keeps owning its view
  bool ok = true;
  // A failure is kept in ok instead of returning, because the pane's view must still leave the box
  // below. Once ok is false the remaining scale is not painted.
  for (double scale : {1.0, 2.0}) {
    std::string path = out + "/printdialog-Print-fax" + (scale == 2 ? "@2x.png" : ".png");
    if (ok && !render::renderWindowToPng(window, scale, path, &why)) {
      if (error) *error = why;
      ok = false;
    }
  }
  // release() drops the box's ownership without deleting, or the view would be destroyed both here
  // and by the pane.
  box->removeSubview(view).release();
  return ok;
}

}  // namespace shots
