// Windows of the AppKit façade and window controllers loaded from interface files.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appkit/Controls.h"
#include "appkit/Menu.h"
#include "appkit/Nib.h"
#include "appkit/Object.h"
#include "ui/Window.h"

namespace appkit {

class NSWindow;
class NSWindowController;

// What a window asks and tells its delegate (optional).
class NSWindowDelegate {
 public:
  virtual ~NSWindowDelegate() = default;
  virtual bool windowShouldClose(NSWindow&) { return true; }
  virtual void windowWillClose(NSWindow&) {}
};

// A window in the responder chain, with a delegate and a controller.
class NSWindow : public ui::Window, public NSResponder {
 public:
  NSWindow();
  NSWindowDelegate* delegate() const { return m_delegate; }
  void setDelegate(NSWindowDelegate* d) { m_delegate = d; }
  NSWindowController* windowController() const { return m_controller; }
  void setWindowController(NSWindowController* c) { m_controller = c; }
  // The focused view as a responder, else the window itself.
  NSResponder* firstResponderObject();
  bool isKeyWindow() const;
  // Asks the delegate, then closes.
  void performClose();
  // Tells the delegate, hides the window and lets the application see that it closed.
  void close() override;

  // The edited mark: the window holds changes not yet saved.
  bool isDocumentEdited() const { return m_edited; }
  void setDocumentEdited(bool e) { m_edited = e; }

  // Keeps the frame in the user defaults under a frame name ("NSWindow Frame <name>").
  bool saveFrameUsingName(const std::string& name) const;
  // Restores a frame saved under the name; false (frame unchanged) when none or a bad one is stored.
  bool setFrameUsingName(const std::string& name);

 private:
  NSWindowDelegate* m_delegate = nullptr;
  bool m_edited = false;
  NSWindowController* m_controller = nullptr;
};

// Owns one window loaded from the interface file of its name; loads it on first use.
class NSWindowController : public NibOwner, public NSWindowDelegate {
 public:
  explicit NSWindowController(std::string nibName);
  ~NSWindowController() override;
  const std::string& windowNibName() const { return m_nibName; }
  // Loads the interface file from this bundle (a plug-in's own) instead of the main bundle; before
  // the window is first used.
  void setNibBundle(std::shared_ptr<core::Bundle> bundle) { m_nibBundle = std::move(bundle); }
  // The window, loaded (and awoken) on first use; null when the file could not be loaded.
  NSWindow* window();
  bool isWindowLoaded() const { return m_window != nullptr; }
  // Why loading failed, when it did.
  const std::string& loadError() const { return m_error; }
  // Shows the window in front.
  void showWindow();
  // Closes the window.
  void close();

 protected:
  // After the window is loaded and awoken.
  virtual void windowDidLoad() {}
  void nibLoaded(LoadedObjects& loaded) override;

 private:
  std::string m_nibName, m_error;
  std::shared_ptr<core::Bundle> m_nibBundle;
  NSWindow* m_window = nullptr;
  LoadedObjects m_loaded;
};

}  // namespace appkit
