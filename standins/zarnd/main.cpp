// zarnd stand-in: serves /v1/ on <config>/zarn.sock for the desktop and its
// tests. Answers ping, shutdown and the two streams by default; a script file
// (<config>/zarnd.script, read afresh for every request) makes it answer any
// request with a chosen status, headers and body, framed by length, chunks or
// close, with pauses, or makes it hang, cut the answer short, drop the
// connection or stay up after a shutdown request. Every raw request is kept under <config>/zarnd-requests/.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "script.hpp"

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace fs = std::filesystem;
using stream_protocol = asio::local::stream_protocol;
using asio::awaitable;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

struct Daemon {
  fs::path config;
  fs::path socket_path;
  fs::path script_path;
  fs::path requests_dir;
  std::string version;
  unsigned long requests = 0;
  bool shutting_down = false;
};

std::string reason_for(unsigned status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

zarnd::Rule default_rule(const Daemon& daemon, std::string_view method, std::string_view path) {
  zarnd::Rule rule;
  if (method == "GET" && path == "/v1/ping") {
    rule.steps.push_back({"{\"version\":" + json_string(daemon.version) + ",\"update\":null}", -1});
  } else if (method == "POST" && path == "/v1/shutdown") {
    rule.steps.push_back({"{}", -1});
  } else if ((method == "GET" && path == "/v1/events") || (method == "POST" && path == "/v1/logs")) {
    rule.framing = zarnd::Framing::Chunked;
    rule.hold = true;
  } else {
    rule.status = 404;
    rule.steps.push_back({"{\"error\":" + json_string("no such endpoint: " + std::string(path)) + "}", -1});
  }
  return rule;
}

zarnd::Rule rule_for(const Daemon& daemon, std::string_view method, std::string_view path) {
  std::ifstream in(daemon.script_path, std::ios::binary);
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    auto script = zarnd::parse_script(text.str(), error);
    if (!error.empty()) std::cerr << "zarnd: " << daemon.script_path.string() << ": " << error << "\n";
    if (auto* rule = script.match(method, path)) return *rule;
  }
  return default_rule(daemon, method, path);
}

void record(Daemon& daemon, std::string_view raw) {
  char name[32];
  std::snprintf(name, sizeof name, "%06lu.http", ++daemon.requests);
  std::ofstream out(daemon.requests_dir / name, std::ios::binary);
  out.write(raw.data(), static_cast<std::streamsize>(raw.size()));
}

// Waits until the client closes its end.
awaitable<void> wait_for_close(stream_protocol::socket& socket) {
  char sink[512];
  for (;;) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(sink), use_tuple);
    if (ec) co_return;
  }
}

awaitable<bool> write_all(stream_protocol::socket& socket, std::string_view bytes) {
  auto [ec, n] = co_await asio::async_write(socket, asio::buffer(bytes.data(), bytes.size()), use_tuple);
  co_return !ec;
}

awaitable<void> answer(stream_protocol::socket& socket, const zarnd::Rule& rule) {
  if (rule.drop) co_return;
  if (rule.hang) co_return co_await wait_for_close(socket);
  std::size_t total = 0;
  for (const auto& step : rule.steps) total += step.bytes.size();
  std::string head = "HTTP/1.1 " + std::to_string(rule.status) + " " +
                     (rule.reason.empty() ? reason_for(rule.status) : rule.reason) + "\r\n";
  bool typed = false;
  for (const auto& header : rule.headers) {
    head += header + "\r\n";
    if (header.size() >= 13 && strncasecmp(header.c_str(), "content-type:", 13) == 0) typed = true;
  }
  if (!typed) head += "content-type: application/json\r\n";
  if (rule.framing == zarnd::Framing::Length) head += "content-length: " + std::to_string(total + (rule.cut ? 1 : 0)) + "\r\n";
  if (rule.framing == zarnd::Framing::Chunked) head += "transfer-encoding: chunked\r\n";
  head += "connection: close\r\n\r\n";
  if (!co_await write_all(socket, head)) co_return;
  asio::steady_timer timer(socket.get_executor());
  for (const auto& step : rule.steps) {
    if (step.pause_ms >= 0) {
      timer.expires_after(std::chrono::milliseconds(step.pause_ms));
      co_await timer.async_wait(use_tuple);
      continue;
    }
    std::string piece = step.bytes;
    if (rule.framing == zarnd::Framing::Chunked) {
      if (piece.empty()) continue;  // an empty chunk would end the body
      char size[20];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      piece = size + piece + "\r\n";
    }
    if (!co_await write_all(socket, piece)) co_return;
  }
  if (rule.cut) co_return;
  if (rule.framing == zarnd::Framing::Chunked && !rule.hold) {
    if (!co_await write_all(socket, "0\r\n\r\n")) co_return;
  }
  if (rule.hold) co_await wait_for_close(socket);
}

awaitable<void> serve(stream_protocol::socket socket, Daemon& daemon, asio::io_context& io,
                      stream_protocol::acceptor& acceptor) {
  std::string raw;
  std::size_t used = 0;
  http::request_parser<http::string_body> parser;
  parser.eager(true);
  parser.body_limit(64u << 20);
  char chunk[16384];
  while (!parser.is_done()) {
    if (used < raw.size()) {
      boost::system::error_code ec;
      auto n = parser.put(asio::buffer(raw.data() + used, raw.size() - used), ec);
      used += n;
      if (!ec && (parser.is_done() || n > 0)) continue;
      if (ec && ec != http::error::need_more) co_return;
    }
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(chunk), use_tuple);
    if (ec) co_return;
    raw.append(chunk, n);
  }
  record(daemon, std::string_view(raw).substr(0, used));
  auto& request = parser.get();
  std::string method(request.method_string());
  std::string path(request.target());
  auto rule = rule_for(daemon, method, path);
  co_await answer(socket, rule);
  boost::system::error_code ignored;
  socket.shutdown(stream_protocol::socket::shutdown_both, ignored);
  socket.close(ignored);
  if (method == "POST" && path == "/v1/shutdown" && !rule.stay && !daemon.shutting_down) {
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
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--version") {
      std::cout << daemon.version << "\n";
      return 0;
    }
    std::cerr << "zarnd: unknown argument " << arg << "\n";
    return 2;
  }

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
