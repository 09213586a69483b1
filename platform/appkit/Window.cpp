// Windows of the AppKit façade and their controllers.
#include "appkit/Window.h"

#include <cstdio>

#include "appkit/Application.h"
#include "appkit/Paint.h"
#include "appkit/Toolbar.h"
#include "core/defaults.h"
#include "core/undo.h"
#include "ui/Engine.h"

namespace appkit {

// Every window can be drawn by the renderer with the façade's own painters.
NSWindow::NSWindow() {
  registerPainters();
  // The delegate is asked at each command, so one set later is picked up; without a delegate or an
  // undo manager nothing happens.
  addAction("undo:", [this](NSObject*) {
    if (core::UndoManager* u = m_delegate ? m_delegate->windowWillReturnUndoManager(*this) : nullptr)
      u->undo();
  });
  addAction("redo:", [this](NSObject*) {
    if (core::UndoManager* u = m_delegate ? m_delegate->windowWillReturnUndoManager(*this) : nullptr)
      u->redo();
  });
  // The Close command of the File menu, as the title bar's close button.
  addAction("performClose:", [this](NSObject*) { performClose(); });
}

bool NSWindow::validateMenuItem(NSMenuItem& item) { return validateUndo(item.action()); }

bool NSWindow::validateToolbarItem(NSToolbarItem& item) { return validateUndo(item.action()); }

bool NSWindow::validateUndo(const std::string& a) {
  // Other actions stay enabled, because this answers for each item whose action the window is
  // asked about.
  if (a != "undo:" && a != "redo:") return true;
  core::UndoManager* u = m_delegate ? m_delegate->windowWillReturnUndoManager(*this) : nullptr;
  if (!u || u->hasOpenExplicitGroup()) return false;
  return a == "undo:" ? u->canUndo() : u->canRedo();
}

NSResponder* NSWindow::firstResponderObject() {
  // The focused object need not be a responder; the cast gives null for such an object, and for no
  // focus at all.
  if (auto* r = dynamic_cast<NSResponder*>(firstResponder())) return r;
  return this;
}

bool NSWindow::isKeyWindow() const { return ui::engine().keyWindow() == this; }

void NSWindow::performClose() {
  if (standardWindowButton(NSWindowButton::NSWindowCloseButton)->isHidden()) return;
  if (m_delegate && !m_delegate->windowShouldClose(*this)) return;
  close();
}

// The window's own handling comes first. What it leaves goes to the main menu if it is a key with
// text and Command held.
bool NSWindow::deliver(const ui::InputEvent& e) {
  if (ui::Window::deliver(e)) return true;
  if (e.type != ui::InputEvent::Type::Key || e.text.empty() || !(e.modifiers & ui::kCommand)) return false;
  NSMenu* menu = NSApp().mainMenu();
  return menu && menu->performKeyEquivalent(e.text, e.modifiers);
}

void NSWindow::close() {
  // A second close finds the window hidden and returns, so the delegate and the application hear
  // of one closing once.
  if (!isVisible()) return;
  if (m_delegate) m_delegate->windowWillClose(*this);
  ui::Window::close();
  NSApp().windowDidClose(*this);
}

namespace {
std::string frameKey(const std::string& name) { return "NSWindow Frame " + name; }
}  // namespace

bool NSWindow::saveFrameUsingName(const std::string& name) const {
  if (name.empty()) return false;
  ui::Rect f = frame();
  char text[128];
  // Rounded to whole numbers, so no decimal separator is written: 30.4 is stored as 30.
  std::snprintf(text, sizeof text, "%.0f %.0f %.0f %.0f", f.x, f.y, f.width, f.height);
  return core::UserDefaults::standard()->setObject(core::Value(std::string(text)), frameKey(name));
}

bool NSWindow::setFrameUsingName(const std::string& name) {
  if (name.empty()) return false;
  std::string text = core::UserDefaults::standard()->stringForKey(frameKey(name));
  ui::Rect f;
  // Catches trailing text: "1 2 3 4 5" fills this too, sscanf returns 5 instead of 4, and the
  // frame is refused.
  char end = 0;
  // A stored frame another program wrote may be anything: only four numbers with a real size count.
  if (std::sscanf(text.c_str(), "%lf %lf %lf %lf %c", &f.x, &f.y, &f.width, &f.height, &end) != 4)
    return false;
  // Asked as "not inside the range" so that NaN is refused too, as each comparison with it is
  // false.
  if (!(f.width > 0 && f.height > 0 && f.width < 100000 && f.height < 100000)) return false;
  if (!(f.x > -100000 && f.x < 100000 && f.y > -100000 && f.y < 100000)) return false;
  setFrame(f);
  return true;
}

NSWindowController::NSWindowController(std::string nibName) : m_nibName(std::move(nibName)) {}

NSWindowController::NSWindowController(std::string nibName, std::shared_ptr<const core::Bundle> bundle)
    : m_nibName(std::move(nibName)), m_bundle(std::move(bundle)) {}

NSWindowController::~NSWindowController() {
  if (m_window) {
    // A subclass is already destroyed here, so its overrides could not answer. Clearing the
    // delegate and calling the base close by name skips the notices of NSWindow::close. Members go
    // after this body, so m_loaded still holds its windows.
    m_window->setDelegate(nullptr);
    m_window->ui::Window::close();
  }
}

NSWindow* NSWindowController::window() {
  // nibLoaded sets the window during the load, so awakeFromNib may call this without starting a
  // second load. An error kept from a failed attempt also stops another try.
  if (m_window || !m_error.empty()) return m_window;
  bool loaded = m_bundle ? loadNibFromBundle(*m_bundle, m_nibName, *this, m_loaded, &m_error)
                         : loadNib(m_nibName, *this, m_loaded, &m_error);
  if (!loaded) {
    std::fprintf(stderr, "%s\n", m_error.c_str());
    return nullptr;
  }
  if (!m_window) {
    m_error = "interface \"" + m_nibName + "\" has no window";
    return nullptr;
  }
  windowDidLoad();
  return m_window;
}

void NSWindowController::nibLoaded(LoadedObjects& loaded) {
  if (loaded.windows.empty()) return;
  m_window = loaded.windows.front().get();
  m_window->setWindowController(this);
  // A delegate named in the interface file is kept; the controller steps in when there is none.
  if (!m_window->delegate()) m_window->setDelegate(this);
}

void NSWindowController::showWindow() {
  if (NSWindow* w = window()) w->makeKeyAndOrderFront();
}

void NSWindowController::close() {
  if (m_window) m_window->close();
}

}  // namespace appkit
