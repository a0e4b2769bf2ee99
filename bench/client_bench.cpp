// Round trip of GET /v1/ping to the stand-in daemon: through the client, and
// as raw bytes written by hand on a fresh connection. The client should add
// less than half to the raw round trip.
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <zarn/client/client.hpp>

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

}  // namespace

BENCHMARK_MAIN();
