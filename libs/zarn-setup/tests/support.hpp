#pragma once

// Fixtures of the local-setup tests: the shared ones of zarn-testing, the
// working directory, scripts and the stand-in zarn tool.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <zarn/setup/debug.hpp>
#include <zarn/testing/env_var.hpp>
#include <zarn/testing/files.hpp>
#include <zarn/testing/temp_dir.hpp>

namespace zarn::setup {

// Failures show outcomes and verdicts in their debug form.
template <json::TaggedEnum T>
void PrintTo(const T& value, std::ostream* os) {
  *os << debug_form(value);
}

}  // namespace zarn::setup

namespace zarn::setup::testing {

namespace fs = std::filesystem;

using zarn::testing::EnvVar;
using zarn::testing::TempDir;

// Works in `dir` for one test.
class InDir {
 public:
  explicit InDir(const fs::path& dir) : m_old(fs::current_path()) { fs::current_path(dir); }
  ~InDir() { fs::current_path(m_old); }
  InDir(const InDir&) = delete;
  InDir& operator=(const InDir&) = delete;

 private:
  fs::path m_old;
};

using zarn::testing::read;
using zarn::testing::write;

// An executable /bin/sh script at `p`.
inline void script(const fs::path& p, std::string_view body) {
  write(p, "#!/bin/sh\n" + std::string(body) + "\n");
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                         fs::perms::others_exec);
}

// A copy of the stand-in zarn tool at `p`, executable.
inline void standin_zarn(const fs::path& p) {
  fs::create_directories(p.parent_path());
  fs::copy_file(ZARN_STANDIN_ZARN, p, fs::copy_options::overwrite_existing);
}

// The state of process `pid` from /proc ('Z' for a zombie), or 0 when gone.
inline char process_state(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return 0;
  return text[close + 2];
}

inline std::string text(const fs::path& p) { return p.native(); }

}  // namespace zarn::setup::testing
