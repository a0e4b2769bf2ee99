/*
 * Decides whether the process at the other end of a connected Unix socket is acceptable: the
 * kernel reports the peer's uid, and only the current user's or root's passes. Failures come back
 * as text.
 */
#include <zarn/client/peer.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zarn::client {

std::expected<void, std::string> check_daemon_peer(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
    return std::unexpected(std::string("cannot read the daemon socket's peer credentials: ") + std::strerror(errno));
  if (cred.uid != ::getuid() && cred.uid != 0)
    return std::unexpected("refusing the daemon socket: its peer runs as uid " + std::to_string(cred.uid) +
                           ", neither the current user nor root");
  return {};
}

}  // namespace zarn::client
