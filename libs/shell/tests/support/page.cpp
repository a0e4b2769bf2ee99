/*
 * Gathers the options a shell test starts from: the embedded test page joined with the desktop's
 * own settings, isolation frame and access table.
 */
#include "page.hpp"

#include <cstdio>
#include <cstdlib>

namespace zarn::shell::testing {

AppConfig desktop_config() { return desktop_app_config(); }

ShellOptions test_options(const std::filesystem::path& data_dir) {
  ShellOptions options;
  options.config = desktop_config();
  options.assets = &test_page();
  options.data_dir = data_dir;
  auto pattern = IsolationPattern::create(desktop_frame());
  // The function returns plain options, so a failed pattern prints its error and aborts.
  if (!pattern) {
    std::fprintf(stderr, "%s\n", pattern.error().c_str());
    std::abort();
  }
  options.isolation = std::move(*pattern);
  options.access = &desktop_access_table();
  return options;
}

}  // namespace zarn::shell::testing
