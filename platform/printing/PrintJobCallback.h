// The print dialog's callback object: the queue's PPD marked through libcups, plain job options, the job.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "printing/PDE.h"

namespace printing {

// An option of the job: name and value, byte for byte.
using JobOption = std::pair<std::string, std::string>;

// The callback object of one dialog for one queue; the PPD stays open while it lives.
class PrintJobCallback : public PDEPluginCallback {
 public:
  // Opens the queue's PPD through cupsGetPPD2 and marks its defaults and the queue's own defaults.
  static Status openForQueue(const PMPrinter& printer, std::unique_ptr<PrintJobCallback>& out);
  // The same with a PPD file (a queue without a server, in tests); an empty path gives no PPD.
  static Status openWithPPD(const PMPrinter& printer, const std::string& ppdPath,
                            const std::vector<JobOption>& queueDefaults,
                            std::unique_ptr<PrintJobCallback>& out);
  ~PrintJobCallback() override;

  // Tests switch the responds-to answer off, to stand for a host without willChange.
  void setRespondsToWillChange(bool responds) { m_responds = responds; }
  // Who hears of a choice that a conflict moved (the host passes it to every pane).
  void setDidChange(std::function<void(const std::string&, const std::string&)> didChange) {
    m_didChange = std::move(didChange);
  }

  bool respondsToWillChange() const override { return m_responds; }
  bool willChangePPDOptionKeyValue(const std::string& key, const std::string& value) override;
  ppd_file_t* ppdFile() override { return m_ppd; }
  const PMPrinter& printer() override { return m_printer; }
  PMPrintSession& printSession() override { return m_session; }
  PMPrintSettings& printSettings() override { return m_settings; }

  // The marked choice of a PPD option, or none.
  std::optional<std::string> markedChoice(const std::string& option) const;
  // The PPD choices set through this object, in the order first set (the last value kept).
  const std::vector<JobOption>& choices() const { return m_choices; }
  // The plain job options, in the order first written (the last value kept).
  const std::vector<JobOption>& plainOptions() const { return m_plain; }

  // What was set so far, to go back to when a Print is refused.
  struct Mark {
    std::vector<JobOption> choices, plain;
  };
  Mark mark() const { return {m_choices, m_plain}; }
  void rollBack(const Mark& mark);

  // The options of the job, in order: the choices, "copies", "page-ranges", then the plain options.
  std::vector<JobOption> jobOptions(int copies, std::optional<std::pair<int, int>> pages) const;
  // Sends a PDF to the queue with these options (cupsCreateJob, cupsStartDocument); the job's id.
  Status print(const std::string& pdfPath, int copies, std::optional<std::pair<int, int>> pages, int& jobId);

 private:
  PrintJobCallback() = default;
  void markDefaults();
  static void remember(std::vector<JobOption>& list, const std::string& key, const std::string& value);

  PMPrinter m_printer;
  PMPrintSession m_session;
  PMPrintSettings m_settings;
  ppd_file_t* m_ppd = nullptr;
  std::string m_ppdTemp;  // a file cupsGetPPD2 made, removed at the end
  std::vector<JobOption> m_queueDefaults, m_choices, m_plain;
  bool m_responds = true;
  std::function<void(const std::string&, const std::string&)> m_didChange;
};

// Copies a PDF to the chosen path (Save as PDF), through a temporary name in its folder.
Status savePdfCopy(const std::string& pdfPath, const std::string& target);

}  // namespace printing
