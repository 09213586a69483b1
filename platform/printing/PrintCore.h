// The printing core a print dialog hands its panes: destination type, print settings, job name, printer.
// Header-only, so that a plug-in uses the host's objects without linking a copy of this layer.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace printing {

// Where a job goes: the queue, a file (Save as PDF) or a preview.
enum PMDestinationType { kPMDestinationPrinter = 1, kPMDestinationFile = 2, kPMDestinationPreview = 4 };

// A failure as a value: empty when the call succeeded, else a message naming what failed.
struct Status {
  std::string error;
  bool ok() const { return error.empty(); }
  static Status failure(std::string message) { return {std::move(message)}; }
};

// The print settings of one job: text values by key.
class PMPrintSettings {
 public:
  // The value of a key; a key never set is an error, not an empty value.
  Status get(const std::string& key, std::string& value) const {
    auto it = m_values.find(key);
    if (it == m_values.end()) return Status::failure("no print setting \"" + key + "\"");
    value = it->second;
    return {};
  }
  void set(const std::string& key, std::string value) { m_values[key] = std::move(value); }
  // Takes a key out (a value an older version should not have kept).
  void remove(const std::string& key) { m_values.erase(key); }
  void clear() { m_values.clear(); }
  const std::map<std::string, std::string>& values() const { return m_values; }

 private:
  std::map<std::string, std::string> m_values;
};

// The print session of one dialog: the chosen destination and the job's name.
class PMPrintSession {
 public:
  PMDestinationType destinationType() const { return m_destination; }
  void setDestinationType(PMDestinationType type) { m_destination = type; }
  const std::string& jobName() const { return m_jobName; }
  void setJobName(std::string name) { m_jobName = std::move(name); }

 private:
  PMDestinationType m_destination = kPMDestinationPrinter;
  std::string m_jobName;
};

// The queue the dialog prints to, with the attributes the panes ask for.
struct PMPrinter {
  std::string queue;
  std::string makeAndModel;  // "printer-make-and-model"
  std::string deviceUri;     // "device-uri"
};

// The destination type of the session for these settings.
inline PMDestinationType PMSessionGetDestinationType(const PMPrintSession& session, const PMPrintSettings&) {
  return session.destinationType();
}
inline Status PMPrintSettingsGetValue(const PMPrintSettings& settings, const std::string& key,
                                      std::string& value) {
  return settings.get(key, value);
}
// The job's name as the dialog gives it: the document's.
inline std::string PMPrintSettingsGetJobName(const PMPrintSession& session) { return session.jobName(); }
inline void PMPrintSettingsSetValue(PMPrintSettings& settings, const std::string& key, std::string value) {
  settings.set(key, std::move(value));
}

}  // namespace printing
