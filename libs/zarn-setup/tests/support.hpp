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
#include <zarn/testing/in_dir.hpp>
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

using zarn::testing::InDir;
using zarn::testing::read;
using zarn::testing::script;
using zarn::testing::write;

// A copy of the stand-in zarn tool at `p`, executable.
inline void standin_zarn(const fs::path& p) {
  fs::create_directories(p.parent_path());
  fs::copy_file(ZARN_STANDIN_ZARN, p, fs::copy_options::overwrite_existing);
}

using zarn::testing::process_state;

inline std::string text(const fs::path& p) { return p.native(); }

}  // namespace zarn::setup::testing
