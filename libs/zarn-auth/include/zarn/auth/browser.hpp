#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

namespace zarn::auth {

// Runs `xdg-open` from the PATH with `url` as its one argument (no shell,
// output discarded) and waits for it to exit off the runtime's workers.
// True only when it ran and exited with 0. Anything but an absolute http or
// https URL is refused (false) without running anything. A cancelled wait
// gives false; the program is still reaped.
[[nodiscard]] boost::asio::awaitable<bool> open_browser(std::string url);

}  // namespace zarn::auth
