// The NetBIOS name query of a network device: reading the status text and the wait between tries.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace netclient {

// The name that status text gives: after "Server: " on its first line (of at most 1,023 bytes) that
// holds it, without the line end, cut to size - 1 bytes, into name: 0; -1 when no line gives one.
int printerNameFromStatus(const std::string& text, char* name, int size);

// How the name query waits between tries (a test's clock in place of sleeping).
using NameQueryWait = std::function<void(std::chrono::milliseconds)>;

// Installs a wait for one scope and puts the previous one back at its end.
class ScopedNameQueryWait {
 public:
  explicit ScopedNameQueryWait(NameQueryWait wait);
  ~ScopedNameQueryWait();
  ScopedNameQueryWait(const ScopedNameQueryWait&) = delete;
  ScopedNameQueryWait& operator=(const ScopedNameQueryWait&) = delete;

 private:
  NameQueryWait m_previous;
};

}  // namespace netclient
