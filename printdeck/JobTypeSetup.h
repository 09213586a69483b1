// The modal "Secure Print" dialog: user ID, passcode, job-name mode and a new job name.
#pragma once

#include <string>

#include "appkit/Controls.h"
#include "appkit/Nib.h"
#include "appkit/Window.h"

namespace printdeck {

// The secure-print dialog's controller; its one owner (the Job Type pane) closes and deletes it.
class JobTypeSetup : public appkit::NibOwner, public appkit::NSWindowDelegate {
 public:
  JobTypeSetup();
  ~JobTypeSetup() override;
  JobTypeSetup(const JobTypeSetup&) = delete;
  JobTypeSetup& operator=(const JobTypeSetup&) = delete;

  // Loads the interface file "JobTypeSetup" of the bundle with this controller as owner.
  bool load(const core::Bundle& bundle, std::string* error);
  // Fills and runs the dialog modally; whether it ended with OK. The document name is not shown:
  // the new-job-name field shows the last confirmed name.
  bool Start(const core::Bundle& bundle, const std::string& docName);
  void close();

  void okBtnClick();
  void closeBtnClick();
  void defaultBtnClick();
  void JobNameBtnClick();
  // The hidden close box is Cancel.
  bool windowShouldClose(appkit::NSWindow&) override;

  appkit::NSWindow* window = nullptr;
  appkit::NSView* JobTypeSetupView = nullptr;
  appkit::NSPopUpButton* pJobNameButton = nullptr;
  appkit::NSButton *closeButton = nullptr, *okButton = nullptr, *defaultButton = nullptr,
                   *helpButton = nullptr;
  appkit::NSTextField* TextJobName = nullptr;  // companion of the new-job-name field
  appkit::NSTextField *TextUserIDBox = nullptr, *TextPasscodeBox = nullptr, *TextJobNameBox = nullptr;
  appkit::NSTextField *sTextUserID = nullptr, *sTextPass = nullptr, *sTextJobName = nullptr,
                      *sTextNewJobName = nullptr;

 protected:
  void nibLoaded(appkit::LoadedObjects& loaded) override;
  void awakeFromNib() override;

 private:
  void alert(const char* message, const char* informative);
  void enableJobName(bool on);

  bool m_isOK = false;
  const core::Bundle* m_pluginBundle = nullptr;
  appkit::LoadedObjects m_loaded;
};

}  // namespace printdeck
