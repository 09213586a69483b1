// The synchronous notification centre.
#include "core/notifications.h"

#include <algorithm>

namespace core {

// Keeps a list of registrations and calls the matching handlers inside post(), in the order they
// were added. The shared centre is created on first use and never deleted, so it remains usable
// while other static objects are destroyed at exit. m_lock guards the list but is not held while a
// handler runs.
NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* center = new NotificationCenter();
  return *center;
}

int NotificationCenter::addObserver(const void* observer, std::string_view name, const void* object,
                                    Handler handler) {
  std::lock_guard lock(m_lock);
  int token = m_next++;
  // The shared pointer lets post() keep a handler alive even if it removes its own registration
  // while running.
  m_entries.push_back(
      {token, observer, std::string(name), object, std::make_shared<Handler>(std::move(handler))});
  return token;
}

void NotificationCenter::removeObserver(const void* observer, std::string_view name) {
  std::lock_guard lock(m_lock);
  std::erase_if(m_entries,
                [&](const Entry& e) { return e.observer == observer && (name.empty() || e.name == name); });
}

void NotificationCenter::removeObserverToken(int token) {
  std::lock_guard lock(m_lock);
  std::erase_if(m_entries, [&](const Entry& e) { return e.token == token; });
}

// Copies the matches first, so handlers may add or remove observers without disturbing the loop;
// one added during a post first hears the next matching one.
void NotificationCenter::post(std::string_view name, const void* object, Dict userInfo) {
  Notification n{std::string(name), object, std::move(userInfo)};
  std::vector<std::pair<int, std::shared_ptr<Handler>>> targets;
  {
    std::lock_guard lock(m_lock);
    for (const Entry& e : m_entries)
      if ((e.name.empty() || e.name == name) && (!e.object || e.object == object))
        targets.emplace_back(e.token, e.handler);
  }
  for (auto& target : targets) {
    int token = target.first;
    // An observer removed by an earlier handler of this post is not called.
    bool live;
    {
      std::lock_guard lock(m_lock);
      live =
          std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.token == token; });
    }
    if (live) (*target.second)(n);
  }
}

}  // namespace core
