#pragma once

#include <filesystem>

namespace zarn::testing {

// A fresh folder under /tmp for one test, removed with all it holds. The
// path stays short: sockets inside it must fit a Unix socket address.
struct TempDir {
  std::filesystem::path path;

  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

}  // namespace zarn::testing
