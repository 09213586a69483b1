// The notification centre: observers by name (and sender), posts delivered at once on the posting thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace core {

// One posted notification.
struct Notification {
  std::string name;
  const void* object = nullptr;  // the sender, or none
  Dict userInfo;
};

// Delivers each post synchronously to the observers registered for its name and sender.
class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();

  // Registers a handler for a name (empty: every name) and a sender (none: every sender); the
  // observer pointer is the key under which removeObserver() finds it. Answers a token.
  int addObserver(const void* observer, std::string_view name, const void* object, Handler handler);
  // Removes every registration of an observer (optionally only those of one name).
  void removeObserver(const void* observer, std::string_view name = {});
  void removeObserverToken(int token);

  void post(std::string_view name, const void* object = nullptr, Dict userInfo = {});

 private:
  struct Entry {
    int token;
    const void* observer;
    std::string name;
    const void* object;
    std::shared_ptr<Handler> handler;
  };
  std::recursive_mutex m_lock;
  std::vector<Entry> m_entries;
  int m_next = 1;
};

}  // namespace core
