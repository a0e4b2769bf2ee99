#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::shell {

// One window entry of the application configuration. Defaults are the
// shell's own.
struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  bool create = true;
  bool visible = true;
  bool resizable = true;
  bool decorations = true;
};

// The configuration record the shell runs from.
struct AppConfig {
  std::string identifier;
  std::string product_name;
  std::vector<WindowConfig> windows;
  // The content security policy of the served HTML documents.
  std::string csp;
};

// The desktop's configured content security policy, completed per response with
// the digests of the embedded scripts and fresh nonces.
inline constexpr std::string_view desktop_csp =
    "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost; img-src 'self' data:; "
    "style-src 'self' 'unsafe-inline'; script-src 'self'";

// The desktop's compiled configuration: the one window "main" and the policy.
const AppConfig& desktop_app_config();

}  // namespace zarn::shell
