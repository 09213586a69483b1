// Open and save panels run as sheets on a window: file types, an accessory view, and an end callback.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appkit/Controls.h"

namespace appkit {

class NSWindow;

// The codes a panel ends with.
constexpr int NSCancelButton = 0;
constexpr int NSOKButton = 1;

// A save panel: asks for a file name to write; a required type is appended when the name lacks it.
// Headless, the test robot answers it (answerPanel / cancelPanel); on a live display the host's
// file chooser shows it, transient for the window, with the accessory's radio matrix as a choice.
class NSSavePanel : public std::enable_shared_from_this<NSSavePanel> {
 public:
  NSSavePanel();
  virtual ~NSSavePanel();
  NSSavePanel(const NSSavePanel&) = delete;
  NSSavePanel& operator=(const NSSavePanel&) = delete;

  static std::shared_ptr<NSSavePanel> savePanel();

  void setTitle(std::string t) { m_title = std::move(t); }
  const std::string& title() const { return m_title; }
  // The extension (without dot) every chosen name ends with; empty for any.
  void setRequiredFileType(std::string type) { m_requiredType = std::move(type); }
  const std::string& requiredFileType() const { return m_requiredType; }
  // A view shown with the panel (not owned); its first radio matrix is the panel's choice.
  void setAccessoryView(NSView* v) { m_accessory = v; }
  NSView* accessoryView() const { return m_accessory; }
  // The radio matrix of the accessory view, or null.
  NSMatrix* accessoryMatrix() const;

  // The chosen path after the panel was confirmed.
  const std::string& filename() const { return m_filename; }

  // The handler gets the code and the chosen path in a pass after the one that began the panel.
  using EndHandler = std::function<void(int code, const std::string& path)>;
  // Runs the panel as a sheet on the window, starting in the folder with the proposed name.
  void beginSheetForDirectory(const std::string& directory, const std::string& name, NSWindow* window,
                              EndHandler handler);
  // Whether the panel is up (begun and not yet answered).
  bool isShown() const { return m_shown; }

  // Ends the panel as a person's answer would: the path (the required type appended when it is
  // missing) and, when tag is not -1, the accessory's cell of that tag selected. False with the
  // reason when the panel would not take that answer (a type it does not allow, a disabled cell).
  virtual bool answer(const std::string& path, int tag, std::string* why);
  // Ends the panel as its Cancel button would.
  void cancel();

  // The panels up now, oldest first (what the robot answers).
  static std::vector<std::shared_ptr<NSSavePanel>> shownPanels();

 protected:
  virtual bool isOpenPanel() const { return false; }
  // Whether a chosen path is one the panel allows (open panels check its type).
  virtual bool allows(const std::string&, std::string*) const { return true; }
  // The types a host's chooser filters by.
  virtual std::vector<std::string> chooserTypes() const;

 private:
  void finish(int code, const std::string& path);

  std::string m_title, m_requiredType, m_filename, m_directory, m_name;
  NSView* m_accessory = nullptr;
  NSWindow* m_window = nullptr;
  EndHandler m_handler;
  bool m_shown = false;
};

// An open panel: chooses one existing file of the allowed types, or a folder when it may.
class NSOpenPanel : public NSSavePanel {
 public:
  static std::shared_ptr<NSOpenPanel> openPanel();
  // Whether a folder may be chosen too (files stay choosable).
  void setCanChooseDirectories(bool can) { m_directories = can; }
  bool canChooseDirectories() const { return m_directories; }
  // The extensions (without dot, compared as written) a chosen file may have; empty for any.
  void setAllowedFileTypes(std::vector<std::string> types) { m_types = std::move(types); }
  const std::vector<std::string>& allowedFileTypes() const { return m_types; }
  // The chosen files (one) after the panel was confirmed.
  std::vector<std::string> filenames() const;
  // Runs the panel as a sheet for files of the types.
  void beginSheetForDirectory(const std::string& directory, const std::string& name,
                              const std::vector<std::string>& types, NSWindow* window, EndHandler handler);

  bool answer(const std::string& path, int tag, std::string* why) override;

 protected:
  bool isOpenPanel() const override { return true; }
  bool allows(const std::string& path, std::string* why) const override;
  std::vector<std::string> chooserTypes() const override { return m_types; }

 private:
  std::vector<std::string> m_types;
  bool m_directories = false;
};

}  // namespace appkit
