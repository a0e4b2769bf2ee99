#pragma once

// A daemon socket served by a process of another user: a child drops to the
// uid `nobody` with setresuid before it listens, so that a peer check on the
// socket sees that uid. Needs root; `available()` is false otherwise.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace zarn::testing {

class ForeignOwnedSocket {
 public:
  static constexpr uid_t foreign_uid = 65534;

  // Serves `answer` to every connection, after reading its request head.
  ForeignOwnedSocket(std::filesystem::path socket, std::string answer)
      : m_socket(std::move(socket)), m_answer(std::move(answer)) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", m_socket.c_str());
    m_pid = ::fork();
    if (m_pid == 0) {
      // Only system calls from here on: the parent may have other threads.
      ::close(ready[0]);
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      char ok = 0;
      if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
          ::setresgid(foreign_uid, foreign_uid, foreign_uid) == 0 &&
          ::setresuid(foreign_uid, foreign_uid, foreign_uid) == 0 && ::listen(fd, 16) == 0)
        ok = 1;
      (void)!::write(ready[1], &ok, 1);
      ::close(ready[1]);
      if (!ok) ::_exit(1);
      for (;;) {
        int conn = ::accept(fd, nullptr, nullptr);
        if (conn < 0) continue;
        serve(conn, m_answer.data(), m_answer.size());
        ::close(conn);
      }
    }
    ::close(ready[1]);
    char ok = 0;
    m_ok = m_pid > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
    ::close(ready[0]);
  }

  ~ForeignOwnedSocket() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove(m_socket, ignored);
  }
  ForeignOwnedSocket(const ForeignOwnedSocket&) = delete;
  ForeignOwnedSocket& operator=(const ForeignOwnedSocket&) = delete;

  [[nodiscard]] bool available() const { return m_ok; }

 private:
  static void serve(int conn, const char* answer, std::size_t size) {
    char buf[4096];
    std::size_t seen = 0;
    const char* end = "\r\n\r\n";
    std::size_t matched = 0;
    while (matched < 4 && seen < 1 << 20) {
      auto n = ::read(conn, buf, sizeof buf);
      if (n <= 0) return;
      for (ssize_t i = 0; i < n && matched < 4; ++i) matched = buf[i] == end[matched] ? matched + 1 : (buf[i] == '\r');
      seen += static_cast<std::size_t>(n);
    }
    while (size > 0) {
      auto n = ::send(conn, answer, size, MSG_NOSIGNAL);
      if (n <= 0) return;
      answer += n;
      size -= static_cast<std::size_t>(n);
    }
  }

  std::filesystem::path m_socket;
  std::string m_answer;
  pid_t m_pid = -1;
  bool m_ok = false;
};

}  // namespace zarn::testing
