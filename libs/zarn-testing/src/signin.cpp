#include <zarn/testing/signin.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include <zarn/json/node.hpp>
#include <zarn/testing/files.hpp>

extern char** environ;

namespace zarn::testing {

namespace fs = std::filesystem;

fs::path standin_signin() { return ZARN_STANDIN_SIGNIN; }

SignInStandIn::SignInStandIn(std::vector<std::string> extra) {
  m_script = m_dir.path / "script";
  m_record = m_dir.path / "record";
  // The script exists, though empty, before the child starts.
  write(m_script, "");
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both pipe ends are close-on-exec; the copy made by dup2 is not, so the child keeps the pipe
  // only as its standard output.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<std::string> args = {standin_signin().string(), "--script", m_script, "--record", m_record};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change between here and the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start the stand-in");
  }
  // The write end is already closed on this side, so a child that exits without printing gives end
  // of file here instead of a full wait. The 20 seconds apply to each byte, not to the line.
  std::string line;
  char c;
  pollfd p{out[0], POLLIN, 0};
  while (::poll(&p, 1, 20000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  auto at = line.find("http://");
  // The destructor does not run when the constructor throws, so the child has to be ended and
  // reaped here.
  if (at == std::string::npos) {
    ::kill(m_pid, SIGTERM);
    int status;
    ::waitpid(m_pid, &status, 0);
    throw std::runtime_error("the stand-in did not start: " + line);
  }
  m_base = line.substr(at);
}

SignInStandIn::~SignInStandIn() {
  ::kill(m_pid, SIGTERM);
  int status;
  ::waitpid(m_pid, &status, 0);
}

std::uint16_t SignInStandIn::port() const {
  return static_cast<std::uint16_t>(std::stoi(m_base.substr(m_base.rfind(':') + 1)));
}

void SignInStandIn::script(std::string_view text) const { write(m_script, text); }

std::vector<Recorded> SignInStandIn::requests() const {
  std::vector<Recorded> out;
  // The file is read afresh on each call, so the result is a snapshot of what has been recorded by
  // then.
  std::istringstream lines(read(m_record));
  std::string line;
  while (std::getline(lines, line)) {
    auto node = json::parse_value(line);
    // A line that does not parse is skipped, while a field that is missing or not a string becomes
    // an empty string.
    if (!node) continue;
    auto text = [&](const char* key) {
      const auto* v = node->find(key);
      return v && v->kind() == json::Node::Kind::string ? v->as_string() : std::string();
    };
    out.push_back({text("method"), text("target"), text("content_type"), text("body")});
  }
  return out;
}

std::vector<Recorded> SignInStandIn::requests_to(std::string_view prefix) const {
  std::vector<Recorded> out;
  for (auto& r : requests())
    if (r.target.starts_with(prefix)) out.push_back(r);
  return out;
}

std::string RawResponse::header(std::string_view name) const {
  std::istringstream lines(head);
  std::string line;
  // getline leaves the '\r' of each line ending, which is cut off here. Lines without a colon,
  // such as the usual status line, are passed over, and the first header of the name wins.
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == name) return line.substr(line.find_first_not_of(' ', colon + 1));
  }
  return {};
}

Connection::Connection(std::uint16_t port) {
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  m_connected = m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

Connection::~Connection() {
  if (m_fd >= 0) ::close(m_fd);
}

void Connection::send(std::string_view bytes) const {
  // One call may take only part of the bytes, so the rest is sent again from where it stopped.
  // After an error the remainder is dropped without a report; MSG_NOSIGNAL makes a closed peer
  // such an error instead of a SIGPIPE that would end the test program.
  while (!bytes.empty()) {
    auto n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Ends only the sending direction, so the peer sees end of input while its answer can still be
// read.
void Connection::close_write() const { ::shutdown(m_fd, SHUT_WR); }

std::optional<std::string> Connection::read_all(std::chrono::milliseconds limit) const {
  std::string out;
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The time left is worked out again before each wait, so an answer that trickles in cannot
    // stretch the limit: 5 seconds into a limit of 20, the next poll waits at most 15.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char buf[4096];
    auto n = ::recv(m_fd, buf, sizeof buf, 0);
    // Both a close by the peer and a receive error end the answer here, with whatever has arrived,
    // possibly nothing.
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

RawResponse parse_response(const std::string& raw) {
  RawResponse r;
  auto end = raw.find("\r\n\r\n");
  // Without a blank line `end` is npos, so the whole text becomes the head and the body stays
  // empty.
  r.head = raw.substr(0, end);
  if (end != std::string::npos) r.body = raw.substr(end + 4);
  // The prefix is 9 characters long, so "HTTP/1.1 302 Found" gives 302. Text with another
  // beginning keeps status 0.
  if (raw.starts_with("HTTP/1.1 ")) r.status = std::stoi(raw.substr(9, 3));
  return r;
}

RawResponse http_exchange(std::uint16_t port, std::string_view request) {
  Connection c(port);
  if (!c.connected()) return {};
  c.send(request);
  auto raw = c.read_all();
  return raw ? parse_response(*raw) : RawResponse{};
}

std::pair<std::uint16_t, std::string> split_local(std::string_view url) {
  auto rest = url.substr(std::string_view("http://127.0.0.1:").size());
  auto slash = rest.find('/');
  return {static_cast<std::uint16_t>(std::stoi(std::string(rest.substr(0, slash)))), std::string(rest.substr(slash))};
}

RawResponse browse(std::string_view url) {
  auto [port, target] = split_local(url);
  // read_all returns the answer only once the peer closes, so the request asks for that with
  // "Connection: close".
  return http_exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

bool port_refuses(std::uint16_t port) {
  Connection c(port);
  return !c.connected();
}

SignInEnvironment::SignInEnvironment(const std::string& issuer, const std::string& client_id,
                                     const std::filesystem::path& standin_bin,
                                     const std::filesystem::path& opened_log) {
  const char* path = std::getenv("PATH");
  // Each change goes through an EnvVar, which remembers the earlier state; std::nullopt unsets the
  // variable for the test.
  auto set = [this](const char* name, std::optional<std::string> value) {
    m_vars.push_back(std::make_unique<EnvVar>(name, std::move(value)));
  };
  set("ZARN_FUSIONAUTH_URL", issuer);
  set("ZARN_OAUTH_CLIENT_ID", client_id);
  set("ZARN_OAUTH_SCOPES", std::nullopt);
  set("ZARN_OAUTH_REGISTER_URL", std::nullopt);
  set("SSH_CONNECTION", std::nullopt);
  set("SSH_TTY", std::nullopt);
  set("DISPLAY", ":0");
  set("WAYLAND_DISPLAY", std::nullopt);
  set("PATH", standin_bin.string() + ":" + (path ? path : ""));
  set("ZARN_STANDIN_XDG_OPEN_LOG", opened_log.string());
  set("ZARN_STANDIN_XDG_OPEN_EXIT", std::nullopt);
  set("ZARN_STANDIN_XDG_OPEN_SLEEP_MS", std::nullopt);
}

// Put back in the reverse order of setting.
SignInEnvironment::~SignInEnvironment() {
  while (!m_vars.empty()) m_vars.pop_back();
}

}  // namespace zarn::testing
