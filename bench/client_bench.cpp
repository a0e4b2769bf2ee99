// Round trip of GET /v1/ping to the stand-in daemon: through the client, and
// as raw bytes written by hand on a fresh connection. The client should add
// less than half to the raw round trip.
//
// The /v1/events stream: one socket serves the same answer of event lines, one
// chunk each as the daemon frames them, to the client's event receiver and to a
// reader written by hand (large reads, chunks and lines cut in place, each line
// decoded by the same decoder). The client should reach 0.9 of the hand reader.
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
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <zarn/client/client.hpp>
#include <zarn/domain/event.hpp>
#include <zarn/testing/raw_daemon.hpp>

#include "event_lines.hpp"
#include "ratios.hpp"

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

void ClientPing(benchmark::State& state) {
  zarn::client::Client client(daemon().socket(), std::chrono::seconds(10));
  boost::asio::io_context io;
  for (auto _ : state) {
    auto future = boost::asio::co_spawn(io, client.ping(), boost::asio::use_future);
    io.restart();
    io.run();
    auto result = future.get();
    if (!result) state.SkipWithError("ping failed");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(ClientPing)->UseRealTime();

void RawPing(benchmark::State& state) {
  const auto host = zarn::client::request_host(daemon().socket());
  const std::string request =
      "GET /v1/ping HTTP/1.1\r\ncontent-type: application/json\r\nhost: " + host + "\r\n\r\n";
  char buffer[4096];
  for (auto _ : state) {
    int fd = dial(daemon().socket());
    if (fd < 0) {
      state.SkipWithError("dial failed");
      break;
    }
    (void)!::write(fd, request.data(), request.size());
    std::string answer;
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(RawPing)->UseRealTime();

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

void report_events(benchmark::State& state, std::size_t events) {
  if (events != state.iterations() * stream_events) state.SkipWithError("events lost on the way");
  state.counters["events_per_second"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
}

void ClientEvents(benchmark::State& state) {
  zarn::client::Client client(events_daemon().socket(), std::chrono::seconds(10));
  std::size_t events = 0;
  for (auto _ : state) {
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
  report_events(state, events);
}
BENCHMARK(ClientEvents)->UseRealTime()->Unit(benchmark::kMillisecond);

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

void HandEvents(benchmark::State& state) {
  const auto host = zarn::client::request_host(events_daemon().socket());
  const std::string request = "GET /v1/events HTTP/1.1\r\nhost: " + host + "\r\n\r\n";
  std::vector<char> buffer(256u << 10);
  std::size_t events = 0;
  for (auto _ : state) {
    int fd = dial(events_daemon().socket());
    if (fd < 0) {
      state.SkipWithError("dial failed");
      break;
    }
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
  report_events(state, events);
}
BENCHMARK(HandEvents)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return zarn::bench::run_with_ratios(
      argc, argv,
      {{"ClientPing/real_time", "RawPing/real_time", "ping: the client's round trip against raw bytes", zarn::bench::Pair::Show::time},
       {"ClientEvents/real_time", "HandEvents/real_time", "events: the client's stream against the hand reader",
        zarn::bench::Pair::Show::speed}});
}
