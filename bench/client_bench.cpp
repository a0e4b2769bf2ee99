// Round trip of GET /v1/ping to the stand-in daemon, one request in flight:
// through the client, and as raw bytes written by hand on a fresh connection.
// Target: the client's round trip at most 1.2 times the raw one. Beside it the
// CPU time of each (this program's side only), and the client's latency and
// requests per second with 8 and 64 requests in flight.
//
// The /v1/events stream: one socket serves the same answer of event lines, one
// chunk each as the daemon frames them, to the client's event receiver and to a
// reader written by hand (large reads, chunks and lines cut in place, each line
// decoded by the same decoder). Target: the client at least 0.9 of the hand
// reader's speed.
//
// Every pair is measured in rounds (rounds.hpp): each round measures each figure
// in turn, and the ratio is the median over the rounds, with its range.
//   --rounds=N (7)  --slice=SECONDS (0.3)  --only=REGEX (only the figures it matches)
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <zarn/client/client.hpp>
#include <zarn/domain/event.hpp>
#include <zarn/testing/raw_daemon.hpp>

#include "event_lines.hpp"
#include "rounds.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

int dial(const fs::path& socket) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class Daemon {
 public:
  Daemon() {
    char dir[] = "/tmp/zarnd-bench-XXXXXX";
    if (!::mkdtemp(dir)) std::abort();
    m_dir = dir;
    std::string env_dir = "ZARN_CONFIG_DIR=" + m_dir.string();
    char* env[] = {env_dir.data(), nullptr};
    char program[] = ZARN_STANDIN_ZARND;
    char* argv[] = {program, nullptr};
    if (::posix_spawn(&m_pid, program, nullptr, nullptr, argv, env) != 0) std::abort();
    for (int i = 0; i < 5000; ++i) {
      int fd = dial(socket());
      if (fd >= 0) {
        ::close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::abort();
  }
  ~Daemon() {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    fs::remove_all(m_dir);
  }
  fs::path socket() const { return m_dir / "zarn.sock"; }

 private:
  fs::path m_dir;
  pid_t m_pid = 0;
};

Daemon& daemon() {
  static Daemon d;
  return d;
}

// One ping through the client, on an io_context of the calling thread.
class ClientPinger {
 public:
  ClientPinger() : m_client(daemon().socket(), std::chrono::seconds(10)) {}
  bool once() {
    auto future = boost::asio::co_spawn(m_io, m_client.ping(), boost::asio::use_future);
    m_io.restart();
    m_io.run();
    auto result = future.get();
    benchmark::DoNotOptimize(result);
    return result.has_value();
  }

  // `in_flight` requests at a time, each sent again as soon as it is answered,
  // for about `slice` seconds: the wall-clock time per request as each caller
  // sees it, or nothing when one failed.
  std::optional<double> concurrent(int in_flight, double slice) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::duration<double>(slice);
    std::size_t answered = 0;
    bool failed = false;
    const auto began = Clock::now();
    for (int i = 0; i < in_flight; ++i)
      boost::asio::co_spawn(
          m_io,
          [&]() -> boost::asio::awaitable<void> {
            while (!failed && Clock::now() < until) {
              auto result = co_await m_client.ping();
              if (!result) failed = true;
              ++answered;
            }
          },
          boost::asio::detached);
    m_io.restart();
    m_io.run();
    double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    if (failed || answered == 0) return std::nullopt;
    return seconds * 1e9 * in_flight / static_cast<double>(answered);
  }

 private:
  zarn::client::Client m_client;
  boost::asio::io_context m_io;
};

// One ping as raw bytes on a fresh connection, read until the daemon closes it.
bool raw_ping() {
  static const std::string request = "GET /v1/ping HTTP/1.1\r\ncontent-type: application/json\r\nhost: " +
                                     zarn::client::request_host(daemon().socket()) + "\r\n\r\n";
  char buffer[4096];
  int fd = dial(daemon().socket());
  if (fd < 0) return false;
  (void)!::write(fd, request.data(), request.size());
  std::string answer;
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  benchmark::DoNotOptimize(answer);
  return answer.starts_with("HTTP/1.1 200");
}

constexpr std::size_t stream_events = 20000;

// An events answer of `stream_events` lines, each line its own chunk, then the
// body's end.
std::string events_answer() {
  std::string answer =
      "HTTP/1.1 200 OK\r\ncontent-type: application/x-ndjson\r\ntransfer-encoding: chunked\r\n"
      "connection: close\r\n\r\n";
  char size[20];
  for (std::size_t i = 0; i < stream_events; ++i) {
    auto line = zarn::bench::samples[i % zarn::bench::samples.size()];
    std::snprintf(size, sizeof size, "%zx\r\n", line.size() + 1);
    answer += size;
    answer += line;
    answer += "\n\r\n";
  }
  answer += "0\r\n\r\n";
  return answer;
}

zarn::testing::RawDaemon& events_daemon() {
  static zarn::testing::RawDaemon d(events_answer());
  return d;
}

// The whole stream through the client's event receiver; whether every event came.
bool client_events() {
  static zarn::client::Client client(events_daemon().socket(), std::chrono::seconds(10));
  std::size_t events = 0;
  {
    boost::asio::io_context io;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          // In batches, as the desktop's event loop takes them.
          auto receiver = client.events(zarn::contract::CancellationToken());
          std::vector<zarn::domain::Event> batch;
          while (co_await receiver.receive_some(batch)) {
            for (auto& event : batch) {
              benchmark::DoNotOptimize(event);
              ++events;
            }
          }
        },
        boost::asio::detached);
    io.run();
  }
  return events == stream_events;
}

// The body of a chunked answer cut into lines by hand: chunk data is taken
// where it lies in the read buffer, and only a line split over two chunks or
// two reads is put together in `carry`.
class HandLines {
 public:
  // Every line in `in` is handed to `line`; returns the bytes used. A chunk-size
  // line or chunk end not wholly in `in` is left for the next call.
  template <class Line>
  std::size_t feed(std::string_view in, bool& done, Line&& line) {
    std::size_t at = 0;
    while (at < in.size()) {
      if (m_left == 0) {
        auto end = in.find("\r\n", at);
        if (end == std::string_view::npos) break;
        m_left = std::strtoul(in.data() + at, nullptr, 16);
        if (m_left == 0) {
          done = true;
          return in.size();
        }
        at = end + 2;
        m_left += 2;  // the chunk's own CRLF
        continue;
      }
      std::size_t take = std::min(m_left, in.size() - at);
      std::size_t data = std::min(take, m_left > 2 ? m_left - 2 : 0);
      std::string_view piece = in.substr(at, data);
      while (!piece.empty()) {
        auto nl = piece.find('\n');
        if (nl == std::string_view::npos) {
          m_carry.append(piece);
          break;
        }
        if (m_carry.empty()) {
          line(piece.substr(0, nl));
        } else {
          m_carry.append(piece.substr(0, nl));
          line(std::string_view(m_carry));
          m_carry.clear();
        }
        piece.remove_prefix(nl + 1);
      }
      at += take;
      m_left -= take;
    }
    return at;
  }

 private:
  std::size_t m_left = 0;  // bytes of the current chunk still due, its CRLF included
  std::string m_carry;
};

// The same stream read by hand; whether every event came.
bool hand_events() {
  static const std::string request =
      "GET /v1/events HTTP/1.1\r\nhost: " + zarn::client::request_host(events_daemon().socket()) + "\r\n\r\n";
  static std::vector<char> buffer(256u << 10);
  std::size_t events = 0;
  {
    int fd = dial(events_daemon().socket());
    if (fd < 0) return false;
    (void)!::write(fd, request.data(), request.size());
    HandLines lines;
    std::size_t held = 0;
    bool head = true;
    bool done = false;
    while (!done) {
      auto n = ::read(fd, buffer.data() + held, buffer.size() - held);
      if (n <= 0) break;
      held += static_cast<std::size_t>(n);
      std::string_view in(buffer.data(), held);
      std::size_t used = 0;
      if (head) {
        auto end = in.find("\r\n\r\n");
        if (end == std::string_view::npos) continue;
        used = end + 4;
        head = false;
      }
      used += lines.feed(in.substr(used), done, [&](std::string_view line) {
        auto event = zarn::domain::Event::deserialize(line);
        if (!event) return;
        benchmark::DoNotOptimize(*event);
        ++events;
      });
      std::memmove(buffer.data(), buffer.data() + used, held - used);
      held -= used;
    }
    ::close(fd);
  }
  return events == stream_events;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zarn::bench;
  int rounds = std::stoi(take_option(argc, argv, "rounds").value_or("7"));
  double slice = std::stod(take_option(argc, argv, "slice").value_or("0.3"));
  auto only = take_option(argc, argv, "only");
  if (argc > 1 || rounds < 1 || !(slice > 0)) {
    std::fprintf(stderr, "usage: %s [--rounds=N] [--slice=SECONDS] [--only=REGEX]\n", argv[0]);
    return 2;
  }
  ClientPinger pinger;
  Rounds r(rounds, slice);
  if (only) r.only(*only);
  r.add(wall_figure("ClientPing", [&] { return pinger.once(); }));
  r.add(wall_figure("RawPing", raw_ping));
  r.add(cpu_figure("ClientPing.cpu", [&] { return pinger.once(); }));
  r.add(cpu_figure("RawPing.cpu", raw_ping));
  for (int in_flight : {8, 64}) {
    std::string name = "ClientPing/in_flight:" + std::to_string(in_flight);
    r.add({name, [&pinger, in_flight, name](double s) -> std::expected<Figures, std::string> {
             auto ns = pinger.concurrent(in_flight, s);
             if (!ns) return std::unexpected("a ping failed");
             return Figures{{name, *ns}};
           }});
  }
  r.add(wall_figure("ClientEvents", client_events));
  r.add(wall_figure("HandEvents", hand_events));
  r.run();

  for (const char* name : {"ClientPing", "ClientPing/in_flight:8", "ClientPing/in_flight:64"}) {
    auto s = r.figure(name);
    if (!s) continue;
    int in_flight = std::string_view(name) == "ClientPing" ? 1 : std::atoi(std::strchr(name, ':') + 1);
    std::printf("client, %2d in flight: %6.1f us a request as its caller waits, %7.0f requests/s\n", in_flight,
                s->median / 1e3, in_flight * 1e9 / s->median);
  }
  for (const char* name : {"ClientEvents", "HandEvents"})
    if (auto s = r.figure(name))
      std::printf("%s: %.0f events/s\n", name, static_cast<double>(stream_events) * 1e9 / s->median);

  Verdicts verdicts;
  for (const Pair& p : {Pair{"ClientPing", "RawPing", "ping round trip, one in flight: the client against raw bytes",
                             Pair::Show::time, at_most(1.2)},
                        Pair{"ClientPing.cpu", "RawPing.cpu",
                             "ping, CPU time of this side: the client against raw bytes", Pair::Show::time},
                        Pair{"ClientEvents", "HandEvents", "event stream: the client against the hand reader",
                             Pair::Show::speed, at_least(0.9)}})
    if (!r.left_out(p)) verdicts.add(r.verdict(p));
  return verdicts.exit_status();
}
