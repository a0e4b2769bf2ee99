#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <zarn/json/tagged.hpp>

namespace zarn::desktop {

namespace json = zarn::json;

// The lasting daemon-lifecycle health the page reads with `daemon_health` and
// follows through "daemon-health-event".
struct DaemonHealth {
  struct Healthy {
    bool operator==(const Healthy&) const = default;
  };
  struct ForeignDaemon {
    std::string running_version;
    static constexpr json::TypeInfo info =
        json::type_info("ForeignDaemon", "zarn_desktop::daemon", {}, json::Naming::camel_case);
    static constexpr auto fields() {
      return json::Pack{json::field("runningVersion", &ForeignDaemon::running_version)};
    }
    bool operator==(const ForeignDaemon&) const = default;
  };
  struct StopBlocked {
    bool operator==(const StopBlocked&) const = default;
  };

  std::variant<Healthy, ForeignDaemon, StopBlocked> value;

  static constexpr json::TypeInfo info = json::type_info(
      "DaemonHealth", "zarn_desktop::daemon",
      json::doc("The durable daemon-lifecycle health the app surfaces as a banner (doc 39). Produced\n"
                " at startup by [`ensure_running`] and stored in `AppState.daemon_health`, read on\n"
                " mount via the `daemon_health` command (the connection monitor updates it + emits an\n"
                " event for live changes — Phase 6). Durable, NOT a one-shot startup event: `ensure_running`\n"
                " runs in setup *before* the WebView subscribes, so a fired event would be lost."));
  static constexpr auto variants() {
    return json::tagged(
        json::tag("kind"), json::VariantNaming{json::Naming::camel_case, json::Naming::camel_case},
        json::alt<Healthy>("Healthy", json::doc("A daemon of our version serves the socket; no banner.")),
        json::alt<ForeignDaemon>(
            "ForeignDaemon",
            json::doc("A different-version daemon is running under an external supervisor; the app\n"
                      " connects to it as-is and the banner guides `zarn daemon uninstall` (`bg-destructive`).")),
        json::alt<StopBlocked>("StopBlocked",
                               json::doc("A stop was defeated: a supervisor brought the daemon back; warning banner "
                                         "pointing to `zarn daemon uninstall`.")));
  }

  static DaemonHealth healthy() { return {Healthy{}}; }
  static DaemonHealth foreign_daemon(std::string running_version) {
    return {ForeignDaemon{std::move(running_version)}};
  }
  static DaemonHealth stop_blocked() { return {StopBlocked{}}; }
  // The socket is served by another user's process: not our daemon, whatever
  // it would answer, so its version is never asked and stays empty.
  static DaemonHealth foreign_owner() { return foreign_daemon({}); }
  [[nodiscard]] bool is_foreign_owner() const { return *this == foreign_owner(); }

  bool operator==(const DaemonHealth&) const = default;
};

// The debug form used in log records: Healthy, ForeignDaemon { running_version: "…" }, StopBlocked.
[[nodiscard]] std::string debug_form(const DaemonHealth& health);

namespace daemon {

namespace fs = std::filesystem;

// Daemon supervision on <config>/zarn.sock: the desktop's own raw ping and
// shutdown over short blocking connections, the waits, starting the shipped
// daemon, and deferring to an external supervisor. Every operation blocks its
// thread and folds failures into its result and the log. Any thread.

// The result of stopping the daemon.
enum class StopOutcome { NotRunning, Stopped, StillRunning, Supervised };
[[nodiscard]] std::string_view name(StopOutcome outcome);

enum class SocketState { Up, Gone };

// How long the daemon program may take to print its version before it is
// killed and counts as giving none.
inline constexpr std::chrono::seconds version_limit{3};

// How long supervision waits on a daemon. The defaults are the desktop's;
// tests shorten the waits whose end they need to see.
struct Waits {
  std::chrono::milliseconds stale_gone{4500};        // a replaced daemon to stop answering its ping
  std::chrono::milliseconds supervisor_bind{5000};   // a supervised daemon to answer at all
  std::chrono::milliseconds stop_gone{5000};         // a stopped daemon's socket to refuse connections
  std::chrono::milliseconds stop_back{3000};         // then, a supervisor to bring it back
  std::chrono::milliseconds version{version_limit};  // the daemon program to print its version
  std::chrono::milliseconds spawned_answer{5000};    // a daemon we started to answer its first ping
};

// The version a daemon reports: GET /v1/ping over a fresh connection, with
// 1-second send and receive time-outs; none for any failure.
[[nodiscard]] std::optional<std::string> probe_ping(const fs::path& socket);
// The version in the bytes of a ping's connection, read to its close: one
// answer, read by the client's answer reader, that begins "HTTP/1.1 200",
// with nothing after it and a body whose `version` is a text that is not
// empty; none otherwise.
[[nodiscard]] std::optional<std::string> ping_version(std::string_view bytes);

// Who serves the socket, by a plain connection and its peer's credentials:
// nobody (no socket, or nothing accepts), this user or root, or another user.
enum class SocketPeer { None, Trusted, Foreign };
[[nodiscard]] SocketPeer socket_peer(const fs::path& socket);

// Asks the daemon to shut down; whether it did is for the waits to tell.
void request_shutdown(const fs::path& socket);

// Polls a plain connect every 50 ms until the socket is in `wanted` state;
// false when `limit` passed first.
[[nodiscard]] bool wait_for_socket(const fs::path& socket, SocketState wanted, std::chrono::milliseconds limit);

// Returns once the ping goes unanswered, or after `limit` (4.5 s).
void wait_until_gone(const fs::path& socket, std::chrono::milliseconds limit = Waits{}.stale_gone);

// A daemon this process started. Cheap to copy. Any thread.
class SpawnedDaemon {
 public:
  explicit SpawnedDaemon(std::shared_ptr<const std::atomic<bool>> ended) : m_ended(std::move(ended)) {}
  // Whether the process has ended (its exit has been collected).
  [[nodiscard]] bool ended() const { return m_ended->load(); }

 private:
  std::shared_ptr<const std::atomic<bool>> m_ended;
};

// Starts `program` with ZARN_CONFIG_DIR=`config_dir` in a process group of
// its own and leaves it running; none when it could not be started.
std::optional<SpawnedDaemon> spawn_daemon(const fs::path& program, const fs::path& config_dir,
                                          std::string_view version);

// Waits until the socket answers a ping, `daemon` has ended or `limit` has
// passed; whether it answered. Probes every 20 ms.
bool await_spawned_daemon(const fs::path& socket, const SpawnedDaemon& daemon, std::chrono::milliseconds limit);

// Waits for the old daemon to go, then starts the shipped one.
void replace_stale_daemon(const fs::path& config_dir, const fs::path& socket, const Waits& waits = {});

// Asks the daemon to go and watches the socket: gone within 5 s and not back
// within 3 s is Stopped; back within 3 s is Supervised.
[[nodiscard]] StopOutcome stop_daemon(const fs::path& socket, const Waits& waits = {});

// What a stop means for the health shown to the page, given whether an
// external supervisor serves the directory; none leaves it as it was.
[[nodiscard]] std::optional<DaemonHealth> health_after_stop(StopOutcome outcome, bool supervised);

// Re-points the background service when its start command lies in a moved
// application bundle.
void restage_moved_service(const std::optional<std::string>& exec_start, const fs::path& program,
                           const fs::path& config_dir);

// The trimmed version the daemon program prints for --version, if it exits
// with status 0 within `limit` and prints valid UTF-8.
[[nodiscard]] std::optional<std::string> program_version(const fs::path& program,
                                                         std::chrono::milliseconds limit = version_limit);

// What ensure_running has found out so far about the daemon on the socket.
struct Findings {
  bool supervised = false;               // an active systemd unit serves the configuration directory
  std::optional<std::string> running;    // the version the daemon answered with, if it answered
  bool awaited = false;                  // the wait for the supervisor is over; `running` is its last probe
  bool asked = false;                    // the daemon program was asked for its version
  std::optional<std::string> candidate;  // what it printed, when usable
  bool foreign_owner = false;            // nothing of ours answered: another user's process holds the socket
};

// What ensure_running does next.
enum class Step {
  Spawn,              // nothing answers, nothing supervises: start ours
  AwaitSupervisor,    // nothing answers yet, but the supervisor will start one: wait for it
  LeaveToSupervisor,  // the supervisor's daemon never answered: spawn nothing
  Reuse,              // a daemon of our version answers
  SupervisedCameUp,   // the supervisor's daemon came up at our version
  SupervisedForeign,  // the supervisor's daemon came up at another version
  AskProgram,         // another version answers: ask our daemon program for its version
  ConnectForeign,     // another version under a supervisor: connect as it is
  Replace,            // another version, and our program is ours: stop it, start ours
  LeaveDrift,         // another version, and no program of ours to replace it with
  LeaveForeignOwner,  // another user's process holds the socket: ours could not take it
};
[[nodiscard]] std::string_view name(Step step);

struct Decision {
  Step step;
  std::optional<DaemonHealth> verdict;  // none while more must be found out first
};

// The supervision decision: what to do with what has been found, given our
// version. Versions match only when byte for byte equal. No side effects.
[[nodiscard]] Decision decide(const Findings& found, std::string_view ours);

// Makes sure a daemon of our version serves `socket`, or says why not.
[[nodiscard]] DaemonHealth ensure_running(const fs::path& config_dir, const fs::path& socket);
// The same with a given daemon program and waits.
[[nodiscard]] DaemonHealth ensure_running(const fs::path& config_dir, const fs::path& socket, const fs::path& program,
                                          const Waits& waits = {});

}  // namespace daemon

}  // namespace zarn::desktop
