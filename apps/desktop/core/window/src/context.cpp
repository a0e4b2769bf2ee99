/*
 * Gathers what the shell needs to start: configuration, embedded assets, isolation pattern, access
 * table and window icons.
 */
#include <zarn/desktop/context.hpp>

#include <zarn/base.hpp>

#include <zarn/shell/access.hpp>
#include <zarn/shell/config.hpp>

namespace zarn::desktop {

std::expected<shell::ShellOptions, std::string> generated_context() {
  shell::ShellOptions options;
  options.config = shell::desktop_app_config();
  options.assets = &embedded_assets();
  // A fresh key for the isolation frame on every start.
  options.isolation = ZARN_TRY(shell::IsolationPattern::create(isolation_frame()));
  options.access = &shell::desktop_access_table();
  // An icon whose key yields no file is skipped, so `window_icons` can be shorter than the asset
  // list.
  for (const auto& icon : window_icon_files().assets)
    if (auto png = window_icon_files().get(icon.key)) options.window_icons.push_back(std::move(*png));
  return options;
}

}  // namespace zarn::desktop
