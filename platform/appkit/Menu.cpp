// Menus: items, paths and validation.
#include "appkit/Menu.h"

#include <algorithm>

#include "appkit/Application.h"
#include "ui/Input.h"

namespace appkit {

// Runs actions by name, and stores, finds and validates menu items. A key press enters at
// performKeyEquivalent, which refreshes the enabled states through update, searches the menu and
// its submenus, and sends the found item's action through NSApp. Each menu owns its items, so a
// pointer returned by a lookup or an insertion stays good while the menu grows but dies when its
// item is removed.
bool NSResponder::tryToPerform(const std::string& name, NSObject* sender) {
  auto it = m_actions.find(name);
  if (it == m_actions.end()) return false;
  Action a = it->second;  // the action may change the table
  a(sender);
  return true;
}

std::unique_ptr<NSMenuItem> NSMenuItem::separatorItem() {
  auto item = std::make_unique<NSMenuItem>();
  item->m_separator = true;
  item->m_enabled = false;
  return item;
}

void NSMenuItem::setSubmenu(std::unique_ptr<NSMenu> m) { m_submenu = std::move(m); }

NSMenuItem* NSMenu::addItem(std::unique_ptr<NSMenuItem> item) {
  item->m_menu = this;
  m_items.push_back(std::move(item));
  return m_items.back().get();
}

NSMenuItem* NSMenu::addItem(const std::string& title, const std::string& action) {
  return addItem(std::make_unique<NSMenuItem>(title, action));
}

NSMenuItem* NSMenu::insertItem(std::unique_ptr<NSMenuItem> item, int index) {
  item->m_menu = this;
  // With 3 items, index 10 becomes 3 and appends, while -1 becomes 0 and inserts at the front.
  index = std::clamp(index, 0, numberOfItems());
  return m_items.insert(m_items.begin() + index, std::move(item))->get();
}

void NSMenu::removeItemAt(int index) {
  if (index >= 0 && index < numberOfItems()) m_items.erase(m_items.begin() + index);
}

NSMenuItem* NSMenu::itemAt(int i) const {
  return i >= 0 && i < numberOfItems() ? m_items[static_cast<size_t>(i)].get() : nullptr;
}

NSMenuItem* NSMenu::itemWithTitle(const std::string& title) const {
  for (auto& i : m_items)
    if (i->title() == title) return i.get();
  return nullptr;
}

NSMenuItem* NSMenu::itemWithTag(int tag) const {
  for (auto& i : m_items)
    if (i->tag() == tag) return i.get();
  return nullptr;
}

// Uses up one title per level: "File/Save" finds "File" here and asks its submenu for "Save". The
// first item with a matching title decides; later ones of the same title are not tried.
NSMenuItem* NSMenu::itemAtPath(const std::string& path) const {
  size_t slash = path.find('/');
  NSMenuItem* item = itemWithTitle(path.substr(0, slash));
  if (!item || slash == std::string::npos) return item;
  return item->submenu() ? item->submenu()->itemAtPath(path.substr(slash + 1)) : nullptr;
}

void NSMenu::update() {
  for (auto& item : m_items) {
    // Submenus come before the skip below, so they are validated by their own setting even when
    // this menu does not auto-enable.
    if (item->submenu()) item->submenu()->update();
    if (!m_autoenables || item->isSeparatorItem() || item->action().empty()) continue;
    NSObject* target = NSApp().targetForAction(item->action(), item->target());
    auto* r = dynamic_cast<NSResponder*>(target);
    // An item whose target is missing or is not a responder ends up disabled.
    item->setEnabled(r && r->validateMenuItem(*item));
  }
}

namespace {
// The modifier bits of an item's modifier words ("cmd shift", "option", "ctrl").
unsigned modifierBits(const std::string& words) {
  unsigned bits = 0;
  for (size_t at = 0; at < words.size();) {
    size_t end = words.find(' ', at);
    // Words that match none of the names below add no bit.
    const std::string w = words.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (w == "cmd" || w == "command") bits |= ui::kCommand;
    if (w == "shift") bits |= ui::kShift;
    if (w == "option" || w == "alt") bits |= ui::kOption;
    if (w == "ctrl" || w == "control") bits |= ui::kControl;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return bits;
}

// One ASCII letter in lower case; other keys as they are (Shift-z arrives as "Z").
std::string folded(const std::string& key) {
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z')
    return std::string(1, static_cast<char>(key[0] + 32));
  return key;
}
}  // namespace

NSMenuItem* NSMenu::itemWithKeyEquivalent(const std::string& key, unsigned modifiers) const {
  const unsigned wanted = modifiers & (ui::kCommand | ui::kShift | ui::kOption | ui::kControl);
  // A character that is not a letter ("?", "+") may need Shift to be typed at all: Shift is then
  // part of the character, not a modifier the item must name.
  const bool letter =
      key.size() == 1 && ((key[0] >= 'a' && key[0] <= 'z') || (key[0] >= 'A' && key[0] <= 'Z'));
  for (const auto& item : m_items) {
    // An item's submenu is searched before the item itself, so a nested match wins over its parent
    // and over later items.
    if (item->submenu())
      if (NSMenuItem* found = item->submenu()->itemWithKeyEquivalent(key, modifiers)) return found;
    if (item->isSeparatorItem() || item->keyEquivalent().empty()) continue;
    const unsigned named = modifierBits(item->keyEquivalentModifiers());
    // Letters ignore case but need the exact modifiers. For "+", an item naming only "cmd" matches
    // both Command and Command-Shift, while one naming "cmd shift" needs Shift.
    if (folded(item->keyEquivalent()) == folded(key) &&
        (named == wanted || (!letter && !(named & ui::kShift) && named == (wanted & ~ui::kShift))))
      return item.get();
  }
  return nullptr;
}

bool NSMenu::performKeyEquivalent(const std::string& key, unsigned modifiers) {
  // Must run before the isEnabled test, which would otherwise see the state of an earlier
  // validation.
  update();
  NSMenuItem* item = itemWithKeyEquivalent(key, modifiers);
  // The first match is final: if it is disabled or has no action, no other item with the same key
  // is tried.
  if (!item || !item->isEnabled() || item->action().empty()) return false;
  NSApp().sendAction(item->action(), item->target(), item);
  return true;
}

}  // namespace appkit
