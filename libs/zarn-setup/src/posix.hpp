#pragma once

// What the setup files share of POSIX: an environment variable as text, and a
// descriptor that is closed when it goes.

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace zarn::setup::detail {

inline std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace zarn::setup::detail
