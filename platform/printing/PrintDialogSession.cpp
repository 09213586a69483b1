// The print dialog's pane order and Print.
#include "printing/PrintDialogSession.h"

#include <cups/ppd.h>

namespace printing {

// Drives a queue's panes from their making to Print and turns their answers into one outcome. The
// constructor makes the panes and has each restore its values; showPane moves between them and
// saves the one it leaves; print saves them all, asks them all, then writes a copy or sends a job.
// They share one callback, which keeps the choices they write and, through the hook set here,
// tells every pane of a choice that a conflict moved. The hook is set first, so it is in place
// when restoreValues runs.
PrintDialogSession::PrintDialogSession(std::unique_ptr<PrintJobCallback> callback, LoadedPlugIn plugIn,
                                       const std::vector<std::string>& extraPanes)
    : m_callback(std::move(callback)), m_plugIn(std::move(plugIn)) {
  m_callback->setDidChange([this](const std::string& key, const std::string& choice) {
    for (auto& pane : m_panes) pane->PPDOptionKeyValueDidChange(key, choice);
  });
  if (m_plugIn.loaded())
    m_panes = m_plugIn.plugIn().PDEPanelsForType(kGeneralPageSetupDialogTypeIDStr, *m_callback);
  for (const std::string& name : extraPanes)
    if (m_plugIn.loaded())
      if (auto pane = m_plugIn.plugIn().paneOfClass(name, *m_callback)) m_panes.push_back(std::move(pane));
  std::string error;
  for (auto& pane : m_panes) pane->restoreValues(error);
}

PrintDialogSession::~PrintDialogSession() {
  // The hook captures this and walks m_panes, so it is taken away before the panes go.
  m_callback->setDidChange(nullptr);
  m_panes.clear();
}

bool PrintDialogSession::showPane(int index) {
  if (index < 0 || index >= static_cast<int>(m_panes.size())) return false;
  // The pane already showing is not asked to hide and gets no second willShow.
  if (index == m_shown) return true;
  std::string error;
  if (m_shown >= 0) {
    if (!m_panes[m_shown]->shouldHide()) return false;
    m_panes[m_shown]->saveValues(error);
  }
  m_shown = index;
  m_panes[index]->willShow();
  return true;
}

PrintOutcome PrintDialogSession::print(const std::string& pdfPath, int copies,
                                       std::optional<std::pair<int, int>> pages, const std::string& savePath,
                                       std::string& message) {
  const PrintJobCallback::Mark before = m_callback->mark();
  std::string error;
  for (auto& pane : m_panes) pane->saveValues(error);
  bool all = true;
  // shouldPrint stands left of && so that every pane is asked, even after one has refused.
  for (auto& pane : m_panes) all = pane->shouldPrint() && all;
  if (!all) {
    // What the panes wrote for a Print that did not happen must not reach the next one.
    m_callback->rollBack(before);
    message = "a pane refused to print";
    return PrintOutcome::Refused;
  }
  if (m_callback->printSession().destinationType() != kPMDestinationPrinter) {
    Status saved = savePdfCopy(pdfPath, savePath);
    message = saved.error;
    return saved.ok() ? PrintOutcome::Saved : PrintOutcome::Failed;
  }
  int jobId = 0;
  Status sent = m_callback->print(pdfPath, copies, pages, jobId);
  if (!sent.ok()) {
    message = sent.error;
    return PrintOutcome::Failed;
  }
  message = m_callback->printer().queue + "-" + std::to_string(jobId);
  return PrintOutcome::Sent;
}

std::string dialogExtensionName(ppd_file_t* ppd) {
  if (!ppd) return {};
  ppd_attr_t* attr = ppdFindAttr(ppd, "ZRDialogExtension", nullptr);
  return attr && attr->value ? attr->value : "";
}

}  // namespace printing
