// What the print dialog does with a queue's panes: the order of their calls, and Print.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "printing/PlugInLoader.h"
#include "printing/PrintJobCallback.h"

namespace printing {

// How a Print ended.
enum class PrintOutcome { Sent, Saved, Refused, Failed };

// The panes of one queue in one dialog, driven in the print dialog's order: made, restoreValues,
// willShow on each showing, shouldHide (NO keeps the pane), saveValues on leaving and at Print,
// every shouldPrint.
class PrintDialogSession {
 public:
  // Takes the queue's callback and, when the queue names one, its loaded plug-in; makes the panes, and
  // after them a pane of each class named in `extraPanes` that the plug-in makes.
  PrintDialogSession(std::unique_ptr<PrintJobCallback> callback, LoadedPlugIn plugIn,
                     const std::vector<std::string>& extraPanes = {});
  ~PrintDialogSession();
  PrintDialogSession(const PrintDialogSession&) = delete;
  PrintDialogSession& operator=(const PrintDialogSession&) = delete;

  PrintJobCallback& callback() { return *m_callback; }
  const std::vector<std::unique_ptr<PDEPanel>>& panes() const { return m_panes; }
  // The queue's plug-in bundle, or null without a plug-in.
  const std::shared_ptr<core::Bundle>& plugInBundle() const { return m_plugIn.bundle(); }
  // The pane showing, or -1.
  int shown() const { return m_shown; }
  // Shows pane `index` (hiding the one showing first); false when the showing pane refused to hide.
  bool showPane(int index);
  // Print to the session's destination: the queue, or a copy at `savePath` for a file.
  PrintOutcome print(const std::string& pdfPath, int copies, std::optional<std::pair<int, int>> pages,
                     const std::string& savePath, std::string& message);

 private:
  std::unique_ptr<PrintJobCallback> m_callback;
  LoadedPlugIn m_plugIn;  // declared before the panes: their code lives in it, so they go first
  std::vector<std::unique_ptr<PDEPanel>> m_panes;
  int m_shown = -1;
};

// The plug-in a queue's PPD names in "*ZRDialogExtension", or empty.
std::string dialogExtensionName(ppd_file_t* ppd);

}  // namespace printing
