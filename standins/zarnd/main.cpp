// zarnd stand-in: serves /v1/ on <config>/zarn.sock for the desktop and its
// tests, from in-memory state that lasts as long as the process (a small demo
// data set, or none with --empty or ZARN_STANDIN_EMPTY=1); changes are
// published on /v1/events. A script file (<config>/zarnd.script, read afresh
// for every request) makes it answer any request with a chosen status, headers
// and body, framed by length, chunks or close, with pauses, or makes it hang,
// cut the answer short, drop the connection or stay up after a shutdown
// request. With ZARN_STANDIN_RECORD=1 every raw request is kept under
// <config>/zarnd-requests/, readable by the owner only: requests carry keys,
// so nothing is kept unless a test asks.
#include <strings.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <deque>
#include <list>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "answer.hpp"
#include "api.hpp"
#include "script.hpp"

namespace {

using zarnd::answer;
using zarnd::wait_for_close;
using zarnd::write_all;

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace fs = std::filesystem;
using stream_protocol = asio::local::stream_protocol;
using asio::awaitable;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// One open /v1/events answer: lines wait here until its writer sends them.
struct Subscriber {
  explicit Subscriber(stream_protocol::socket& s) : socket(s), wake(s.get_executor()) {}
  stream_protocol::socket& socket;
  std::deque<std::string> queue;
  asio::steady_timer wake;
};

struct Daemon {
  fs::path config;
  fs::path socket_path;
  fs::path script_path;
  fs::path requests_dir;
  std::string version;
  bool record_requests = false;
  unsigned long requests = 0;
  bool shutting_down = false;
  std::unique_ptr<zarnd::Api> api;
  // How many requests each rule of the script in `script_text` has answered;
  // counted afresh when the script changes.
  std::string script_text;
  std::vector<unsigned> used;
  std::list<std::shared_ptr<Subscriber>> subscribers;
};

bool env_flag(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && std::string_view(v) != "0";
}

zarnd::Rule reply_rule(const zarnd::Reply& reply) {
  zarnd::Rule rule;
  rule.status = reply.status;
  rule.steps.push_back({reply.body, -1});
  return rule;
}

// The script's rule for the request, when it has one; a rule with `times`
// passes the requests after its count on to the rules below it.
std::optional<zarnd::Rule> scripted(Daemon& daemon, std::string_view method, std::string_view path) {
  std::ifstream in(daemon.script_path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  auto script = zarnd::parse_script(text.str(), error);
  if (!error.empty()) std::cerr << "zarnd: " << daemon.script_path.string() << ": " << error << "\n";
  if (text.str() != daemon.script_text) {
    daemon.script_text = text.str();
    daemon.used.clear();
  }
  auto index = script.match_counted(method, path, daemon.used);
  if (index == script.rules.size()) return std::nullopt;
  if (daemon.used.size() < script.rules.size()) daemon.used.resize(script.rules.size());
  ++daemon.used[index];
  return script.rules[index];
}

void record(Daemon& daemon, std::string_view raw) {
  if (!daemon.record_requests) return;
  char name[32];
  std::snprintf(name, sizeof name, "%06lu.http", ++daemon.requests);
  std::ofstream out(daemon.requests_dir / name, std::ios::binary);
  out.write(raw.data(), static_cast<std::streamsize>(raw.size()));
}

std::string chunk(std::string_view bytes) {
  char size[20];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return size + std::string(bytes) + "\r\n";
}

constexpr std::string_view stream_head =
    "HTTP/1.1 200 OK\r\ncontent-type: application/x-ndjson\r\ntransfer-encoding: chunked\r\n"
    "connection: close\r\n\r\n";

awaitable<void> send_queued(std::shared_ptr<Subscriber> sub) {
  for (;;) {
    while (!sub->queue.empty()) {
      auto line = std::move(sub->queue.front());
      sub->queue.pop_front();
      if (!co_await write_all(sub->socket, chunk(line))) co_return;
    }
    sub->wake.expires_at(asio::steady_timer::time_point::max());
    co_await sub->wake.async_wait(use_tuple);
  }
}

// Registered before the first await, so that nothing published after the
// request was read is missed.
awaitable<void> serve_events(stream_protocol::socket& socket, Daemon& daemon) {
  using namespace asio::experimental::awaitable_operators;
  auto sub = std::make_shared<Subscriber>(socket);
  daemon.subscribers.push_back(sub);
  if (co_await write_all(socket, stream_head)) co_await (send_queued(sub) || wait_for_close(socket));
  daemon.subscribers.remove(sub);
}

void publish(Daemon& daemon, const zarn::domain::Event& event) {
  std::string line;
  zarn::domain::Event::serialize(event, line);
  line += '\n';
  for (auto& sub : daemon.subscribers) {
    sub->queue.push_back(line);
    sub->wake.cancel();
  }
}

awaitable<void> serve_logs(stream_protocol::socket& socket, Daemon& daemon, std::string body) {
  auto logs = daemon.api->logs(body);
  if (auto* reply = std::get_if<zarnd::Reply>(&logs)) co_return co_await answer(socket, reply_rule(*reply));
  auto& follow = std::get<zarnd::LogFollow>(logs);
  if (!co_await write_all(socket, stream_head)) co_return;
  for (const auto& line : follow.lines)
    if (!co_await write_all(socket, chunk(line + "\n"))) co_return;
  if (follow.follow) co_return co_await wait_for_close(socket);
  co_await write_all(socket, "0\r\n\r\n");
}

// Holds the request until a message is queued for the peer or the wait's limit passes.
awaitable<void> serve_wait(stream_protocol::socket& socket, Daemon& daemon, std::string body) {
  using namespace asio::experimental::awaitable_operators;
  auto begun = daemon.api->begin_wait(body);
  if (auto* reply = std::get_if<zarnd::Reply>(&begun)) co_return co_await answer(socket, reply_rule(*reply));
  auto wait = std::get<zarnd::InboxWait>(begun);
  auto poll = [&]() -> awaitable<zarnd::Reply> {
    asio::steady_timer timer(socket.get_executor());
    auto deadline = std::chrono::steady_clock::now() + wait.limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto reply = daemon.api->poll_wait(wait)) co_return *reply;
      timer.expires_after(std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(20),
                                                                        deadline - std::chrono::steady_clock::now()));
      co_await timer.async_wait(use_tuple);
    }
    co_return daemon.api->end_wait(wait);
  };
  auto outcome = co_await (poll() || wait_for_close(socket));
  if (outcome.index() == 0) co_await answer(socket, reply_rule(std::get<0>(outcome)));
}

awaitable<void> serve(stream_protocol::socket socket, Daemon& daemon, asio::io_context& io,
                      stream_protocol::acceptor& acceptor) {
  auto received = co_await zarnd::read_request(socket, 64u << 20);
  if (!received) co_return;
  record(daemon, received->raw);
  auto& request = received->request;
  std::string method(request.method_string());
  std::string path(request.target());
  bool stay = false;
  if (auto rule = scripted(daemon, method, path)) {
    stay = rule->stay;
    co_await answer(socket, *rule);
  } else if (method == "POST" && path == "/v1/shutdown") {
    // Named first: g++ 12 destroys a braced temporary in a co_await twice.
    auto done = reply_rule({200, "{}"});
    co_await answer(socket, done);
  } else if (method == "GET" && path == "/v1/events") {
    co_await serve_events(socket, daemon);
  } else if (method == "POST" && path == "/v1/logs") {
    co_await serve_logs(socket, daemon, request.body());
  } else if (method == "POST" && path == "/v1/waitInbox") {
    co_await serve_wait(socket, daemon, request.body());
  } else {
    co_await answer(socket, reply_rule(daemon.api->handle(method, path, request.body())));
  }
  boost::system::error_code ignored;
  socket.shutdown(stream_protocol::socket::shutdown_both, ignored);
  socket.close(ignored);
  if (method == "POST" && path == "/v1/shutdown" && !stay && !daemon.shutting_down) {
    daemon.shutting_down = true;
    acceptor.close(ignored);
    std::error_code fs_ignored;
    fs::remove(daemon.socket_path, fs_ignored);
    io.stop();
  }
}

awaitable<void> listen(stream_protocol::acceptor& acceptor, Daemon& daemon, asio::io_context& io) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(use_tuple);
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      continue;
    }
    asio::co_spawn(io, serve(std::move(socket), daemon, io, acceptor), asio::detached);
  }
}

fs::path config_dir() {
  if (const char* dir = std::getenv("ZARN_CONFIG_DIR"); dir && *dir) return dir;
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".zarn";
  return ".zarn";
}

}  // namespace

int main(int argc, char** argv) {
  Daemon daemon;
  daemon.version = ZARND_VERSION;
  if (const char* v = std::getenv("ZARN_STANDIN_VERSION"); v && *v) daemon.version = v;
  auto data = env_flag("ZARN_STANDIN_EMPTY") ? zarnd::Data::Empty : zarnd::Data::Demo;
  daemon.record_requests = env_flag("ZARN_STANDIN_RECORD");
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--version") {
      std::cout << daemon.version << "\n";
      return 0;
    }
    if (arg == "--empty") {
      data = zarnd::Data::Empty;
      continue;
    }
    std::cerr << "zarnd: unknown argument " << arg << "\n";
    return 2;
  }
  daemon.api = std::make_unique<zarnd::Api>(data, daemon.version);
  daemon.api->on_event([&daemon](const zarn::domain::Event& event) { publish(daemon, event); });

  if (env_flag("ZARN_STANDIN_EXIT_WITH_PARENT")) {
    auto parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) return 0;
  }
  // Owner-only files: the socket and any recorded request.
  ::umask(0077);
  daemon.config = config_dir();
  daemon.socket_path = daemon.config / "zarn.sock";
  daemon.script_path = daemon.config / "zarnd.script";
  daemon.requests_dir = daemon.config / "zarnd-requests";
  std::error_code fs_ec;
  fs::create_directories(daemon.requests_dir, fs_ec);
  if (fs_ec) {
    std::cerr << "zarnd: cannot create " << daemon.requests_dir.string() << ": " << fs_ec.message() << "\n";
    return 1;
  }

  asio::io_context io;
  stream_protocol::acceptor acceptor(io);
  try {
    stream_protocol::endpoint endpoint(daemon.socket_path.native());
    if (fs::exists(fs::symlink_status(daemon.socket_path))) {
      stream_protocol::socket probe(io);
      boost::system::error_code ec;
      probe.connect(endpoint, ec);
      if (!ec) {
        std::cerr << "zarnd: a daemon already listens on " << daemon.socket_path.string() << "\n";
        return 1;
      }
      fs::remove(daemon.socket_path);
    }
    // Only the owner may talk to the daemon.
    auto old_mask = ::umask(0077);
    acceptor.open(endpoint.protocol());
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    ::umask(old_mask);
  } catch (const std::exception& e) {
    std::cerr << "zarnd: cannot listen on " << daemon.socket_path.string() << ": " << e.what() << "\n";
    return 1;
  }

  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (ec) return;
    boost::system::error_code ignored;
    acceptor.close(ignored);
    std::error_code fs_ignored;
    fs::remove(daemon.socket_path, fs_ignored);
    io.stop();
  });
  ::signal(SIGPIPE, SIG_IGN);

  std::cerr << "zarnd " << daemon.version << " listening on " << daemon.socket_path.string() << "\n";
  asio::co_spawn(io, listen(acceptor, daemon, io), asio::detached);
  io.run();
  return 0;
}
