// A file descriptor closed when it goes out of scope, on every path.
#pragma once

#include <unistd.h>

namespace core {

// Owns one descriptor (-1 for none); not copied, so that it is closed once.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

}  // namespace core
