#include <zarn/setup/process.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <zarn/setup/text.hpp>

#include "fd.hpp"

extern char** environ;

namespace zarn::setup {

namespace {

using Clock = std::chrono::steady_clock;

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

class SpawnAttr {
 public:
  SpawnAttr() { posix_spawnattr_init(&m_attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&m_attr); }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  posix_spawnattr_t* get() { return &m_attr; }

 private:
  posix_spawnattr_t m_attr;
};

using detail::Fd;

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

void reap(pid_t pid) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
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
  auto start_failure = [](int code) {
    return std::unexpected(ProgramFailure{ProgramFailure::Kind::Start, std::strerror(code), {}, {}, code});
  };
  if (has_nul(run.program)) return std::unexpected(ProgramFailure{ProgramFailure::Kind::Start, std::string(nul_in_path), {}, {}, 0});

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
  } else if (run.output == ProgramRun::Output::Discard) {
    posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  }
  // The child starts with default signal handling and no blocked signals,
  // whatever the desktop's threads have set for themselves.
  SpawnAttr attr;
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(attr.get(), &defaults);
  posix_spawnattr_setsigmask(attr.get(), &empty);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (run.own_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(attr.get(), flags);
  pid_t pid = 0;
  // A name with a slash is run as it stands; only a bare name is searched.
  bool bare = run.program.native().find('/') == std::string::npos;
  int rc = bare ? ::posix_spawnp(&pid, argv[0], actions.get(), attr.get(), argv.data(), envp.data())
                : ::posix_spawn(&pid, argv[0], actions.get(), attr.get(), argv.data(), envp.data());
  out_write.reset();
  err_write.reset();
  if (rc != 0) return start_failure(rc);

  auto kill_child = [&] {
    if (run.own_session) ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    reap(pid);
  };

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
    if (r == pid) {
      status = st;
    } else if (r < 0 && errno != EINTR) {
      int code = errno;
      kill_child();
      return std::unexpected(ProgramFailure{ProgramFailure::Kind::Wait, std::strerror(code), {}, {}, code});
    }
    if (status) {
      // What the program wrote is in the pipes now; a grandchild that still
      // holds them open must not keep us waiting.
      if (out_read.fd >= 0) drain(out_read, result.out);
      if (err_read.fd >= 0) drain(err_read, result.err);
      break;
    }
    auto now = Clock::now();
    if (now >= deadline) {
      kill_child();
      ProgramFailure failure{ProgramFailure::Kind::Timeout, {}, std::move(result.out), std::move(result.err)};
      if (out_read.fd >= 0) drain(out_read, failure.out);
      if (err_read.fd >= 0) drain(err_read, failure.err);
      return std::unexpected(std::move(failure));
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

std::optional<std::string> probe_version(const fs::path& program, std::chrono::milliseconds limit) {
  ProgramRun run{program, {"--version"}};
  run.limit = limit;
  auto ran = run_program(run);
  if (!ran || !ran->success() || !valid_utf8(ran->out)) return std::nullopt;
  auto word = last_word(ran->out);
  if (word.empty()) return std::nullopt;
  return std::string(word);
}

bool is_executable_file(const fs::path& path) {
  struct stat st {};
  if (has_nul(path) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

std::optional<fs::path> find_in_path(std::string_view path_list, std::string_view name,
                                     bool (*accept)(const fs::path&)) {
  std::size_t start = 0;
  for (;;) {
    auto colon = path_list.find(':', start);
    auto entry = path_list.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    // An empty entry is the current directory; "./" keeps the candidate a
    // path, so that running it never searches PATH again.
    fs::path candidate = entry.empty() ? fs::path("./" + std::string(name)) : join(fs::path(std::string(entry)), name);
    std::error_code ec;
    if (!has_nul(candidate) && fs::is_regular_file(candidate, ec) && (!accept || accept(candidate))) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    start = colon + 1;
  }
}

bool same_path(const fs::path& a, const fs::path& b) {
  if (a.native() == b.native()) return true;
  auto parts = [](const fs::path& p) {
    std::vector<std::string> out;
    bool first = true;
    bool relative = p.is_relative();
    for (const auto& part : p) {
      const auto& s = part.native();
      bool keep_dot = first && relative && s == ".";
      first = false;
      if (s.empty() || (s == "." && !keep_dot)) continue;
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

std::optional<fs::path> shipped_tool() {
  static constexpr std::string_view excluded[] = {"zarn-desktop", "zarnd"};
  return locate_shipped_program("zarn", excluded);
}

}  // namespace zarn::setup
