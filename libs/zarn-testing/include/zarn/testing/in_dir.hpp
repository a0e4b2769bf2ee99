#pragma once

#include <filesystem>

namespace zarn::testing {

// Works in `dir` for one test, and back where it was afterwards.
class InDir {
 public:
  explicit InDir(const std::filesystem::path& dir) : m_old(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDir() { std::filesystem::current_path(m_old); }
  InDir(const InDir&) = delete;
  InDir& operator=(const InDir&) = delete;

 private:
  std::filesystem::path m_old;
};

}  // namespace zarn::testing
