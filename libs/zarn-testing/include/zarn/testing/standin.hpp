#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::testing {

// The stand-in daemon program of this build.
[[nodiscard]] std::filesystem::path standin_zarnd();

// Whether something accepts a connection on `socket` now.
[[nodiscard]] bool accepts(const std::filesystem::path& socket);

// One POST with a JSON body on a daemon's socket, as any client of it sends
// one; the answer's body, empty when none came.
[[nodiscard]] std::string daemon_post(const std::filesystem::path& socket, std::string_view path,
                                      std::string_view body);

struct StandInOptions {
  std::string version;  // the version it reports; empty: the build's own
  bool demo = false;    // starts with the demo data set instead of none
  bool record = true;   // keeps every raw request, for requests() and request()
};

// Runs the stand-in daemon for one test, on <dir>/zarn.sock. Its output goes
// to <dir>/zarnd.log, so that a daemon left behind cannot hold the test
// runner's pipe open, and it ends when the thread that started it ends.
class StandInDaemon {
 public:
  // On a temporary folder of its own, removed afterwards; started at once.
  explicit StandInDaemon(StandInOptions options = {});
  // On `dir`, a folder the test owns; start() starts it.
  explicit StandInDaemon(std::filesystem::path dir);
  ~StandInDaemon();
  StandInDaemon(const StandInDaemon&) = delete;
  StandInDaemon& operator=(const StandInDaemon&) = delete;

  // Starts it and returns once it listens; throws when it does not.
  void start(const StandInOptions& options);
  // Starts it with the demo data set, reporting `version`.
  void start(std::string version);
  // Ends it and waits for it; nothing when it is not running.
  void stop();
  // Waits for it to end by itself; its wait status, -1 when it was not running.
  [[nodiscard]] int wait();

  [[nodiscard]] const std::filesystem::path& dir() const { return m_dir; }
  [[nodiscard]] std::filesystem::path socket() const { return m_dir / "zarn.sock"; }

  // Replaces the script that the daemon reads for every request.
  void script(std::string_view text) const;

  // The raw text of every recorded request, in arrival order.
  [[nodiscard]] std::vector<std::string> requests() const;
  [[nodiscard]] std::size_t request_count() const;
  // The raw text of the n-th recorded request, counted from 1.
  [[nodiscard]] std::string request(std::size_t n) const;
  // How many recorded requests begin with `start` ("GET /v1/ping").
  [[nodiscard]] std::size_t count(std::string_view start) const;

 private:
  std::filesystem::path m_dir;
  bool m_own_dir = false;
  pid_t m_pid = 0;
};

}  // namespace zarn::testing
