#include <zarn/auth/browser.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <zarn/auth/url.hpp>

#include "detail/off_thread.hpp"

extern char** environ;

namespace zarn::auth {

namespace {

// Starts xdg-open on `url` and waits for it; true on exit status 0.
bool run_opener(const std::string& url) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The browser it starts must not inherit the listener or any other socket.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

boost::asio::awaitable<bool> open_browser(std::string url) {
  // Whatever a server sent as an address, only a web page is ever opened.
  if (!is_web_url(url)) co_return false;
  auto work = [url = std::move(url)](detail::Handoff<bool>&) { return run_opener(url); };
  auto opened = co_await detail::off_thread<bool>(std::move(work));
  co_return opened.value_or(false);
}

}  // namespace zarn::auth
