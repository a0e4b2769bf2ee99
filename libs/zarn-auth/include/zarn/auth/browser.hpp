#pragma once

#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace zarn::auth {

// How long the sign-in waits for xdg-open to return.
inline constexpr std::chrono::seconds opener_limit{5};

// Runs `xdg-open` from the PATH with `url` as its one argument (no shell,
// output discarded, no descriptor of ours inherited) and waits for it to
// exit off the runtime's workers, at most `limit`. True when it exited with
// 0, and when it still runs at the limit (it then waits for the browser it
// started, and is reaped when it ends). Anything but an absolute http or
// https URL is refused (false) without running anything. A cancelled wait
// gives false; the program is still reaped.
[[nodiscard]] boost::asio::awaitable<bool> open_browser(std::string url,
                                                        std::chrono::milliseconds limit = opener_limit);

}  // namespace zarn::auth
