// The seam through which the scanner side shows its caution alerts; the Carbon layer fills it.
#pragma once

#include <string>
#include <vector>

namespace scanner {

// Shows one modal caution alert (title, message, one default "OK" button) until it is dismissed.
class CCautionAlertSeam {
 public:
  virtual ~CCautionAlertSeam() = default;
  // Shows the alert; returns when the user has dismissed it.
  virtual void Show(const std::string& title, const std::string& message) = 0;
};

// Installs the seam that shows alerts (the caller keeps it alive); null restores the silent default.
void SetCautionAlertSeam(CCautionAlertSeam* seam);
// The seam in use; without one installed, alerts go to the diagnostic text only.
CCautionAlertSeam& CautionAlertSeam();
// Shows a caution alert through the installed seam.
void StandardCautionAlert(const std::string& title, const std::string& message);

// A seam that records every alert instead of showing it (tests).
class CRecordingCautionAlert : public CCautionAlertSeam {
 public:
  struct Alert {
    std::string title;
    std::string message;
    bool operator==(const Alert&) const = default;
  };

  void Show(const std::string& title, const std::string& message) override;

  std::vector<Alert> m_shown;
};

// Installs a seam for one scope and puts the previous one back at its end.
class CCautionAlertScope {
 public:
  explicit CCautionAlertScope(CCautionAlertSeam& seam);
  ~CCautionAlertScope();
  CCautionAlertScope(const CCautionAlertScope&) = delete;
  CCautionAlertScope& operator=(const CCautionAlertScope&) = delete;

 private:
  CCautionAlertSeam* m_previous;
};

}  // namespace scanner
