// xdg-open stand-in: appends its arguments, one call per line with the
// arguments separated by a tab, to the file named by
// ZARN_STANDIN_XDG_OPEN_LOG, and exits with the status given in
// ZARN_STANDIN_XDG_OPEN_EXIT (0 when unset), after ZARN_STANDIN_XDG_OPEN_SLEEP_MS
// milliseconds when that is set (a browser that takes its time).
// With ZARN_STANDIN_XDG_OPEN_FOLLOW=1 it is also a browser whose user signs in
// at once: it fetches the address and follows its redirects, plain HTTP on
// 127.0.0.1 only, as a browser goes through the stand-in sign-in server back
// to the desktop's loopback listener (`make run` under Xvfb).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr std::string_view local = "http://127.0.0.1:";

// The Location of a redirect answer, or none when the answer is no redirect.
std::optional<std::string> get(std::string_view url) {
  if (!url.starts_with(local)) return std::nullopt;
  auto rest = url.substr(local.size());
  auto slash = rest.find('/');
  int port = std::atoi(std::string(rest.substr(0, slash)).c_str());
  std::string target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (ssize_t n; answer.size() < (1u << 20) && (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
    }
  }
  ::close(fd);
  auto head = answer.substr(0, answer.find("\r\n\r\n"));
  if (!head.starts_with("HTTP/1.1 3") && !head.starts_with("HTTP/1.0 3")) return std::nullopt;
  for (std::string_view name : {"\r\nLocation: ", "\r\nlocation: "})
    if (auto at = head.find(name); at != std::string::npos) {
      auto from = at + name.size();
      return head.substr(from, head.find("\r\n", from) - from);
    }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* log = std::getenv("ZARN_STANDIN_XDG_OPEN_LOG"); log && *log) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
      if (i > 1) line += '\t';
      line += argv[i];
    }
    line += '\n';
    if (std::FILE* out = std::fopen(log, "a")) {
      std::fwrite(line.data(), 1, line.size(), out);
      std::fclose(out);
    }
  }
  if (const char* ms = std::getenv("ZARN_STANDIN_XDG_OPEN_SLEEP_MS"); ms && *ms)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(ms)));
  if (const char* follow = std::getenv("ZARN_STANDIN_XDG_OPEN_FOLLOW"); follow && std::string_view(follow) == "1" && argc > 1) {
    std::optional<std::string> next = argv[1];
    for (int hops = 0; next && hops < 5; ++hops) next = get(*next);
  }
  if (const char* code = std::getenv("ZARN_STANDIN_XDG_OPEN_EXIT"); code && *code) return std::atoi(code);
  return 0;
}
