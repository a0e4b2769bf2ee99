#pragma once

#include <memory>
#include <string>
#include <vector>

#include <zarn/desktop/tray.hpp>

namespace zarn::desktop::tray {

// The tray through libayatana-appindicator3 (or libappindicator3), loaded
// at run time from the first of `libraries` that loads; its icons are drawn
// at start-up and kept as files in a private folder until it goes.
[[nodiscard]] std::unique_ptr<TrayBackend> indicator_backend();
[[nodiscard]] std::unique_ptr<TrayBackend> indicator_backend(std::vector<std::string> libraries);

}  // namespace zarn::desktop::tray
