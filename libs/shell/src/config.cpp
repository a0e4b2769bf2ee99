#include <zarn/shell/config.hpp>

namespace zarn::shell {

const AppConfig& desktop_app_config() {
  static const AppConfig config = [] {
    WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = "zarn";
    main.width = 1100;
    main.height = 720;
    main.min_width = 600;
    main.min_height = 480;
    // Setup shows the window, unless the launch was into the tray.
    main.visible = false;
    return AppConfig{"com.kestova.zarn", "zarn", {main}, std::string(desktop_csp)};
  }();
  return config;
}

}  // namespace zarn::shell
