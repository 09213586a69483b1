// Windows of the AppKit façade and their controllers.
#include "appkit/Window.h"

#include <cstdio>

#include "appkit/Application.h"
#include "appkit/Paint.h"
#include "ui/Engine.h"

namespace appkit {

// Every window can be drawn by the renderer with the façade's own painters.
NSWindow::NSWindow() { registerPainters(); }

NSResponder* NSWindow::firstResponderObject() {
  if (auto* r = dynamic_cast<NSResponder*>(firstResponder())) return r;
  return this;
}

bool NSWindow::isKeyWindow() const { return ui::engine().keyWindow() == this; }

void NSWindow::performClose() {
  if (m_delegate && !m_delegate->windowShouldClose(*this)) return;
  close();
}

void NSWindow::close() {
  if (!isVisible()) return;
  if (m_delegate) m_delegate->windowWillClose(*this);
  ui::Window::close();
  NSApp().windowDidClose(*this);
}

NSWindowController::NSWindowController(std::string nibName) : m_nibName(std::move(nibName)) {}

NSWindowController::~NSWindowController() {
  if (m_window) {
    m_window->setDelegate(nullptr);
    m_window->ui::Window::close();
  }
}

NSWindow* NSWindowController::window() {
  if (m_window || !m_error.empty()) return m_window;
  if (!loadNib(m_nibName, *this, m_loaded, &m_error)) {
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
  if (!m_window->delegate()) m_window->setDelegate(this);
}

void NSWindowController::showWindow() {
  if (NSWindow* w = window()) w->makeKeyAndOrderFront();
}

void NSWindowController::close() {
  if (m_window) m_window->close();
}

}  // namespace appkit
