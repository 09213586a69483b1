// Menus and menu items, enabled by validation through the responder chain.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "appkit/Object.h"

namespace appkit {

class NSMenu;

// One menu item: title, action by name, optional target, tag, state and submenu.
class NSMenuItem : public NSObject {
 public:
  explicit NSMenuItem(std::string title = {}, std::string action = {})
      : m_title(std::move(title)), m_action(std::move(action)) {}
  // A separator line.
  static std::unique_ptr<NSMenuItem> separatorItem();
  bool isSeparatorItem() const { return m_separator; }

  const std::string& title() const { return m_title; }
  void setTitle(std::string t) { m_title = std::move(t); }
  const std::string& action() const { return m_action; }
  void setAction(std::string a) { m_action = std::move(a); }
  NSObject* target() const { return m_target; }
  void setTarget(NSObject* t) { m_target = t; }
  int tag() const { return m_tag; }
  void setTag(int t) { m_tag = t; }
  int state() const { return m_state; }
  void setState(int s) { m_state = s; }
  bool isEnabled() const { return m_enabled; }
  void setEnabled(bool e) { m_enabled = e; }
  // The key that chooses the item ("s", "," ...) with its modifiers ("cmd", "cmd shift", ...).
  const std::string& keyEquivalent() const { return m_key; }
  void setKeyEquivalent(std::string k) { m_key = std::move(k); }
  const std::string& keyEquivalentModifiers() const { return m_modifiers; }
  void setKeyEquivalentModifiers(std::string m) { m_modifiers = std::move(m); }
  // The object the item stands for (a pop-up of PPD choices holds one choice object per item).
  NSObject* representedObject() const { return m_represented.get(); }
  void setRepresentedObject(std::shared_ptr<NSObject> o) { m_represented = std::move(o); }
  // The image shown with the title, by name among the application's images; empty for none.
  const std::string& image() const { return m_image; }
  void setImage(std::string name) { m_image = std::move(name); }
  NSMenu* submenu() const { return m_submenu.get(); }
  void setSubmenu(std::unique_ptr<NSMenu> m);
  // Takes the submenu out (it moves to another item or a pop-up).
  std::unique_ptr<NSMenu> takeSubmenu() { return std::move(m_submenu); }
  NSMenu* menu() const { return m_menu; }

 private:
  friend class NSMenu;
  std::string m_title, m_action, m_image;
  std::string m_key, m_modifiers = "cmd";
  NSObject* m_target = nullptr;
  int m_tag = 0, m_state = 0;
  bool m_enabled = true, m_separator = false;
  std::unique_ptr<NSMenu> m_submenu;
  std::shared_ptr<NSObject> m_represented;
  NSMenu* m_menu = nullptr;
};

// A menu: items in order; with auto-enabling, validation sets each item's enabled state.
class NSMenu : public NSObject {
 public:
  explicit NSMenu(std::string title = {}) : m_title(std::move(title)) {}
  const std::string& title() const { return m_title; }
  NSMenuItem* addItem(std::unique_ptr<NSMenuItem> item);
  NSMenuItem* addItem(const std::string& title, const std::string& action);
  // Inserts an item at a place (clamped).
  NSMenuItem* insertItem(std::unique_ptr<NSMenuItem> item, int index);
  void removeItemAt(int index);
  void removeAllItems() { m_items.clear(); }
  const std::vector<std::unique_ptr<NSMenuItem>>& items() const { return m_items; }
  int numberOfItems() const { return static_cast<int>(m_items.size()); }
  NSMenuItem* itemAt(int i) const;
  NSMenuItem* itemWithTitle(const std::string& title) const;
  NSMenuItem* itemWithTag(int tag) const;
  // The item at a path of titles separated by "/" ("File/Save"), or null.
  NSMenuItem* itemAtPath(const std::string& path) const;
  bool autoenablesItems() const { return m_autoenables; }
  void setAutoenablesItems(bool a) { m_autoenables = a; }
  // Sets each item's enabled state from its target (this menu and its submenus).
  void update();

 private:
  std::string m_title;
  std::vector<std::unique_ptr<NSMenuItem>> m_items;
  bool m_autoenables = true;
};

}  // namespace appkit
