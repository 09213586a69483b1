// The root object and the responder with actions by name, for the AppKit façade.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace appkit {

class NSMenuItem;
class NSToolbarItem;

// Root of the façade's objects: senders, targets, delegates.
class NSObject {
 public:
  virtual ~NSObject() = default;
};

// An action: the selector's name and the code it runs with its sender.
using Action = std::function<void(NSObject* sender)>;

// An object in the responder chain; its actions are registered by name.
class NSResponder : public NSObject {
 public:
  // The next object of the chain, or null.
  NSResponder* nextResponder() const { return m_next; }
  void setNextResponder(NSResponder* r) { m_next = r; }

  // Registers the code of an action ("done:", "cancel:", ...).
  void addAction(const std::string& name, Action a) { m_actions[name] = std::move(a); }
  // Whether this object implements the action.
  bool respondsToAction(const std::string& name) const { return m_actions.count(name) != 0; }
  // Runs the action when implemented; false otherwise.
  bool tryToPerform(const std::string& name, NSObject* sender);

  // Whether a menu item whose action this object implements is enabled now.
  virtual bool validateMenuItem(NSMenuItem&) { return true; }
  // Whether a toolbar item whose action this object implements is enabled now.
  virtual bool validateToolbarItem(NSToolbarItem&) { return true; }

 private:
  NSResponder* m_next = nullptr;
  std::map<std::string, Action> m_actions;
};

}  // namespace appkit
