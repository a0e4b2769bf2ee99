#include <zarn/desktop/context.hpp>

namespace zarn::desktop {

std::expected<shell::ShellOptions, std::string> generated_context() {
  shell::ShellOptions options;
  options.config.identifier = "com.kestova.zarn";
  options.config.product_name = "zarn";
  shell::WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "zarn";
  main.width = 1100;
  main.height = 720;
  // Setup shows the window, unless the launch was into the tray.
  main.visible = false;
  options.config.windows.push_back(main);
  options.config.csp = "default-src 'self'; style-src 'self' 'unsafe-inline'";
  options.assets = &embedded_assets();
  return options;
}

}  // namespace zarn::desktop
