#include <zarn/desktop/daemon.hpp>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include <glib.h>

#include <zarn/client/answer.hpp>
#include <zarn/client/peer.hpp>
#include <zarn/base.hpp>
#include <zarn/desktop/log.hpp>
#include <zarn/desktop/service.hpp>
#include <zarn/desktop/setup.hpp>

namespace zarn::desktop {

std::string debug_form(const DaemonHealth& health) {
  struct Visit {
    std::string operator()(const DaemonHealth::Healthy&) const { return "Healthy"; }
    std::string operator()(const DaemonHealth::ForeignDaemon& f) const {
      return "ForeignDaemon { running_version: " + log::debug_text(f.running_version) + " }";
    }
    std::string operator()(const DaemonHealth::StopBlocked&) const { return "StopBlocked"; }
  };
  return std::visit(Visit{}, health.value);
}

namespace daemon {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view daemon_target = "zarn_desktop::daemon";
constexpr std::string_view autostart_target = "zarn_desktop::daemon_autostart";
constexpr std::size_t max_answer = 65536;

constexpr std::string_view ping_request = "GET /v1/ping HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
constexpr std::string_view shutdown_request =
    "POST /v1/shutdown HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

struct Ping {
  std::string version;
  static constexpr json::TypeInfo info = json::type_info("Ping", "zarn_desktop::daemon");
  static constexpr auto fields() { return json::Pack{json::field("version", &Ping::version)}; }
};

class Connection {
 public:
  // Connects with 1-second send and receive time-outs. They are set before
  // connecting, so a daemon whose backlog is full cannot hold the connect.
  explicit Connection(const fs::path& socket) {
    const auto& path = socket.native();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return;
    timeval second{1, 0};
    (void)::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second);
    (void)::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &second, sizeof second);
    int rc;
    do {
      rc = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) close();
  }
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] bool connected() const { return m_fd >= 0; }
  [[nodiscard]] int fd() const { return m_fd; }
  void close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

  [[nodiscard]] bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      auto n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads until the peer closes, keeping at most `limit` bytes; none on an
  // error or time-out.
  [[nodiscard]] std::optional<std::string> read_to_end(std::size_t limit) {
    std::string out;
    char buf[8192];
    while (out.size() < limit) {
      auto n = ::recv(m_fd, buf, std::min(sizeof buf, limit - out.size()), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

  void read_some(std::size_t limit) {
    char buf[16];
    (void)::recv(m_fd, buf, std::min(sizeof buf, limit), 0);
  }

 private:
  int m_fd = -1;
};

bool accepts(const fs::path& socket) { return Connection(socket).connected(); }

}  // namespace

std::string_view name(StopOutcome outcome) {
  switch (outcome) {
    case StopOutcome::NotRunning: return "NotRunning";
    case StopOutcome::Stopped: return "Stopped";
    case StopOutcome::StillRunning: return "StillRunning";
    case StopOutcome::Supervised: return "Supervised";
  }
  return "NotRunning";
}

namespace {

// Said once for each socket and owner: the waits probe many times a second.
void log_foreign_socket(const fs::path& socket, const std::string& why) {
  static std::mutex mutex;
  static std::string last;
  std::string key = socket.string() + '\n' + why;
  {
    std::lock_guard lock(mutex);
    if (key == last) return;
    last = key;
  }
  log::warn(daemon_target, "the daemon socket is not our daemon's: " + why, {log::field("socket", socket.string())});
}

}  // namespace

std::optional<std::string> ping_version(std::string_view bytes) {
  // No interim answer, no other version of the protocol: the daemon's own.
  if (!bytes.starts_with("HTTP/1.1 200")) return std::nullopt;
  client::AnswerReader reader;
  std::string body;
  std::size_t at = 0;
  while (reader.stage() != client::AnswerReader::Stage::done) {
    auto used = reader.read(bytes.substr(at), body);
    if (!used) return std::nullopt;
    at += *used;
    if (*used == 0) break;
  }
  // The connection has closed: a body that runs to the close ends here.
  if (reader.stage() != client::AnswerReader::Stage::done && !reader.close()) return std::nullopt;
  if (at != bytes.size() || reader.status() != 200) return std::nullopt;
  auto ping = json::deserialize<Ping>(body);
  if (!ping || ping->version.empty()) return std::nullopt;
  return std::move(ping->version);
}

std::optional<std::string> probe_ping(const fs::path& socket) {
  std::optional<std::string> answer;
  {
    Connection conn(socket);
    if (!conn.connected()) return std::nullopt;
    // A socket served by another user is not our daemon, whatever it answers.
    if (auto trusted = client::check_daemon_peer(conn.fd()); !trusted) {
      log_foreign_socket(socket, trusted.error());
      return std::nullopt;
    }
    if (!conn.write_all(ping_request)) return std::nullopt;
    answer = conn.read_to_end(max_answer);
  }
  if (!answer) return std::nullopt;
  return ping_version(*answer);
}

SocketPeer socket_peer(const fs::path& socket) {
  Connection conn(socket);
  if (!conn.connected()) return SocketPeer::None;
  return client::check_daemon_peer(conn.fd()) ? SocketPeer::Trusted : SocketPeer::Foreign;
}

void request_shutdown(const fs::path& socket) {
  Connection conn(socket);
  if (!conn.connected() || !conn.write_all(shutdown_request)) return;
  conn.read_some(12);
}

bool wait_for_socket(const fs::path& socket, SocketState wanted, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    bool up = accepts(socket);
    if (up == (wanted == SocketState::Up)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

void wait_until_gone(const fs::path& socket, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    if (!probe_ping(socket)) return;
    if (Clock::now() >= deadline) {
      log::warn(daemon_target, "stale daemon still answering after shutdown deadline; spawning anyway");
      return;
    }
    std::this_thread::sleep_for(50ms);
  }
}

namespace {

// A daemon that ends on an error leaves the desktop Offline; the log says how
// it ended and, when that is the cause, that it could not write its folder.
void log_daemon_exit(pid_t pid, int status, const std::string& program, const fs::path& config_dir) {
  std::vector<log::Field> fields{log::field("pid", static_cast<long>(pid)), log::field("zarnd", program)};
  if (WIFEXITED(status)) {
    fields.push_back(log::field("exit_code", WEXITSTATUS(status)));
    if (WEXITSTATUS(status) == 0) return log::info(daemon_target, "daemon exited", std::move(fields));
  } else if (WIFSIGNALED(status)) {
    fields.push_back(log::field("signal", WTERMSIG(status)));
  }
  if (::access(config_dir.c_str(), W_OK | X_OK) != 0) {
    fields.push_back(log::field("config_dir", config_dir.string()));
    fields.push_back(log::field("config_dir_error", std::strerror(errno)));
    return log::warn(daemon_target, "daemon exited on an error: it cannot write its configuration directory",
                     std::move(fields));
  }
  log::warn(daemon_target, "daemon exited on an error; its own output tells why", std::move(fields));
}

}  // namespace

std::optional<SpawnedDaemon> spawn_daemon(const fs::path& program, const fs::path& config_dir,
                                          std::string_view version) {
  std::string program_text = program.string();
  // Its own process group keeps signals aimed at the desktop's group away
  // from the daemon, which outlives the desktop; it inherits the desktop's
  // standard streams and nothing else.
  ProgramRun run{program, {}};
  run.env.emplace_back("ZARN_CONFIG_DIR", config_dir.string());
  run.input = ProgramRun::Input::Inherit;
  run.output = ProgramRun::Output::Inherit;
  auto child = process::launch(run);
  if (!child) {
    log::warn(daemon_target, "could not spawn daemon: " + child.error().reason, {log::field("zarnd", program_text)});
    return std::nullopt;
  }
  pid_t pid = child->pid();
  log::info(daemon_target, "spawned daemon",
            {log::field("pid", static_cast<long>(pid)), log::field("zarnd", program_text), log::field("version", version)});
  // Nothing waits for the daemon, but its exit is collected so that it
  // leaves no zombie behind, and a daemon that fails says so in the log.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  child->reap_later([pid, program_text, config_dir, ended](std::optional<int> status) {
    if (status) log_daemon_exit(pid, *status, program_text, config_dir);
    ended->store(true);
  });
  return SpawnedDaemon(std::move(ended));
}

bool await_spawned_daemon(const fs::path& socket, const SpawnedDaemon& daemon, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  // A daemon answers a few milliseconds after its start. A fixed step would
  // add up to a step to every cold start; instead each pause is an eighth of
  // the time waited so far, so the answer is seen at most about an eighth
  // late (a probe nobody answers is a refused connect, microseconds).
  const auto began = Clock::now();
  for (;;) {
    if (probe_ping(socket)) return true;
    auto now = Clock::now();
    if (daemon.ended() || now >= deadline) return false;
    auto step = std::clamp<Clock::duration>((now - began) / 8, 250us, 20ms);
    std::this_thread::sleep_for(std::min<Clock::duration>(step, deadline - now + 1us));
  }
}

void replace_stale_daemon(const fs::path& config_dir, const fs::path& socket, const Waits& waits) {
  wait_until_gone(socket, waits.stale_gone);
  (void)spawn_daemon(daemon_autostart::daemon_program(), config_dir, desktop_version);
}

StopOutcome stop_daemon(const fs::path& socket, const Waits& waits) {
  {
    Connection probe(socket);
    if (!probe.connected()) return StopOutcome::NotRunning;
  }
  request_shutdown(socket);
  if (!wait_for_socket(socket, SocketState::Gone, waits.stop_gone)) return StopOutcome::StillRunning;
  if (wait_for_socket(socket, SocketState::Up, waits.stop_back)) return StopOutcome::Supervised;
  return StopOutcome::Stopped;
}

std::optional<DaemonHealth> health_after_stop(StopOutcome outcome, bool supervised) {
  switch (outcome) {
    case StopOutcome::NotRunning:
      if (supervised) return std::nullopt;
      return DaemonHealth::healthy();
    case StopOutcome::Stopped: return supervised ? DaemonHealth::stop_blocked() : DaemonHealth::healthy();
    case StopOutcome::StillRunning: return std::nullopt;
    case StopOutcome::Supervised: return DaemonHealth::stop_blocked();
  }
  return std::nullopt;
}

void restage_moved_service(const std::optional<std::string>& exec_start, const fs::path& program,
                           const fs::path& config_dir) {
  auto current = daemon_autostart::stable_executable_path(program).string();
  if (!exec_start || !daemon_autostart::is_app_bundle_path(*exec_start) || *exec_start == current) return;
  log::warn(autostart_target, "supervised service points at a moved .app — restaging onto the current bundle",
            {log::field("stored", *exec_start), log::field("current", current)});
  const std::string args[] = {"install", "--allow-bundled"};
  if (auto done = daemon_autostart::run_daemon_cli(args, config_dir); done)
    log::info(autostart_target, "restaged background service onto the current bundle");
  else
    log::warn(autostart_target, "failed to restage background service: " + done.error());
}

std::optional<std::string> program_version(const fs::path& program, std::chrono::milliseconds limit) {
  ProgramRun run{program, {"--version"}};
  run.limit = limit;
  auto ran = run_program(run);
  if (!ran) {
    // A daemon program that never answers must not hold up start-up.
    if (ran.error().kind == ProgramFailure::Kind::Timeout)
      log::warn(daemon_target, "daemon program did not print its version in time — no candidate",
                {log::field("zarnd", program.string()),
                 log::field("limit_s", static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(limit).count()))});
    if (ran.error().kind == ProgramFailure::Kind::Overflow)
      log::warn(daemon_target, "daemon program was stopped: " + ran.error().reason + " — no candidate",
                {log::field("zarnd", program.string())});
    return std::nullopt;
  }
  if (!ran->success()) return std::nullopt;
  auto text = trim(ran->out);
  if (text.empty() || !g_utf8_validate(ran->out.data(), static_cast<gssize>(ran->out.size()), nullptr))
    return std::nullopt;
  return std::string(text);
}

DaemonHealth ensure_running(const fs::path& config_dir, const fs::path& socket) {
  return ensure_running(config_dir, socket, daemon_autostart::daemon_program());
}

std::string_view name(Step step) {
  switch (step) {
    case Step::Spawn: return "Spawn";
    case Step::AwaitSupervisor: return "AwaitSupervisor";
    case Step::LeaveToSupervisor: return "LeaveToSupervisor";
    case Step::Reuse: return "Reuse";
    case Step::SupervisedCameUp: return "SupervisedCameUp";
    case Step::SupervisedForeign: return "SupervisedForeign";
    case Step::AskProgram: return "AskProgram";
    case Step::ConnectForeign: return "ConnectForeign";
    case Step::Replace: return "Replace";
    case Step::LeaveDrift: return "LeaveDrift";
    case Step::LeaveForeignOwner: return "LeaveForeignOwner";
  }
  return "Spawn";
}

Decision decide(const Findings& found, std::string_view ours) {
  auto healthy = DaemonHealth::healthy();
  // Neither a daemon of ours nor a supervisor's could bind that socket.
  if (found.foreign_owner && !found.running) return {Step::LeaveForeignOwner, DaemonHealth::foreign_owner()};
  if (found.awaited) {
    // Only the supervised wait ends here; its last probe decides.
    if (!found.running) return {Step::LeaveToSupervisor, healthy};
    if (*found.running == ours) return {Step::SupervisedCameUp, healthy};
    return {Step::SupervisedForeign, DaemonHealth::foreign_daemon(*found.running)};
  }
  if (!found.running) {
    // A supervisor starts its own daemon; a second one would fight it for the socket.
    if (found.supervised) return {Step::AwaitSupervisor, std::nullopt};
    return {Step::Spawn, healthy};
  }
  if (*found.running == ours) return {Step::Reuse, healthy};
  if (!found.asked) return {Step::AskProgram, std::nullopt};
  // A supervised daemon is never stopped: the supervisor would bring it back.
  if (found.supervised) return {Step::ConnectForeign, DaemonHealth::foreign_daemon(*found.running)};
  // Replace only with a program known to be ours, or the drift would stay.
  if (found.candidate == ours) return {Step::Replace, healthy};
  return {Step::LeaveDrift, healthy};
}

namespace {

// Probes every 100 ms until the daemon answers or `limit` has passed since the
// wait began, then probes once more: that last answer is what counts.
std::optional<std::string> await_supervised_daemon(const fs::path& socket, std::chrono::milliseconds limit) {
  auto began = Clock::now();
  while (!probe_ping(socket) && Clock::now() - began < limit) std::this_thread::sleep_for(100ms);
  return probe_ping(socket);
}

// Starts our daemon and gives it a bounded time to answer: a verdict given
// before it listens would have the first ping fail and show a starting,
// healthy daemon as Offline until the next one.
void start_and_await(const fs::path& socket, const fs::path& program, const fs::path& config_dir,
                     std::string_view ours, const Waits& waits) {
  auto spawned = spawn_daemon(program, config_dir, ours);
  if (!spawned || await_spawned_daemon(socket, *spawned, waits.spawned_answer)) return;
  if (!spawned->ended())
    log::warn(daemon_target, "spawned daemon is not answering yet — leaving it to the connection supervisor",
              {log::field("waited_ms", static_cast<long>(waits.spawned_answer.count()))});
}

}  // namespace

DaemonHealth ensure_running(const fs::path& config_dir, const fs::path& socket, const fs::path& program,
                            const Waits& waits) {
  const std::string ours(desktop_version);
  auto sup = unit_is_active(config_dir);
  if (sup) {
    log::info(daemon_target, "zarnd is owned by an external supervisor (zarn daemon install)",
              {log::raw_field("sup", debug_form(*sup))});
    restage_moved_service(sup->program, program, config_dir);
  } else if (auto exec = installed_unit_exec(config_dir)) {
    restage_moved_service(exec, program, config_dir);
  }

  Findings found;
  found.supervised = sup.has_value();
  found.running = probe_ping(socket);
  if (!found.running) found.foreign_owner = socket_peer(socket) == SocketPeer::Foreign;
  for (;;) {
    auto decision = decide(found, ours);
    switch (decision.step) {
      case Step::AwaitSupervisor:
        log::info(daemon_target,
                  "external supervisor owns this config dir but the socket is not up yet — waiting for it to bind "
                  "(not spawning a competing daemon)");
        found.running = await_supervised_daemon(socket, waits.supervisor_bind);
        found.awaited = true;
        continue;
      case Step::AskProgram:
        found.candidate = program_version(program, waits.version);
        found.asked = true;
        continue;
      case Step::Spawn: start_and_await(socket, program, config_dir, ours, waits); break;
      case Step::LeaveToSupervisor:
        log::warn(daemon_target,
                  "supervised daemon still not listening after waiting — leaving it to the supervisor (not spawning)");
        break;
      case Step::Reuse:
        log::info(daemon_target, "daemon already running (version matches)", {log::field("version", *found.running)});
        break;
      case Step::SupervisedCameUp:
        log::info(daemon_target, "supervised daemon came up (version matches)",
                  {log::field("version", *found.running)});
        break;
      case Step::SupervisedForeign:
        log::warn(daemon_target,
                  "supervised daemon came up at a different version — connecting as-is; run `zarn daemon uninstall` "
                  "and relaunch zarn",
                  {log::field("running", *found.running), log::field("ours", ours)});
        break;
      case Step::ConnectForeign:
        log::warn(daemon_target,
                  "a different-version daemon is running under an external supervisor — connecting as-is; run `zarn "
                  "daemon uninstall` and relaunch zarn",
                  {log::field("running", *found.running), log::field("ours", ours)});
        break;
      case Step::Replace:
        log::warn(daemon_target, "daemon version drift — stopping the stale daemon and spawning our bundled one",
                  {log::field("running", *found.running), log::field("ours", ours)});
        request_shutdown(socket);
        wait_until_gone(socket, waits.stale_gone);
        start_and_await(socket, program, config_dir, ours, waits);
        break;
      case Step::LeaveForeignOwner:
        log::warn(daemon_target,
                  "the daemon socket is held by another user's process — not starting a daemon that could not take "
                  "it; the connection supervisor starts one once that socket is gone",
                  {log::field("socket", socket.string())});
        break;
      case Step::LeaveDrift: {
        std::vector<log::Field> fields{log::field("running", *found.running), log::field("ours", ours)};
        if (found.candidate) fields.push_back(log::field("candidate", *found.candidate));
        log::warn(daemon_target,
                  "daemon version drift, but no matching zarnd to replace it with — leaving the running daemon (the "
                  "tray shows the red drift face)",
                  std::move(fields));
        break;
      }
    }
    return *decision.verdict;
  }
}

}  // namespace daemon

}  // namespace zarn::desktop
