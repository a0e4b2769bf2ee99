/*
 * Serves fixed bytes on a Unix socket in a fresh folder, one connection at a time, on a background
 * thread. The constructor listens before it starts the thread, so a client can connect as soon as
 * it returns. The destructor writes to a pipe that the thread polls beside the listener, joins the
 * thread, and then closes the descriptors and removes the folder.
 */
#include <zarn/testing/raw_daemon.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace zarn::testing {

RawDaemon::RawDaemon(std::string answer) : m_answer(std::move(answer)) {
  char dir[] = "/tmp/zarn-raw-XXXXXX";
  if (!::mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
  m_dir = dir;
  m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket().c_str());
  if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(m_listener, 16) != 0 || ::pipe2(m_stop, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot listen on the raw daemon socket");
  m_thread = std::thread([this] { serve(); });
}

RawDaemon::~RawDaemon() {
  char stop = 1;
  (void)!::write(m_stop[1], &stop, 1);
  m_thread.join();
  ::close(m_listener);
  ::close(m_stop[0]);
  ::close(m_stop[1]);
  std::error_code ignored;
  std::filesystem::remove_all(m_dir, ignored);
}

void RawDaemon::serve() {
  for (;;) {
    pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // The stop pipe is looked at first, so a stop wins over a connection that is still waiting to
    // be accepted.
    if (fds[1].revents) return;
    int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The whole request is read: closing on unread bytes would reset the connection.
    std::string request;
    char buf[4096];
    auto complete = [&] {
      auto end = request.find("\r\n\r\n");
      if (end == std::string::npos) return false;
      // The header counts only when found before the blank line; 16 is the length of the text
      // searched for. With a length of 5 and the blank line at offset 40, the request is complete
      // at 40 + 4 + 5 = 49 bytes.
      auto length = request.find("content-length: ");
      std::size_t body = length < end ? std::strtoul(request.c_str() + length + 16, nullptr, 10) : 0;
      return request.size() >= end + 4 + body;
    };
    while (!complete()) {
      auto n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    std::size_t sent = 0;
    while (sent < m_answer.size()) {
      auto n = ::send(fd, m_answer.data() + sent, m_answer.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
}

}  // namespace zarn::testing
