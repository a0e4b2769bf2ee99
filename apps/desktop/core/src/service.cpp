#include <zarn/desktop/service.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <zarn/desktop/log.hpp>
#include <zarn/json/utf8.hpp>

extern char** environ;

namespace zarn::desktop {

namespace {

using Clock = std::chrono::steady_clock;
using json::valid_utf8;

constexpr std::string_view daemon_target = "zarn_desktop::daemon";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::string> read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  auto body = text.str();
  if (!valid_utf8(body)) return std::nullopt;
  return body;
}

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&m_actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &m_actions; }

 private:
  posix_spawn_file_actions_t m_actions;
};

struct Fd {
  int fd = -1;
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Reads what is there without blocking; false once the pipe has ended.
bool drain(Fd& pipe, std::string& into) {
  char buf[16384];
  for (;;) {
    auto n = ::read(pipe.fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // End of stream, or a read error: keep what was read.
    pipe.reset();
    return false;
  }
}

}  // namespace

bool ProgramExit::success() const { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0; }

std::string exit_status_text(int status) {
  if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    std::string text = "signal: " + std::to_string(sig);
    if (const char* name = ::sigabbrev_np(sig)) text += std::string(" (SIG") + name + ")";
    if (WCOREDUMP(status)) text += " (core dumped)";
    return text;
  }
  return "wait status: " + std::to_string(status);
}

std::expected<ProgramExit, ProgramFailure> run_program(const ProgramRun& run) {
  auto start_failure = [](int code) { return std::unexpected(ProgramFailure{ProgramFailure::Kind::Start, std::strerror(code)}); };

  std::vector<std::string> arg_text{run.program.string()};
  arg_text.insert(arg_text.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (auto& a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text;
  for (const auto& [name, value] : run.env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) {
    std::string_view var(*e);
    bool replaced = std::ranges::any_of(run.env, [&](const auto& kv) {
      return var.size() > kv.first.size() && var.starts_with(kv.first) && var[kv.first.size()] == '=';
    });
    if (!replaced) envp.push_back(*e);
  }
  for (auto& t : env_text) envp.push_back(t.data());
  envp.push_back(nullptr);

  bool capture = run.output == ProgramRun::Output::Capture;
  Fd out_read, out_write, err_read, err_write;
  if (capture) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return start_failure(errno);
    out_read.fd = fds[0], out_write.fd = fds[1];
    if (::pipe2(fds, O_CLOEXEC) != 0) return start_failure(errno);
    err_read.fd = fds[0], err_write.fd = fds[1];
  }

  FileActions actions;
  if (run.input == ProgramRun::Input::Null) posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  if (capture) {
    posix_spawn_file_actions_adddup2(actions.get(), out_write.fd, 1);
    posix_spawn_file_actions_adddup2(actions.get(), err_write.fd, 2);
  } else {
    posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  }
  // The child starts with default signal handling and no blocked signals,
  // whatever the desktop's threads have set for themselves.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0], actions.get(), &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  out_write.reset();
  err_write.reset();
  if (rc != 0) return start_failure(rc);

  ProgramExit result;
  if (capture) {
    ::fcntl(out_read.fd, F_SETFL, ::fcntl(out_read.fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(err_read.fd, F_SETFL, ::fcntl(err_read.fd, F_GETFL) | O_NONBLOCK);
  }
  auto deadline = Clock::now() + run.limit;
  std::optional<int> status;
  for (;;) {
    int st = 0;
    auto r = ::waitpid(pid, &st, WNOHANG);
    if (r == pid) status = st;
    else if (r < 0 && errno != EINTR) return std::unexpected(ProgramFailure{ProgramFailure::Kind::Wait, std::strerror(errno)});
    if (status) {
      // What the program wrote is in the pipes now; a grandchild that still
      // holds them open must not keep us waiting.
      if (out_read.fd >= 0) drain(out_read, result.out);
      if (err_read.fd >= 0) drain(err_read, result.err);
      break;
    }
    auto now = Clock::now();
    if (now >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
      return std::unexpected(ProgramFailure{ProgramFailure::Kind::Timeout, {}});
    }
    auto wait_ms = std::min<long>(50, std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
    pollfd fds[2];
    nfds_t n = 0;
    if (out_read.fd >= 0) fds[n++] = {out_read.fd, POLLIN, 0};
    if (err_read.fd >= 0) fds[n++] = {err_read.fd, POLLIN, 0};
    if (::poll(n ? fds : nullptr, n, static_cast<int>(wait_ms)) > 0) {
      if (out_read.fd >= 0) drain(out_read, result.out);
      if (err_read.fd >= 0) drain(err_read, result.err);
    }
  }
  result.wait_status = *status;
  return result;
}

bool same_path(const fs::path& a, const fs::path& b) {
  if (a.native() == b.native()) return true;
  auto parts = [](const fs::path& p) {
    std::vector<std::string> out;
    for (const auto& part : p) {
      const auto& s = part.native();
      if (s.empty() || s == ".") continue;
      out.push_back(s);
    }
    return out;
  };
  return parts(a) == parts(b);
}

std::optional<fs::path> locate_program_in(const fs::path& dir, std::string_view name,
                                          std::span<const std::string_view> excluded) {
  std::error_code ec;
  auto exact = dir / std::string(name);
  if (fs::is_regular_file(exact, ec)) return exact;

  std::vector<fs::path> found;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  for (const auto& entry : it) {
    std::error_code type_ec;
    if (!entry.is_regular_file(type_ec)) continue;
    auto file = entry.path().filename().native();
    if (!valid_utf8(file)) continue;
    std::string_view stem = file;
    if (stem.ends_with(".exe")) stem.remove_suffix(4);
    bool take = false;
    if (stem == name) {
      take = true;
    } else {
      bool excluded_name = std::ranges::any_of(excluded, [&](std::string_view ex) {
        return stem == ex || (stem.size() > ex.size() && stem.starts_with(ex) && stem[ex.size()] == '-');
      });
      if (!excluded_name && stem.size() > name.size() + 1 && stem.starts_with(name) && stem[name.size()] == '-') {
        auto suffix = stem.substr(name.size() + 1);
        bool chars_ok = std::ranges::all_of(suffix, [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                 c == '-';
        });
        take = chars_ok && std::ranges::count(suffix, '-') >= 1;
      }
    }
    if (take) found.push_back(entry.path());
  }
  if (found.empty()) return std::nullopt;
  std::ranges::sort(found);
  return found.front();
}

std::optional<fs::path> locate_shipped_program(std::string_view name, std::span<const std::string_view> excluded) {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  auto dir = exe.parent_path();
  if (dir.empty()) return std::nullopt;
  return locate_program_in(dir, name, excluded);
}

namespace daemon {

std::string debug_form(const ExternalSupervisor& sup) {
  return "Systemd { unit: " + log::debug_text(sup.unit.string()) + ", program: " +
         (sup.program ? "Some(" + log::debug_text(*sup.program) + ")" : std::string("None")) + " }";
}

std::optional<fs::path> unit_file() {
  auto home = env("HOME");
  if (!home) return std::nullopt;
  return fs::path(*home) / ".config" / "systemd" / "user" / "zarn.service";
}

std::string unquote(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::string(text);
  auto inner = text.substr(1, text.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    if (c != '\\' || i + 1 == inner.size()) {
      out += c;
      continue;
    }
    char e = inner[i + 1];
    switch (e) {
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '"': out += '"'; break;
      default:
        out += '\\';
        out += e;
    }
    ++i;
  }
  return out;
}

namespace {

// The trimmed remainder of the first line that starts with `key`.
std::optional<std::string_view> first_value(std::string_view text, std::string_view key) {
  while (true) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (line.starts_with(key)) return trim(line.substr(key.size()));
    if (nl == std::string_view::npos) return std::nullopt;
    text.remove_prefix(nl + 1);
  }
}

fs::path default_config_dir() { return fs::path(env("HOME").value_or("")) / ".zarn"; }

}  // namespace

std::optional<std::string> unit_exec_start(std::string_view text) {
  auto value = first_value(text, "ExecStart=");
  if (!value) return std::nullopt;
  auto command = unquote(*value);
  if (command.empty()) return std::nullopt;
  return command;
}

std::optional<std::string> unit_config_dir(std::string_view text) {
  constexpr std::string_view prefix = "ZARN_CONFIG_DIR=";
  auto value = first_value(text, "Environment=");
  if (!value) return std::nullopt;
  auto assignment = unquote(*value);
  if (!assignment.starts_with(prefix) || assignment.size() == prefix.size()) return std::nullopt;
  return assignment.substr(prefix.size());
}

std::optional<UnitInfo> read_unit() {
  auto unit = unit_file();
  if (!unit) return std::nullopt;
  auto text = read_text(*unit);
  if (!text) return std::nullopt;
  return UnitInfo{unit_config_dir(*text), unit_exec_start(*text)};
}

std::optional<std::string> installed_unit_exec(const fs::path& config_dir) {
  auto info = read_unit();
  if (!info) return std::nullopt;
  fs::path served = info->target_dir ? fs::path(*info->target_dir) : default_config_dir();
  if (!same_path(served, config_dir)) return std::nullopt;
  return info->exec_start;
}

std::optional<ExternalSupervisor> unit_is_active(const fs::path& config_dir) {
  auto unit = unit_file();
  if (!unit) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(*unit, ec)) return std::nullopt;

  // A systemctl that hangs must not hold up start-up: past the limit the
  // unit counts as inactive.
  ProgramRun run{"systemctl", {"--user", "is-active", "zarn.service"}};
  run.output = ProgramRun::Output::Discard;
  run.limit = systemctl_limit;
  auto ran = run_program(run);
  bool active = ran && ran->success();
  if (!ran && ran.error().kind == ProgramFailure::Kind::Timeout)
    log::warn(daemon_target, "systemctl --user is-active zarn.service did not answer in time — treating the unit as inactive",
              {log::field("limit_s", static_cast<long>(systemctl_limit.count()))});

  std::optional<std::string> dir, exec;
  if (auto text = read_text(*unit)) {
    dir = unit_config_dir(*text);
    exec = unit_exec_start(*text);
  }
  if (!active) return std::nullopt;
  fs::path served = dir ? fs::path(*dir) : default_config_dir();
  if (!same_path(served, config_dir)) return std::nullopt;
  return ExternalSupervisor{*unit, exec};
}

}  // namespace daemon

namespace daemon_autostart {

fs::path daemon_program() { return locate_shipped_program("zarnd", {}).value_or(fs::path("zarnd")); }

std::optional<fs::path> shipped_tool() {
  static constexpr std::string_view excluded[] = {"zarn-desktop", "zarnd"};
  return locate_shipped_program("zarn", excluded);
}

std::string shipped_daemon_path() { return json::to_text_lossy(stable_executable_path(daemon_program()).native()); }

std::optional<fs::path> homebrew_opt_path(const fs::path& path) {
  const auto& text = path.native();
  if (!valid_utf8(text)) return std::nullopt;
  constexpr std::string_view cellar = "/Cellar/";
  auto at = text.find(cellar);
  if (at == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(text).substr(at + cellar.size());
  auto first = rest.find('/');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = rest.find('/', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto formula = rest.substr(0, first);
  auto tail = rest.substr(second + 1);
  return fs::path(text.substr(0, at) + "/opt/" + std::string(formula) + "/" + std::string(tail));
}

fs::path stable_executable_path(const fs::path& path) {
  std::error_code ec;
  auto canonical = fs::canonical(path, ec);
  if (ec) canonical = path;
  if (auto opt = homebrew_opt_path(canonical)) {
    std::error_code opt_ec;
    auto opt_canonical = fs::canonical(*opt, opt_ec);
    if (!opt_ec && same_path(opt_canonical, canonical)) return *opt;
  }
  return canonical;
}

bool is_app_bundle_path(const fs::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path) parts.push_back(part.native());
  for (std::size_t i = 0; i + 2 < parts.size(); ++i) {
    if (parts[i].ends_with(".app") && parts[i + 1] == "Contents" && parts[i + 2] == "MacOS") return true;
  }
  return false;
}

std::expected<void, std::string> run_daemon_cli_with(const fs::path& tool, std::span<const std::string> args,
                                                     const fs::path& config_dir, std::chrono::seconds limit) {
  std::string label = "zarn daemon";
  for (const auto& a : args) label += " " + a;
  if (args.empty()) label += " ";

  ProgramRun run{tool, {"daemon"}};
  run.args.insert(run.args.end(), args.begin(), args.end());
  run.env.emplace_back("ZARN_CONFIG_DIR", config_dir.string());
  run.input = ProgramRun::Input::Inherit;
  run.limit = limit;
  auto ran = run_program(run);
  if (!ran) {
    switch (ran.error().kind) {
      case ProgramFailure::Kind::Start: return std::unexpected("failed to run " + label + ": " + ran.error().reason);
      case ProgramFailure::Kind::Wait: return std::unexpected("failed to wait on " + label + ": " + ran.error().reason);
      case ProgramFailure::Kind::Timeout:
        return std::unexpected(label + " timed out after " + std::to_string(limit.count()) + "s");
    }
  }
  if (ran->success()) return {};
  auto err = json::to_text_lossy(ran->err);
  if (auto text = trim(err); !text.empty()) return std::unexpected(std::string(text));
  auto out = json::to_text_lossy(ran->out);
  if (auto text = trim(out); !text.empty()) return std::unexpected(std::string(text));
  return std::unexpected(label + " failed: " + exit_status_text(ran->wait_status));
}

std::expected<void, std::string> run_daemon_cli(std::span<const std::string> args, const fs::path& config_dir) {
  auto tool = shipped_tool();
  if (!tool) return std::unexpected(std::string("bundled zarn CLI not found next to the app"));
  return run_daemon_cli_with(*tool, args, config_dir, daemon_cli_limit);
}

}  // namespace daemon_autostart

}  // namespace zarn::desktop
