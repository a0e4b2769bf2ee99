#pragma once

#include <expected>
#include <string>

namespace zarn::client {

// The desktop sends user keys to the daemon: it talks only to a daemon socket
// whose peer runs as the current user or as root. `fd` is a connected Unix
// socket. Errors: "cannot read the daemon socket's peer credentials: …",
// "refusing the daemon socket: its peer runs as uid N, neither the current
// user nor root". Any thread.
[[nodiscard]] std::expected<void, std::string> check_daemon_peer(int fd);

}  // namespace zarn::client
