#pragma once

#include <optional>
#include <string>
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

}  // namespace zarn::shell
