#include "page.hpp"

#include <cstdio>
#include <cstdlib>

namespace zarn::shell::testing {

AppConfig desktop_config() {
  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "zarn";
  main.width = 1100;
  main.height = 720;
  main.min_width = 600;
  main.min_height = 480;
  main.visible = false;
  return AppConfig{"com.kestova.zarn", "zarn", {main}, std::string(configured_csp)};
}

ShellOptions test_options(const std::filesystem::path& data_dir) {
  ShellOptions options;
  options.config = desktop_config();
  options.assets = &test_page();
  options.data_dir = data_dir;
  auto pattern = IsolationPattern::create(desktop_frame());
  if (!pattern) {
    std::fprintf(stderr, "%s\n", pattern.error().c_str());
    std::abort();
  }
  options.isolation = std::move(*pattern);
  options.access = &desktop_access_table();
  return options;
}

}  // namespace zarn::shell::testing
