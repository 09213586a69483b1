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

namespace core {
class UndoManager;
}

namespace appkit {

class NSWindow;
class NSWindowController;
class NSToolbar;

// What a window asks and tells its delegate (optional).
class NSWindowDelegate {
 public:
  virtual ~NSWindowDelegate() = default;
  virtual bool windowShouldClose(NSWindow&) { return true; }
  virtual void windowWillClose(NSWindow&) {}
  // The undo manager of the window's Undo and Redo; null: the commands are disabled.
  virtual core::UndoManager* windowWillReturnUndoManager(NSWindow&) { return nullptr; }
};

// The buttons of a window's title bar.
enum class NSWindowButton { NSWindowCloseButton, NSWindowMiniaturizeButton, NSWindowZoomButton };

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
  // The title bar's close, minimize or zoom button; hiding the close button leaves the window
  // without a close command (the window manager's close is ignored).
  NSButton* standardWindowButton(NSWindowButton which) { return &m_titleButtons[static_cast<int>(which)]; }
  // Asks the delegate, then closes; nothing while the close button is hidden.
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

  // The toolbar across the top of the content (the window's views hold it), or null.
  NSToolbar* toolbar() const;
  void setToolbar(std::unique_ptr<NSToolbar> toolbar);
  // Undo and Redo act on the delegate's undo manager; disabled while an explicit undo group is open.
  bool validateMenuItem(NSMenuItem& item) override;
  bool validateToolbarItem(NSToolbarItem& item) override;

 private:
  bool validateUndo(const std::string& action);
  NSWindowDelegate* m_delegate = nullptr;
  bool m_edited = false;
  NSWindowController* m_controller = nullptr;
  NSToolbar* m_toolbar = nullptr;
  NSButton m_titleButtons[3];
};

// Owns one window loaded from the interface file of its name; loads it on first use.
class NSWindowController : public NibOwner, public NSWindowDelegate {
 public:
  explicit NSWindowController(std::string nibName);
  // Loads the interface file from that bundle (a plug-in's) instead of the main bundle.
  NSWindowController(std::string nibName, std::shared_ptr<const core::Bundle> bundle);
  ~NSWindowController() override;
  const std::string& windowNibName() const { return m_nibName; }
  // The same for a subclass whose base named the file: before the window is first used.
  void setNibBundle(std::shared_ptr<const core::Bundle> bundle) { m_bundle = std::move(bundle); }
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
  std::shared_ptr<const core::Bundle> m_bundle;
  NSWindow* m_window = nullptr;
  LoadedObjects m_loaded;
};

}  // namespace appkit
