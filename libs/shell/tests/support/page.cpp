#include "page.hpp"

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

}  // namespace zarn::shell::testing
