#include <zarn/desktop/daemon.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <zarn/desktop/conn.hpp>
#include <zarn/desktop/log.hpp>
#include <zarn/desktop/service.hpp>
#include <zarn/desktop/state.hpp>
#include <zarn/testing/env_var.hpp>
#include <zarn/testing/foreign_owner.hpp>
#include <zarn/testing/files.hpp>
#include <zarn/testing/inheritable_fd.hpp>
#include <zarn/testing/standin.hpp>
#include <zarn/testing/temp_dir.hpp>
#include <zarn/testing/wait.hpp>

#include "fake_app.hpp"

// POSIX leaves it to the program to declare this. It is read when the environment of a restarted
// daemon is put together.
extern char** environ;


namespace zarn::desktop {
namespace {
using zarn::testing::read;
using zarn::testing::write;

TEST(DaemonHealth, WritesTaggedCamelCase) {
  EXPECT_EQ(json::serialize(DaemonHealth::healthy()), R"({"kind":"healthy"})");
  EXPECT_EQ(json::serialize(DaemonHealth::foreign_daemon("0.3.9")), R"({"kind":"foreignDaemon","runningVersion":"0.3.9"})");
  EXPECT_EQ(json::serialize(DaemonHealth::stop_blocked()), R"({"kind":"stopBlocked"})");
  // The version holds a quotation mark, so this checks that it is escaped: a"b is written with a
  // backslash before the quote.
  EXPECT_EQ(json::serialize(DaemonHealth::foreign_daemon("a\"b")), R"({"kind":"foreignDaemon","runningVersion":"a\"b"})");
}

TEST(DaemonHealth, DefaultIsHealthy) { EXPECT_EQ(DaemonHealth{}, DaemonHealth::healthy()); }

TEST(DaemonHealth, DescribedWithTagAndVariantsInOrder) {
  json::Registry reg;
  json::type_definition<DaemonHealth>(reg);
  const auto* t = reg.find("zarn_desktop::daemon::DaemonHealth");
  // Asserted because the pointer is used in all the checks that follow.
  ASSERT_NE(t, nullptr);
  // There is no variant for a socket owned by another user: that health is written as
  // foreignDaemon with an empty version.
  ASSERT_EQ(t->definition.variants.size(), 3u);
  EXPECT_EQ(t->definition.variants[0].name, "Healthy");
  EXPECT_EQ(t->definition.variants[1].name, "ForeignDaemon");
  // Declared snake_case; the variant's own rule writes it in camelCase.
  EXPECT_EQ(t->definition.variants[1].members.at(0).name, "running_version");
  ASSERT_EQ(t->definition.variants[1].markers.size(), 1u);
  EXPECT_EQ(t->definition.variants[1].markers[0].value, "camelCase");
  EXPECT_EQ(t->definition.variants[2].name, "StopBlocked");
  // Looks for a marker with both this key and this value, so the order of the markers doesn't
  // matter.
  auto has = [&](std::string_view k, std::string_view v) {
    for (const auto& m : t->markers)
      if (m.key == k && m.value == v) return true;
    return false;
  };
  EXPECT_TRUE(has(json::marker::tag, "kind"));
  EXPECT_TRUE(has(json::marker::rename_all_serialize, "camelCase"));
}

// The debug form keeps the declared names, ForeignDaemon and running_version, where the JSON form
// writes camelCase.
TEST(DaemonHealth, DebugForm) {
  EXPECT_EQ(debug_form(DaemonHealth::healthy()), "Healthy");
  EXPECT_EQ(debug_form(DaemonHealth::foreign_daemon("0.3.9")), "ForeignDaemon { running_version: \"0.3.9\" }");
  EXPECT_EQ(debug_form(DaemonHealth::stop_blocked()), "StopBlocked");
}

}  // namespace
}  // namespace zarn::desktop

namespace zarn::desktop::daemon {
namespace {

using namespace std::chrono_literals;
using zarn::testing::StandInDaemon;
using zarn::testing::TempDir;
using zarn::testing::wait_until;


using zarn::testing::EnvVar;

// One listening socket that answers a single connection with canned bytes,
// then keeps it open for `hold` before closing. Records what it was sent.
class CannedServer {
 public:
  // The socket is bound and listening before the constructor returns, so a client may connect at
  // once, even if the thread hasn't run yet.
  CannedServer(fs::path socket, std::string answer, std::chrono::milliseconds hold = 0ms)
      : m_socket(std::move(socket)), m_answer(std::move(answer)), m_hold(hold) {
    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", m_socket.c_str());
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 4) != 0)
      throw std::runtime_error("cannot listen");
    // Started last, when the descriptor and the other members that serve() uses are ready.
    m_thread = std::thread([this] { serve(); });
  }
  ~CannedServer() {
    // Joined before the descriptor is closed, because serve() polls and accepts on it. The join
    // takes up to five seconds if no client ever connects.
    m_thread.join();
    ::close(m_listen);
  }
  CannedServer(const CannedServer&) = delete;
  CannedServer& operator=(const CannedServer&) = delete;

  // What the client sent, once the connection has ended.
  std::string request() {
    // serve() writes the text on its own thread, hence the lock and the copy. The result is empty
    // until the request has been stored, so a caller that doesn't wait for the answer must poll.
    std::lock_guard lock(m_mutex);
    return m_request;
  }

 private:
  void serve() {
    pollfd p{m_listen, POLLIN, 0};
    // The limit lets the destructor's join finish when the client under test never connects.
    if (::poll(&p, 1, 5000) != 1) return;
    int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string got;
    char buf[4096];
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // Reads until the blank line that ends the request head. The waits are slices of 100 ms, so
    // the five-second deadline is looked at again even when the client sends nothing.
    while (got.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd r{fd, POLLIN, 0};
      if (::poll(&r, 1, 100) != 1) continue;
      auto n = ::recv(fd, buf, sizeof buf, 0);
      // On a close or an error, what has arrived so far is kept and stored.
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard lock(m_mutex);
      // Stored before a byte is answered or the connection is closed, so a client that has seen
      // either one finds request() filled.
      m_request = got;
    }
    std::string_view rest = m_answer;
    while (!rest.empty()) {
      // One send may take only part of a long answer, so the loop goes on with the rest.
      // MSG_NOSIGNAL turns a client that has already gone into an error here instead of a SIGPIPE
      // that would end the test program.
      auto n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Waits with poll rather than sleep, so a client that gives up and closes ends the hold early.
    if (m_hold > 0ms) {
      pollfd r{fd, POLLIN, 0};
      (void)::poll(&r, 1, static_cast<int>(m_hold.count()));
    }
    ::close(fd);
  }

  fs::path m_socket;
  std::string m_answer;
  std::chrono::milliseconds m_hold;
  int m_listen = -1;
  std::mutex m_mutex;
  std::string m_request;
  std::thread m_thread;
};

struct PingCase {
  std::string_view name;
  std::string answer;
  // No value means the probe must not accept the answer as coming from a daemon.
  std::optional<std::string> want;
  std::chrono::milliseconds hold = 0ms;
  friend void PrintTo(const PingCase& c, std::ostream* os) { *os << c.name; }
};

// The head has no content-length, so the body ends only when the connection closes. A test can
// therefore hold back the end of a complete answer by keeping the connection open.
std::string ok(std::string_view body) { return "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\n\r\n" + std::string(body); }

class PingProbe : public ::testing::TestWithParam<PingCase> {
 protected:
  TempDir dir;
};

TEST_P(PingProbe, ReadsTheCannedAnswer) {
  const auto& c = GetParam();
  auto socket = dir.path / "zarn.sock";
  CannedServer server(socket, c.answer, c.hold);
  EXPECT_EQ(probe_ping(socket), c.want);
  // Checked for refused answers too: what comes back must not change what was sent.
  EXPECT_EQ(server.request(), "GET /v1/ping HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
}

// The body {"version":"v1"} is 16 bytes, so a length of 3 cuts it, 17 waits for a byte that never
// comes, and 16 with an x behind it leaves one too many. Chunk sizes are hexadecimal: 8 and c
// split the 20-byte body into 8 and 12, and 14 is all 20, but without the closing zero chunk.
// SilentPastOneSecond sends everything at once and delays only the close. With 65000 x's the head
// and body come to 65080 bytes, below 65536; with 70000 they exceed it.
INSTANTIATE_TEST_SUITE_P(
    Cases, PingProbe,
    ::testing::Values(
        PingCase{"Good", ok(R"({"version":"0.3.11","update":null})"), "0.3.11"},
        PingCase{"WrongVersionIsStillAnAnswer", ok(R"({"update":{"x":1},"version":"0.3.9"})"), "0.3.9"},
        PingCase{"TrailingWhiteSpace", ok("{\"version\":\"0.3.11\"}\r\n  "), "0.3.11"},
        // Read by the client's answer reader: the body is what its framing says.
        PingCase{"LengthHeaderFramesTheBody", "HTTP/1.1 200 OK\r\ncontent-length: 16\r\n\r\n{\"version\":\"v1\"}", "v1"},
        PingCase{"BodyCutByItsLength", "HTTP/1.1 200 OK\r\ncontent-length: 3\r\n\r\n{\"version\":\"v1\"}", std::nullopt},
        PingCase{"BytesAfterTheAnswer", "HTTP/1.1 200 OK\r\ncontent-length: 16\r\n\r\n{\"version\":\"v1\"}x", std::nullopt},
        PingCase{"LengthLongerThanTheBody", "HTTP/1.1 200 OK\r\ncontent-length: 17\r\n\r\n{\"version\":\"v1\"}", std::nullopt},
        PingCase{"LineFeedsAlone", "HTTP/1.1 200 OK\ncontent-type: application/json\n\n{\"version\":\"0.3.11\"}", "0.3.11"},
        PingCase{"InterimAnswerFirst", "HTTP/1.1 100 Continue\r\n\r\n" + ok(R"({"version":"0.3.11"})"), std::nullopt},
        PingCase{"MalformedHeader", "HTTP/1.1 200 OK\r\nno colon\r\n\r\n{\"version\":\"0.3.11\"}", std::nullopt},
        PingCase{"Http10", "HTTP/1.0 200 OK\r\n\r\n{\"version\":\"0.3.11\"}", std::nullopt},
        PingCase{"Status503", "HTTP/1.1 503 Service Unavailable\r\n\r\n{\"version\":\"0.3.11\"}", std::nullopt},
        PingCase{"NoBlankLine", "HTTP/1.1 200 OK\r\n{\"version\":\"0.3.11\"}", std::nullopt},
        PingCase{"EmptyVersion", ok(R"({"version":""})"), std::nullopt},
        PingCase{"TextAfterTheBody", ok(R"({"version":"0.3.11"} trailing)"), std::nullopt},
        PingCase{"SecondVersion", ok(R"({"version":"0.3.11","version":"0.3.11"})"), std::nullopt},
        PingCase{"VersionNotText", ok(R"({"version":311})"), std::nullopt},
        PingCase{"NoVersion", ok(R"({"update":null})"), std::nullopt},
        PingCase{"ChunkedDecoded",
                 "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n8\r\n{\"versio\r\nc\r\nn\":\"0.3.11\"}\r\n0\r\n\r\n",
                 "0.3.11"},
        PingCase{"ChunkedCutShort",
                 "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n14\r\n{\"version\":\"0.3.11\"}\r\n",
                 std::nullopt},
        PingCase{"Garbage", "\x01\x02garbage without any structure", std::nullopt},
        PingCase{"ClosedAtOnce", "", std::nullopt},
        PingCase{"ClosedInTheStatusLine", "HTTP/1.1 20", std::nullopt},
        PingCase{"ClosedInTheBody", ok(R"({"version":"0.3.)"), std::nullopt},
        PingCase{"SilentPastOneSecond", ok(R"({"version":"0.3.11"})"), std::nullopt, 1500ms},
        PingCase{"JustUnder64KiB", ok(R"({"version":"0.3.11","pad":")" + std::string(65000, 'x') + "\"}"), "0.3.11"},
        PingCase{"Over64KiB", ok(R"({"version":"0.3.11","pad":")" + std::string(70000, 'x') + "\"}"), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PingProbeSocket, NoSocketOrNotASocket) {
  TempDir dir;
  EXPECT_EQ(probe_ping(dir.path / "zarn.sock"), std::nullopt);
  write(dir.path / "file.sock", "not a socket");
  EXPECT_EQ(probe_ping(dir.path / "file.sock"), std::nullopt);
  // A name of 200 characters doesn't fit in a Unix socket address, so the probe must give no
  // answer rather than try a shortened path.
  EXPECT_EQ(probe_ping(dir.path / std::string(200, 'x')), std::nullopt);
}

TEST(Shutdown, RequestBytes) {
  TempDir dir;
  auto socket = dir.path / "zarn.sock";
  std::string got;
  {
    // The inner scope ends the server before the later checks, so the request is copied out first.
    CannedServer server(socket, "");
    request_shutdown(socket);
    // The request is sent without waiting for this server's thread, so its record is polled for.
    ASSERT_TRUE(wait_until([&] { return !server.request().empty(); }));
    got = server.request();
  }
  EXPECT_EQ(got, "POST /v1/shutdown HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  // The four lines take 28, 17, 19 and 19 bytes with their line ends, and the closing blank line
  // adds 2.
  EXPECT_EQ(got.size(), 85u);
  // Nothing listening: returns at once.
  fs::remove(socket);
  // Closing a Unix listener leaves its file behind, so the file is removed first and this call
  // meets a path that doesn't exist.
  request_shutdown(socket);
}

// No value means the stop gives no verdict on the health. A daemon that was stopped under a known
// supervisor already counts as blocked, even though it was not seen coming back.
TEST(StopHealth, Table) {
  struct Case {
    StopOutcome outcome;
    bool supervised;
    std::optional<DaemonHealth> want;
  } cases[] = {
      {StopOutcome::NotRunning, false, DaemonHealth::healthy()},
      {StopOutcome::NotRunning, true, std::nullopt},
      {StopOutcome::Stopped, false, DaemonHealth::healthy()},
      {StopOutcome::Stopped, true, DaemonHealth::stop_blocked()},
      {StopOutcome::StillRunning, false, std::nullopt},
      {StopOutcome::StillRunning, true, std::nullopt},
      {StopOutcome::Supervised, false, DaemonHealth::stop_blocked()},
      {StopOutcome::Supervised, true, DaemonHealth::stop_blocked()},
  };
  // The outcome and the flag are printed on failure, because the rows have no names.
  for (const auto& c : cases)
    EXPECT_EQ(health_after_stop(c.outcome, c.supervised), c.want) << name(c.outcome) << " " << c.supervised;
}

// Tests that use short_waits() replace each of these except version, so they wouldn't notice a
// changed default. This one does.
TEST(SupervisionWaits, DefaultsAreTheDesktops) {
  Waits waits;
  EXPECT_EQ(waits.stale_gone, 4500ms);
  EXPECT_EQ(waits.supervisor_bind, 5s);
  EXPECT_EQ(waits.stop_gone, 5s);
  EXPECT_EQ(waits.stop_back, 3s);
  EXPECT_EQ(waits.version, version_limit);
}

struct DecideCase {
  std::string_view name;
  Findings found;
  Step want;
  std::optional<DaemonHealth> verdict;
  friend void PrintTo(const DecideCase& c, std::ostream* os) { *os << c.name; }
};

// These helpers fill Findings by position: supervised, the running version, whether the supervisor
// was waited for, whether the program was asked, and its version. Swapping two flags in that
// struct would still compile and change what the table tests.
Findings found(bool supervised, std::optional<std::string> running) { return {supervised, std::move(running)}; }
// Supervised is fixed to true, because only a supervisor is waited for.
Findings awaited(std::optional<std::string> last) { return {true, std::move(last), true}; }
Findings asked(bool supervised, std::string running, std::optional<std::string> candidate) {
  return {supervised, std::move(running), false, true, std::move(candidate)};
}

// There is no running version here, because the probe accepts no answer from a socket of another
// user. The flag is set by name and the other members keep their defaults.
Findings foreign_owner(bool supervised) {
  Findings f{supervised, std::nullopt};
  f.foreign_owner = true;
  return f;
}

class Decide : public ::testing::TestWithParam<DecideCase> {};

TEST_P(Decide, NextStepAndVerdict) {
  const auto& c = GetParam();
  auto got = decide(c.found, "0.3.11");
  // The names are compared rather than the values, so a failure shows which step was chosen.
  EXPECT_EQ(name(got.step), name(c.want));
  EXPECT_EQ(got.verdict, c.verdict);
}

const auto healthy = DaemonHealth::healthy();

// A step without a verdict is one that needs more findings before decide can settle. With "0.3.9"
// running and "0.3.11" ours, the first answer is AskProgram. Asked again with the program's
// version, it gives Replace for "0.3.11" and LeaveDrift for "zarnd 0.3.11", because only equal
// texts match. Under a supervisor the same second question gives ConnectForeign whatever the
// program said.
INSTANTIATE_TEST_SUITE_P(
    Table, Decide,
    ::testing::Values(
        DecideCase{"NothingAnswersUnsupervised", found(false, std::nullopt), Step::Spawn, healthy},
        DecideCase{"NothingAnswersSupervised", found(true, std::nullopt), Step::AwaitSupervisor, std::nullopt},
        // Another user's process holds the socket: nothing of ours or a supervisor's could take it.
        DecideCase{"ForeignOwner", foreign_owner(false), Step::LeaveForeignOwner, DaemonHealth::foreign_owner()},
        DecideCase{"ForeignOwnerSupervised", foreign_owner(true), Step::LeaveForeignOwner,
                   DaemonHealth::foreign_owner()},
        DecideCase{"SupervisorNeverBound", awaited(std::nullopt), Step::LeaveToSupervisor, healthy},
        DecideCase{"SupervisorCameUpAtOurs", awaited("0.3.11"), Step::SupervisedCameUp, healthy},
        DecideCase{"SupervisorCameUpAtAnother", awaited("0.3.9"), Step::SupervisedForeign,
                   DaemonHealth::foreign_daemon("0.3.9")},
        DecideCase{"OursAnswers", found(false, "0.3.11"), Step::Reuse, healthy},
        // No waiting when the supervisor's daemon already answers.
        DecideCase{"OursAnswersSupervised", found(true, "0.3.11"), Step::Reuse, healthy},
        DecideCase{"AnotherAnswers", found(false, "0.3.9"), Step::AskProgram, std::nullopt},
        // The program is asked under a supervisor too, though its answer does not count there.
        DecideCase{"AnotherAnswersSupervised", found(true, "0.3.9"), Step::AskProgram, std::nullopt},
        // Versions match byte for byte only.
        DecideCase{"PrefixedVersionIsAnother", found(false, "v0.3.11"), Step::AskProgram, std::nullopt},
        DecideCase{"ProgramIsOurs", asked(false, "0.3.9", "0.3.11"), Step::Replace, healthy},
        DecideCase{"ProgramIsOursButSupervised", asked(true, "0.3.9", "0.3.11"), Step::ConnectForeign,
                   DaemonHealth::foreign_daemon("0.3.9")},
        DecideCase{"NoProgramVersionSupervised", asked(true, "0.3.9", std::nullopt), Step::ConnectForeign,
                   DaemonHealth::foreign_daemon("0.3.9")},
        DecideCase{"ProgramIsAnother", asked(false, "0.3.9", "zarnd 0.3.11"), Step::LeaveDrift, healthy},
        DecideCase{"ProgramIsTheRunningOne", asked(false, "0.3.9", "0.3.9"), Step::LeaveDrift, healthy},
        DecideCase{"NoProgramVersion", asked(false, "0.3.9", std::nullopt), Step::LeaveDrift, healthy}),
    [](const auto& info) { return std::string(info.param.name); });

// A supervisor stand-in: restarts the stand-in daemon each time it exits,
// after a restart delay, until it is dropped.
class RespawningDaemon {
 public:
  RespawningDaemon(fs::path dir, std::chrono::milliseconds restart_delay) : m_dir(std::move(dir)), m_delay(restart_delay) {
    // The first daemon is started on the calling thread, so it normally accepts connections by the
    // time the constructor returns. Only restarts are left to the watcher.
    m_pid = start();
    m_thread = std::thread([this] { watch(); });
  }
  ~RespawningDaemon() {
    // Set before the signal, so that the watcher finds it when waitpid returns and doesn't start
    // another daemon.
    m_done = true;
    // A process id of 0 means the start failed. Passing it to kill would signal the whole process
    // group, the test program included.
    if (m_pid.load() > 0) ::kill(m_pid.load(), SIGTERM);
    m_thread.join();
  }
  RespawningDaemon(const RespawningDaemon&) = delete;
  RespawningDaemon& operator=(const RespawningDaemon&) = delete;
  int restarts() const { return m_restarts; }

 private:
  pid_t start() {
    // The environment array only points into this string, so it must live until posix_spawn has
    // returned.
    std::string config = "ZARN_CONFIG_DIR=" + m_dir.string();
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    // Added at the end, where an earlier entry of the same name would normally be found first. The
    // fixture that uses this class unsets the variable, so there is no earlier one.
    env.push_back(config.data());
    env.push_back(nullptr);
    std::string program = zarn::testing::standin_zarnd().string();
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    std::string out = (m_dir / "zarnd.out").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order matters: descriptor 1 is opened on the file first, and the next action copies it
    // to 2, so both streams reach the file and none stays on the runner's output.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return 0;
    (void)wait_until([&] { return zarn::testing::accepts(m_dir / "zarn.sock"); });
    // Returned after the wait, so a restart is counted only after the new daemon has had time to
    // listen.
    return pid;
  }
  // Waits for the daemon to end, pauses, and starts the next. The end flag is read again after
  // each step that can block, because the destructor may set it at any of them.
  void watch() {
    for (;;) {
      if (m_pid.load() <= 0) return;
      ::waitpid(m_pid.load(), nullptr, 0);
      if (m_done) return;
      // The supervisor's restart delay (systemd's RestartSec).
      std::this_thread::sleep_for(m_delay);
      if (m_done) return;
      m_pid = start();
      ++m_restarts;
      // The destructor may have signalled the old process while this one was starting. Without
      // this signal the next waitpid would wait for a daemon that nobody ends, and the join with
      // it.
      if (m_done) ::kill(m_pid.load(), SIGTERM);
    }
  }

  fs::path m_dir;
  std::chrono::milliseconds m_delay;
  // Read by the destructor and replaced by the watcher, so it is atomic.
  std::atomic<pid_t> m_pid{0};
  std::atomic<bool> m_done{false};
  std::atomic<int> m_restarts{0};
  std::thread m_thread;
};

// Supervision against the stand-in daemon, with a private HOME, the
// systemctl stand-in first on PATH and the log in a file.
class Supervision : public ::testing::Test {
 protected:
  // The directories are declared before the paths and variables made from them, and are destroyed
  // after them.
  TempDir home, config, logs;
  fs::path socket = config.path / "zarn.sock";
  fs::path systemctl_state = logs.path / "systemctl.state";
  EnvVar home_var{"HOME", home.path.string()};
  EnvVar path_var{"PATH", std::string(ZARN_STANDIN_TEST_BIN) + ":" + std::getenv("PATH")};
  EnvVar systemctl_var{"ZARN_STANDIN_SYSTEMCTL", systemctl_state.string()};
  EnvVar version_var{"ZARN_STANDIN_VERSION", std::nullopt};
  EnvVar config_var{"ZARN_CONFIG_DIR", std::nullopt};

  // The stand-in daemon, run the way ensure_running runs the shipped one, but
  // with its output in a file: a daemon left behind by a failed test must not
  // hold the test runner's pipe open.
  std::string standin = zarn::testing::standin_zarnd().string();
  // Without arguments the script runs the daemon with its output in a file. With arguments it
  // leaves standard output alone, because that is where the version is read from. The exec keeps
  // the process id, so the logged id is the daemon's and not a shell's.
  fs::path zarnd = program(logs.path, "if [ $# -eq 0 ]; then exec " + standin + " >>\"$ZARN_CONFIG_DIR/zarnd.out\" 2>&1; "
                                      "fi; exec " + standin + " \"$@\"");

  // Asserted because many tests read their result from this log.
  void SetUp() override { ASSERT_TRUE(log::start({logs.path / "app.log", logs.path / "desktop.log", false})); }
  void TearDown() override {
    log::stop();
    // Daemons that ensure_running started outlive it; end them here.
    std::error_code ec;
    fs::remove(config.path / "zarnd.script", ec);
    // Asked first, so that a test which left nothing running sends no request.
    if (probe_ping(socket)) request_shutdown(socket);
    // Also catches a test that leaves a daemon holding the socket in a directory about to be
    // removed.
    EXPECT_TRUE(wait_for_socket(socket, SocketState::Gone, 5s));
  }

  std::string log_text() const { return read(logs.path / "desktop.log"); }
  // Searches everything logged since the test began, so a check in a loop can also be met by a
  // record from an earlier pass.
  bool logged(std::string_view text) const { return log_text().find(text) != std::string::npos; }
  // Makes this directory supervised by writing both halves, the unit file and the active state.
  // The directory has a trailing slash and still counts as the same one here, unlike in the
  // autostart ownership check, which compares the texts exactly.
  void supervise() {
    write(home.path / ".config" / "systemd" / "user" / "zarn.service",
          "[Service]\nEnvironment=ZARN_CONFIG_DIR=" + config.path.string() + "/\nExecStart=/opt/zarn/zarnd\n");
    write(systemctl_state, "zarn.service active\n");
  }
  bool answers(std::string_view version) const {
    return wait_until([&] { return probe_ping(socket) == version; });
  }
  // Waits cut short, for the tests that need to see one run out.
  static Waits short_waits() {
    // The time allowed for the version question is not shortened, so a program that is asked still
    // has its normal limit.
    Waits waits;
    waits.stale_gone = 300ms;
    waits.supervisor_bind = 300ms;
    waits.stop_gone = 300ms;
    waits.stop_back = 300ms;
    waits.spawned_answer = 300ms;
    return waits;
  }
  // The file name is fixed, so a second call for the same directory replaces the first script.
  // Programs that must exist together need separate directories, as the fixture's own script lives
  // under logs.
  static fs::path program(const fs::path& dir, std::string_view body) {
    auto p = dir / "zarnd-script";
    write(p, "#!/bin/sh\n" + std::string(body) + "\n");
    ::chmod(p.c_str(), 0755);
    return p;
  }
};

TEST_F(Supervision, NoneRunningSpawnsOneThatAnswers) {
  EXPECT_EQ(ensure_running(config.path, socket, zarnd), DaemonHealth::healthy());
  EXPECT_TRUE(answers("0.3.11"));
  EXPECT_TRUE(logged("[zarn_desktop::daemon][INFO] spawned daemon pid="));
  EXPECT_TRUE(logged(" zarnd=\"" + zarnd.string() + "\" version=\"0.3.11\""));
}

// The verdict waits for the daemon it started: the connection supervisor's
// first ping finds it answering, so the page never sees a starting daemon
// as Offline.
TEST_F(Supervision, SpawnedDaemonThatListensLateAnswersBeforeTheVerdict) {
  // Sleeps for 0.4 seconds and then becomes the fixture's daemon. It lives under home so that it
  // doesn't overwrite the script it calls.
  auto late = program(home.path, "sleep 0.4; exec " + zarnd.string());
  EXPECT_EQ(ensure_running(config.path, socket, late), DaemonHealth::healthy());
  // A single probe without waiting: by the time the health is returned, the daemon must already
  // answer.
  EXPECT_EQ(probe_ping(socket), "0.3.11");
  EXPECT_FALSE(logged("not answering yet"));

  testing::FakeApp app;
  Runtime runtime{2, 1};
  WatchSender<ipc::ConnStatus> cell{ipc::ConnStatus::connecting()};
  contract::CancellationToken root;
  conn::spawn_supervisor(app, runtime, socket, cell, root);
  // Waits for at least two events. The exact comparison below then fails if an Offline came
  // between them.
  EXPECT_TRUE(wait_until([&] { return app.emitted("conn-event").size() >= 2; }));
  std::vector<std::string> states;
  for (const auto& e : app.emitted("conn-event")) states.push_back(e.second);
  EXPECT_EQ(states,
            (std::vector<std::string>{R"({"state":"Connecting"})", R"({"state":"Online","version":"0.3.11"})"}));
  // The supervisor task uses the app and the cell, so it is cancelled and the runtime stopped
  // before they go out of scope.
  root.cancel();
  runtime.stop();
}

// One that never listens is waited for within its bound, then left to the
// connection supervisor as before; one that ends ends the wait at once.
TEST_F(Supervision, SpawnedDaemonThatNeverAnswersEndsTheWait) {
  // The bounds differ on purpose: 300 ms is short enough to be waited out in full, and 5 s is long
  // enough to show that an early exit doesn't use it up.
  struct Case {
    std::string_view name, body;
    bool still_running;
    std::chrono::milliseconds bound;
  } cases[] = {
      {"silent", "exec sleep 30", true, 300ms},
      {"ends", "exit 3", false, 5s},
  };
  for (const auto& c : cases) {
    auto dir = home.path / std::string(c.name);
    fs::create_directories(dir);
    auto waits = short_waits();
    waits.spawned_answer = c.bound;
    auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(ensure_running(config.path, socket, program(dir, c.body), waits), DaemonHealth::healthy()) << c.name;
    auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(probe_ping(socket), std::nullopt) << c.name;
    if (c.still_running) {
      EXPECT_GE(took, waits.spawned_answer);
      EXPECT_TRUE(logged("[WARN] spawned daemon is not answering yet — leaving it to the connection supervisor "
                         "waited_ms=300\n"))
          << log_text();
      auto text = log_text();
      // The last match is the process of this pass. It has to be killed by id, because it never
      // opens the socket and teardown can't reach it there.
      auto at = text.rfind("spawned daemon pid=");
      ASSERT_NE(at, std::string::npos);
      ::kill(std::stoi(text.substr(at + std::strlen("spawned daemon pid="))), SIGKILL);
    } else {
      // Its end is seen long before the bound.
      EXPECT_LT(took, waits.spawned_answer) << c.name;
      EXPECT_TRUE(logged("exit_code=3")) << log_text();
    }
  }
}

// The daemon outlives the desktop with the desktop's standard streams and
// nothing else of it: no socket, listener or file of the desktop's.
TEST_F(Supervision, SpawnedDaemonInheritsOnlyTheStandardStreams) {
  // Holds a descriptor open that a child would inherit unless the spawn closes it. Without it the
  // test could pass with nothing to leak.
  zarn::testing::InheritableFd held;
  auto list = home.path / "fds";
  zarn::testing::EnvVar out("ZARN_FD_LIST_OUT", list.string());
  // Runs a program that lists its open descriptors in place of a daemon.
  auto spawned = spawn_daemon(ZARN_FD_LIST, config.path, "0.3.11");
  ASSERT_TRUE(spawned);
  ASSERT_TRUE(wait_until([&] { return spawned->ended(); }));
  EXPECT_EQ(read(list), zarn::testing::only_standard_streams);
  // The exit may be logged a moment after ended() turns true, so the record is waited for.
  EXPECT_TRUE(wait_until([&] { return logged("[INFO] daemon exited pid="); })) << log_text();
}

TEST_F(Supervision, SpawnFailureIsLoggedAndHealthy) {
  // A failed start is not a health of its own: the result stays healthy and only the log tells of
  // it.
  EXPECT_EQ(ensure_running(config.path, socket, home.path / "no-zarnd"), DaemonHealth::healthy());
  EXPECT_TRUE(logged("[WARN] could not spawn daemon: No such file or directory zarnd=\"" +
                     (home.path / "no-zarnd").string() + "\""));
}

TEST_F(Supervision, SameVersionIsReused) {
  StandInDaemon daemon(config.path);
  daemon.start("0.3.11");
  EXPECT_EQ(ensure_running(config.path, socket, zarnd), DaemonHealth::healthy());
  EXPECT_TRUE(logged("daemon already running (version matches) version=\"0.3.11\""));
  EXPECT_FALSE(logged("spawned daemon"));
}

TEST_F(Supervision, OtherVersionUnsupervisedIsStoppedAndReplaced) {
  StandInDaemon daemon(config.path);
  daemon.start("0.3.9");
  EXPECT_EQ(ensure_running(config.path, socket, zarnd), DaemonHealth::healthy());
  EXPECT_TRUE(logged("daemon version drift — stopping the stale daemon and spawning our bundled one running=\"0.3.9\" "
                     "ours=\"0.3.11\""));
  // Counted at the old daemon, which must be asked exactly once. The script given as the
  // replacement prints 0.3.11 when asked, and that match is what allows the stop.
  EXPECT_EQ(daemon.count("POST /v1/shutdown"), 1u);
  EXPECT_TRUE(answers("0.3.11"));
}

TEST_F(Supervision, OtherVersionWithoutAMatchingProgramIsLeftRunning) {
  StandInDaemon daemon(config.path);
  daemon.start("0.3.9");
  // One daemon serves all the rows, because no row may stop it. The programs print a version with
  // a prefix, print the right version but fail, print only white space, and print nothing until
  // the limit. Only the first leaves a candidate to be logged.
  struct Case {
    std::string_view body, candidate_field;
    std::chrono::milliseconds limit = version_limit;
  } cases[] = {
      {"echo 'zarnd 0.3.11'", " candidate=\"zarnd 0.3.11\""},
      {"echo 0.3.11; exit 1", ""},
      {"printf '  \\n'", ""},
      // A program that never answers is given up on, within its limit.
      {"exec sleep 30", "", 1s},
  };
  for (const auto& c : cases) {
    Waits waits;
    waits.version = c.limit;
    auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(ensure_running(config.path, socket, program(home.path, c.body), waits), DaemonHealth::healthy()) << c.body;
    // The two extra seconds are slack for a slow machine. The program would sleep for 30, so a
    // missing limit still shows.
    EXPECT_LT(std::chrono::steady_clock::now() - began, c.limit + 2s) << c.body;
    EXPECT_TRUE(logged("daemon version drift, but no matching zarnd to replace it with — leaving the running daemon (the "
                       "tray shows the red drift face) running=\"0.3.9\" ours=\"0.3.11\"" +
                       std::string(c.candidate_field) + "\n"))
        << c.body << "\n"
        << log_text();
  }
  EXPECT_TRUE(logged("daemon program did not print its version in time — no candidate"));
  EXPECT_EQ(daemon.count("POST /v1/shutdown"), 0u);
  EXPECT_EQ(probe_ping(socket), "0.3.9");
}

TEST_F(Supervision, OtherVersionUnderASupervisorIsForeign) {
  supervise();
  StandInDaemon daemon(config.path);
  daemon.start("0.3.9");
  auto health = ensure_running(config.path, socket, zarnd);
  EXPECT_EQ(health, DaemonHealth::foreign_daemon("0.3.9"));
  EXPECT_EQ(json::serialize(health), R"({"kind":"foreignDaemon","runningVersion":"0.3.9"})");
  EXPECT_TRUE(logged("zarnd is owned by an external supervisor (zarn daemon install) sup=Systemd { unit: \"" +
                     (home.path / ".config/systemd/user/zarn.service").string() +
                     "\", program: Some(\"/opt/zarn/zarnd\") }"));
  EXPECT_TRUE(logged("a different-version daemon is running under an external supervisor — connecting as-is; run `zarn "
                     "daemon uninstall` and relaunch zarn running=\"0.3.9\" ours=\"0.3.11\""));
  // A supervisor would bring the old daemon back, so it isn't asked to stop at all.
  EXPECT_EQ(daemon.count("POST /v1/shutdown"), 0u);
  EXPECT_FALSE(logged("spawned daemon"));
}

TEST_F(Supervision, SameVersionUnderASupervisorIsReused) {
  supervise();
  StandInDaemon daemon(config.path);
  daemon.start("0.3.11");
  EXPECT_EQ(ensure_running(config.path, socket, zarnd), DaemonHealth::healthy());
  EXPECT_TRUE(logged("daemon already running (version matches) version=\"0.3.11\""));
  // An answering daemon ends the matter before the supervisor is waited for.
  EXPECT_FALSE(logged("waiting for it to bind"));
}

TEST_F(Supervision, SupervisorThatNeverBindsIsLeftToIt) {
  supervise();
  auto waits = short_waits();
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(ensure_running(config.path, socket, zarnd, waits), DaemonHealth::healthy());
  // The shortened limit of 300 ms must pass in full before the supervisor is given up on.
  EXPECT_GE(std::chrono::steady_clock::now() - began, waits.supervisor_bind);
  EXPECT_TRUE(logged("external supervisor owns this config dir but the socket is not up yet — waiting for it to bind (not "
                     "spawning a competing daemon)"));
  EXPECT_TRUE(logged("supervised daemon still not listening after waiting — leaving it to the supervisor (not spawning)"));
  EXPECT_FALSE(logged("spawned daemon"));
  EXPECT_FALSE(zarn::testing::accepts(socket));
}

TEST_F(Supervision, StaleDaemonThatIgnoresShutdownDelaysTheReplacement) {
  StandInDaemon daemon(config.path);
  daemon.start("0.3.9");
  // Makes the old daemon stay up after it is asked to stop, so the wait for its end runs out.
  daemon.script("on POST /v1/shutdown\nstay\n");
  EXPECT_EQ(ensure_running(config.path, socket, zarnd, short_waits()), DaemonHealth::healthy());
  EXPECT_TRUE(logged("stale daemon still answering after shutdown deadline; spawning anyway"));
  auto text = log_text();
  auto at = text.find("spawned daemon pid=");
  ASSERT_NE(at, std::string::npos);
  // The id is read from the log, since ensure_running returns only the health; stoi stops at the
  // first character that isn't a digit.
  pid_t spawned = std::stoi(text.substr(at + std::strlen("spawned daemon pid=")));
  // The new one cannot take the socket from the old one and ends.
  EXPECT_TRUE(wait_until([&] { return ::kill(spawned, 0) != 0; }));
  EXPECT_EQ(probe_ping(socket), "0.3.9");
  // This daemon ignores the shutdown request that teardown sends, so it is ended here.
  daemon.stop();
}

// A socket served by another user (a child that drops to another uid) is
// not our daemon: the probe has no answer, the health says whose it is, and
// no daemon is started that could not take the socket. Once that socket is
// gone, the connection supervisor starts ours and the health is healthy again.
TEST_F(Supervision, SocketOfAnotherUserIsReportedAndRecoveredFrom) {
  // Optional so that it can be destroyed halfway through, which is how the socket becomes free.
  std::optional<zarn::testing::ForeignOwnedSocket> foreign;
  foreign.emplace(socket, ok(R"({"version":"0.3.11"})"));
  if (!foreign->available()) GTEST_SKIP() << "needs root to serve a socket as another user";
  // The canned answer is well formed and holds our own version, so only the owner of the socket
  // can be the reason for no answer.
  EXPECT_EQ(probe_ping(socket), std::nullopt);
  EXPECT_EQ(socket_peer(socket), SocketPeer::Foreign);
  auto verdict = ensure_running(config.path, socket, zarnd, short_waits());
  EXPECT_EQ(verdict, DaemonHealth::foreign_owner());
  // The page sees a foreign daemon with an empty version, which sets this apart from a daemon of
  // another version.
  EXPECT_EQ(json::serialize(verdict), R"({"kind":"foreignDaemon","runningVersion":""})");
  EXPECT_TRUE(logged("[zarn_desktop::daemon][WARN] the daemon socket is not our daemon's: refusing the daemon socket: "
                     "its peer runs as uid 65534, neither the current user nor root socket=\"" + socket.string() + "\"\n"))
      << log_text();
  EXPECT_TRUE(logged("[WARN] the daemon socket is held by another user's process — not starting a daemon that could "
                     "not take it; the connection supervisor starts one once that socket is gone socket=\""))
      << log_text();
  EXPECT_FALSE(logged("spawned daemon"));

  // The desktop as setup leaves it, its health still what it was before the
  // other user's process took the socket.
  testing::FakeApp app;
  auto state = std::make_shared<state::AppState>(nullptr);
  app.state().manage(state);
  Runtime runtime{2, 1};
  WatchSender<ipc::ConnStatus> cell{ipc::ConnStatus::connecting()};
  contract::CancellationToken root;
  conn::SupervisorTiming timing;
  timing.request_timeout = 2s;
  // Checks every 20 ms, so the supervisor notices the changes quickly and the test doesn't wait
  // for normal intervals.
  timing.health = {20ms, 20ms};
  // Counts the supervisor's attempts to start a daemon. It is atomic because the callback may run
  // on a thread of the runtime.
  std::atomic<int> ensured = 0;
  conn::spawn_supervisor(app, runtime, socket, cell, root, timing, [&](const fs::path& dir, const fs::path& sock) {
    ++ensured;
    return ensure_running(dir, sock, zarnd, short_waits());
  });
  auto health_events = [&] {
    std::vector<std::string> out;
    for (const auto& e : app.emitted("daemon-health-event")) out.push_back(e.second);
    return out;
  };
  ASSERT_TRUE(wait_until([&] { return !health_events().empty(); })) << "the health never turned";
  EXPECT_EQ(state->daemon_health(), DaemonHealth::foreign_owner());
  // The probe turns the health before the failed ping reaches the status.
  EXPECT_TRUE(wait_until([&] { return cell.borrow() == ipc::ConnStatus::offline(); }));
  // While the other user holds the socket, the supervisor must not even try to start one.
  EXPECT_EQ(ensured, 0);

  // Ends the other user's server. From here on the supervisor is expected to recover without help.
  foreign.reset();
  ASSERT_TRUE(wait_until([&] { return cell.borrow() == ipc::ConnStatus::online("0.3.11"); }, 30s))
      << "the supervisor did not start a daemon once the socket was gone\n"
      << log_text();
  // One attempt is enough, because the health returned by ensure_running already waits for the new
  // daemon.
  EXPECT_EQ(ensured, 1);
  EXPECT_EQ(state->daemon_health(), DaemonHealth::healthy());
  // Turned once each way: no repeats while the other user held the socket.
  EXPECT_EQ(health_events(), (std::vector<std::string>{R"({"kind":"foreignDaemon","runningVersion":""})",
                                                       R"({"kind":"healthy"})"}));
  EXPECT_TRUE(logged("[zarn_desktop::daemon][INFO] spawned daemon pid="));
  root.cancel();
  runtime.stop();
}

struct ExitCase {
  std::string_view name;
  std::string_view body;  // the daemon program's script
  std::string_view want;  // the record, from its message on
};

// A daemon that fails at once leaves a record of how it ended.
TEST_F(Supervision, DaemonThatEndsIsLogged) {
  const ExitCase cases[] = {
      {"error", "exit 3", "[WARN] daemon exited on an error; its own output tells why pid="},
      {"signal", "kill -9 $$", "[WARN] daemon exited on an error; its own output tells why pid="},
      {"clean", "exit 0", "[INFO] daemon exited pid="},
  };
  // Matched to the cases by index. The field is kept apart from the message because the process id
  // stands between them in the record.
  const std::string_view fields[] = {" exit_code=3\n", " signal=9\n", " exit_code=0\n"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Each case has its own directory, so a new script can't replace one that a shell may still be
    // reading.
    auto dir = home.path / std::string(cases[i].name);
    fs::create_directories(dir);
    EXPECT_EQ(ensure_running(config.path, socket, program(dir, cases[i].body)), DaemonHealth::healthy());
    // ensure_running can return before the exit is logged, so both parts of the record are waited
    // for.
    EXPECT_TRUE(wait_until([&] { return logged(std::string(cases[i].want) + "") && logged(fields[i]); }))
        << cases[i].name << "\n" << log_text();
  }
  // A configuration directory that cannot be a directory: the stand-in cannot start there.
  write(home.path / "file", "x");
  // The parent is a regular file, so creating this directory fails with "Not a directory".
  auto below_a_file = home.path / "file" / "zarn";
  EXPECT_EQ(ensure_running(below_a_file, below_a_file / "zarn.sock", zarn::testing::standin_zarnd()), DaemonHealth::healthy());
  EXPECT_TRUE(wait_until([&] {
    return logged("[WARN] daemon exited on an error: it cannot write its configuration directory pid=");
  })) << log_text();
  EXPECT_TRUE(logged(" exit_code=1 config_dir=\"" + below_a_file.string() + "\" config_dir_error=\"Not a directory\"\n"))
      << log_text();
}

TEST_F(Supervision, StopNothingRunning) { EXPECT_EQ(stop_daemon(socket), StopOutcome::NotRunning); }

TEST_F(Supervision, StopEndsTheDaemon) {
  StandInDaemon daemon(config.path);
  daemon.start("0.3.11");
  // The socket goes at once; only the wait for a supervisor runs out.
  auto waits = short_waits();
  waits.stop_gone = Waits{}.stop_gone;
  EXPECT_EQ(stop_daemon(socket, waits), StopOutcome::Stopped);
  EXPECT_EQ(daemon.count("POST /v1/shutdown"), 1u);
}

// The stand-in's shutdown ends it cleanly and takes its socket with it.
TEST_F(Supervision, StandInShutdownExitsCleanly) {
  StandInDaemon daemon(config.path);
  daemon.start("0.3.11");
  request_shutdown(socket);
  // A raw wait status, so it has to be taken apart with the W macros: the exit must be a normal
  // one with code 0.
  int status = daemon.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "wait status " << status << "\n" << read(config.path / "zarnd.log");
  // symlink_status looks at the path itself and doesn't follow a link, so anything left under that
  // name would be found.
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
}

TEST_F(Supervision, StopOfADaemonThatIgnoresShutdown) {
  StandInDaemon daemon(config.path);
  daemon.start("0.3.11");
  daemon.script("on POST /v1/shutdown\nstay\n");
  EXPECT_EQ(stop_daemon(socket, short_waits()), StopOutcome::StillRunning);
  EXPECT_EQ(health_after_stop(StopOutcome::StillRunning, false), std::nullopt);
  daemon.stop();
}

TEST_F(Supervision, StopOfADaemonRespawnedWithinThreeSeconds) {
  RespawningDaemon daemon(config.path, 300ms);
  // Uses the default waits. The daemon returns after about 300 ms, well within the three seconds
  // allowed, whereas the shortened wait of 300 ms would race with it.
  EXPECT_EQ(stop_daemon(socket), StopOutcome::Supervised);
  // The stand-in supervisor counts the restart once it sees the daemon listen,
  // which may be just after the stop saw the same.
  EXPECT_TRUE(wait_until([&] { return daemon.restarts() == 1; }));
  EXPECT_EQ(health_after_stop(StopOutcome::Supervised, false), DaemonHealth::stop_blocked());
}

// A limit of zero takes one look at the socket without waiting, so the four checks show that both
// states are told apart correctly before and after a daemon starts.
TEST_F(Supervision, WaitForSocket) {
  EXPECT_TRUE(wait_for_socket(socket, SocketState::Gone, 0s));
  EXPECT_FALSE(wait_for_socket(socket, SocketState::Up, 0s));
  StandInDaemon daemon(config.path);
  daemon.start("0.3.11");
  EXPECT_TRUE(wait_for_socket(socket, SocketState::Up, 0s));
  EXPECT_FALSE(wait_for_socket(socket, SocketState::Gone, 0s));
}

}  // namespace
}  // namespace zarn::desktop::daemon
