#include <zarn/process/spawn.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/close_range.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

extern char** environ;

namespace zarn::process {

namespace {

using Clock = std::chrono::steady_clock;

// The text that local setup reports for any path holding a zero byte, which
// the system would cut short and apply to another file.
constexpr std::string_view nul_in_name = "file name contained an unexpected NUL byte";

// A descriptor that is closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  [[nodiscard]] int get() const { return m_fd; }
  [[nodiscard]] bool open() const { return m_fd >= 0; }
  void reset() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd = -1;
};

// A close-on-exec descriptor above 2, so that setting up the child's 0, 1
// and 2 never overwrites one of its own sources (a desktop started with
// closed standard streams gets 0, 1 or 2 from pipe()).
std::expected<Fd, int> above_stdio(int fd) {
  if (fd < 0) return std::unexpected(errno);
  if (fd > 2) return Fd(fd);
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int err = errno;
  ::close(fd);
  if (moved < 0) return std::unexpected(err);
  return Fd(moved);
}

struct Pipe {
  Fd read, write;
};

std::expected<Pipe, int> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  auto r = above_stdio(fds[0]);
  if (!r) {
    ::close(fds[1]);
    return std::unexpected(r.error());
  }
  auto w = above_stdio(fds[1]);
  if (!w) return std::unexpected(w.error());
  return Pipe{std::move(*r), std::move(*w)};
}

std::expected<Fd, int> open_null(int flags) { return above_stdio(::open("/dev/null", flags | O_CLOEXEC)); }

// Everything the child needs, made before the fork: between fork and exec
// the child only makes system calls.
struct Plan {
  std::vector<std::string> arg_text;
  std::vector<char*> argv;
  std::vector<std::string> env_text;
  std::vector<char*> envp;
  std::vector<std::string> candidate_text;
  std::vector<const char*> candidates;
  // Descriptors for the child's 0, 1 and 2; -1 leaves the desktop's own.
  int stdio[3] = {-1, -1, -1};
  bool own_session = false;
  // Killed when the thread that started it ends (bounded runs).
  bool die_with_starter = false;
};

// Where a name is looked for: a name with a slash as it stands; a bare one
// in the absolute entries of PATH (glibc's default when PATH is unset).
std::vector<std::string> candidates_for(const std::string& name) {
  if (name.find('/') != std::string::npos) return {name};
  std::vector<std::string> out;
  if (name.empty()) return out;
  const char* path = std::getenv("PATH");
  std::string_view list = path ? path : "/bin:/usr/bin";
  std::size_t start = 0;
  for (;;) {
    auto colon = list.find(':', start);
    auto entry = list.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (entry.starts_with('/')) {
      std::string candidate(entry);
      if (!candidate.ends_with('/')) candidate += '/';
      out.push_back(candidate + name);
    }
    if (colon == std::string_view::npos) return out;
    start = colon + 1;
  }
}

ProgramFailure start_failure(int error_number) {
  return ProgramFailure{ProgramFailure::Kind::Start, std::strerror(error_number), {}, {}, error_number};
}

bool has_nul(const fs::path& p) { return p.native().find('\0') != std::string::npos; }

// All of `run` but its output; the null device of a null input is held in
// `null_in` until the child has it.
std::expected<void, ProgramFailure> prepare(const ProgramRun& run, Plan& plan, Fd& null_in) {
  if (has_nul(run.program))
    return std::unexpected(ProgramFailure{ProgramFailure::Kind::Start, std::string(nul_in_name), {}, {}, 0});
  plan.arg_text.push_back(run.program.native());
  plan.arg_text.insert(plan.arg_text.end(), run.args.begin(), run.args.end());
  for (auto& a : plan.arg_text) plan.argv.push_back(a.data());
  plan.argv.push_back(nullptr);

  for (const auto& [name, value] : run.env) plan.env_text.push_back(name + "=" + value);
  for (char** e = environ; *e; ++e) {
    std::string_view var(*e);
    bool replaced = std::ranges::any_of(run.env, [&](const auto& kv) {
      return var.size() > kv.first.size() && var.starts_with(kv.first) && var[kv.first.size()] == '=';
    });
    if (!replaced) plan.envp.push_back(*e);
  }
  for (auto& t : plan.env_text) plan.envp.push_back(t.data());
  plan.envp.push_back(nullptr);

  plan.candidate_text = candidates_for(run.program.native());
  for (const auto& c : plan.candidate_text) plan.candidates.push_back(c.c_str());
  plan.own_session = run.own_session;

  if (run.input == ProgramRun::Input::Null) {
    auto fd = open_null(O_RDONLY);
    if (!fd) return std::unexpected(start_failure(fd.error()));
    null_in = std::move(*fd);
    plan.stdio[0] = null_in.get();
  }
  return {};
}

[[noreturn]] void report_and_exit(int report, int error_number) {
  while (::write(report, &error_number, sizeof error_number) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// Every descriptor from 3 up is closed at exec, whatever the desktop left
// inheritable: the report pipe (close-on-exec already) included.
void close_from_three(int report) {
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  rlimit lim{};
  long top =
      ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY ? static_cast<long>(lim.rlim_cur) : 65536;
  for (long fd = 3; fd < std::min(top, 1L << 20); ++fd)
    if (fd != report) ::close(static_cast<int>(fd));
}

// The C library refuses to touch the signals it keeps for itself, but a
// disposition of "ignore" for them is still inherited; ask the kernel.
void reset_reserved_signal(int sig) {
  // SIG_DFL with no flags and an empty mask is all zeroes on every arch.
  struct {
    void* handler;
    unsigned long flags;
    void* restorer;
    unsigned long mask[2];
  } dfl{};
  ::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, NSIG / 8);
}

// The child between fork and exec: system calls only.
[[noreturn]] void become(const Plan& plan, pid_t parent, int report) {
  if (plan.die_with_starter) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The starter may have ended before the line above took effect.
    if (::getppid() != parent) ::_exit(127);
  }
  if (plan.own_session)
    ::setsid();
  else
    ::setpgid(0, 0);

  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig)
    if (::sigaction(sig, &dfl, nullptr) != 0 && errno == EINVAL) reset_reserved_signal(sig);

  for (int target = 0; target < 3; ++target) {
    int source = plan.stdio[target];
    if (source >= 0 && ::dup2(source, target) < 0) report_and_exit(report, errno);
  }
  close_from_three(report);

  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  // As execvp does: on to the next candidate when this one is missing or
  // cannot be run; "permission denied" wins over "not found".
  int error_number = ENOENT;
  bool denied = false;
  for (const char* candidate : plan.candidates) {
    ::execve(candidate, plan.argv.data(), plan.envp.data());
    int e = errno;
    if (e == EACCES) {
      denied = true;
      continue;
    }
    if (e == ENOENT || e == ENOTDIR || e == ESTALE || e == ENODEV || e == ETIMEDOUT || e == ELOOP || e == ENAMETOOLONG)
      continue;
    error_number = e;
    denied = false;
    break;
  }
  report_and_exit(report, denied ? EACCES : error_number);
}

void reap(pid_t pid, int* status = nullptr) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (status) *status = st;
}

// Forks and execs; the child's pid, or the error number of the failed start
// (the child then reaped).
std::expected<pid_t, int> start(const Plan& plan) {
  auto report = make_pipe();
  if (!report) return std::unexpected(report.error());

  // No handler of the desktop's may run in the child before it resets them.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) become(plan, parent, report->write.get());
  int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return std::unexpected(fork_error);
  // Also from this side, so that the group exists before anyone signals it.
  if (!plan.own_session) ::setpgid(pid, pid);

  report->write.reset();
  int error_number = 0;
  std::size_t got = 0;
  auto* bytes = reinterpret_cast<char*>(&error_number);
  while (got < sizeof error_number) {
    auto n = ::read(report->read.get(), bytes + got, sizeof error_number - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == 0) return pid;  // the exec closed the pipe
  reap(pid);
  return std::unexpected(got == sizeof error_number && error_number ? error_number : EIO);
}

// Reads what is there without blocking into `into`, keeping the two
// streams together within `room` more bytes. Returns false once the pipe
// has ended; sets `over` when more was written than there was room for.
bool drain(Fd& pipe, std::string& into, std::size_t& room, bool& over) {
  char buf[16384];
  for (;;) {
    if (room == 0) {
      // Anything more is past the bound; one byte tells.
      char probe;
      auto n = ::read(pipe.get(), &probe, 1);
      if (n > 0) {
        over = true;
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      pipe.reset();
      return false;
    }
    auto n = ::read(pipe.get(), buf, std::min(sizeof buf, room + 1));
    if (n > 0) {
      auto take = std::min(static_cast<std::size_t>(n), room);
      into.append(buf, take);
      room -= take;
      if (static_cast<std::size_t>(n) > take) {
        over = true;
        return true;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // End of stream, or a read error: keep what was read.
    pipe.reset();
    return false;
  }
}

std::string overflow_text(std::size_t bound) {
  return "its output passed the limit of " + std::to_string(bound) + " bytes";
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
  Plan plan;
  Fd null_in, null_out;
  if (auto prepared = prepare(run, plan, null_in); !prepared) return std::unexpected(std::move(prepared.error()));
  plan.die_with_starter = true;

  Pipe out, err;
  bool capture = run.output == ProgramRun::Output::Capture;
  if (capture) {
    auto o = make_pipe();
    if (!o) return std::unexpected(start_failure(o.error()));
    out = std::move(*o);
    auto e = make_pipe();
    if (!e) return std::unexpected(start_failure(e.error()));
    err = std::move(*e);
    plan.stdio[1] = out.write.get();
    plan.stdio[2] = err.write.get();
  } else if (run.output == ProgramRun::Output::Discard) {
    auto fd = open_null(O_WRONLY);
    if (!fd) return std::unexpected(start_failure(fd.error()));
    null_out = std::move(*fd);
    plan.stdio[1] = plan.stdio[2] = null_out.get();
  }

  auto started = start(plan);
  out.write.reset();
  err.write.reset();
  null_in.reset();
  null_out.reset();
  if (!started) return std::unexpected(start_failure(started.error()));
  pid_t pid = *started;

  // The whole group: a shell's children go with it.
  auto end_child = [&] {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    reap(pid);
  };

  if (capture) {
    ::fcntl(out.read.get(), F_SETFL, ::fcntl(out.read.get(), F_GETFL) | O_NONBLOCK);
    ::fcntl(err.read.get(), F_SETFL, ::fcntl(err.read.get(), F_GETFL) | O_NONBLOCK);
  }
  ProgramExit result;
  std::size_t room = run.max_output;
  bool over = false;
  auto drain_both = [&](std::string& o, std::string& e) {
    if (out.read.open()) drain(out.read, o, room, over);
    if (!over && err.read.open()) drain(err.read, e, room, over);
  };
  auto overflow = [&](std::string o, std::string e) {
    return std::unexpected(
        ProgramFailure{ProgramFailure::Kind::Overflow, overflow_text(run.max_output), std::move(o), std::move(e)});
  };

  auto deadline = Clock::now() + run.limit;
  for (;;) {
    int st = 0;
    auto r = ::waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      // What the program wrote is in the pipes now; a grandchild that still
      // holds them open must not keep us waiting.
      drain_both(result.out, result.err);
      if (over) return overflow(std::move(result.out), std::move(result.err));
      result.wait_status = st;
      return result;
    }
    if (r < 0 && errno != EINTR) {
      int code = errno;
      end_child();
      return std::unexpected(ProgramFailure{ProgramFailure::Kind::Wait, std::strerror(code), {}, {}, code});
    }
    if (over) {
      end_child();
      return overflow(std::move(result.out), std::move(result.err));
    }
    auto now = Clock::now();
    if (now >= deadline) {
      end_child();
      ProgramFailure failure{ProgramFailure::Kind::Timeout, {}, std::move(result.out), std::move(result.err)};
      drain_both(failure.out, failure.err);
      return std::unexpected(std::move(failure));
    }
    auto wait_ms = std::min<long>(50, std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
    pollfd fds[2];
    nfds_t n = 0;
    if (out.read.open()) fds[n++] = {out.read.get(), POLLIN, 0};
    if (err.read.open()) fds[n++] = {err.read.get(), POLLIN, 0};
    if (::poll(n ? fds : nullptr, n, static_cast<int>(wait_ms)) > 0) drain_both(result.out, result.err);
  }
}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    if (m_pid > 0) reap_later();
    m_pid = std::exchange(other.m_pid, -1);
  }
  return *this;
}

Child::~Child() {
  if (m_pid > 0) reap_later();
}

std::optional<int> Child::wait_within(std::chrono::milliseconds limit) {
  if (m_pid <= 0) return std::nullopt;
  // A descriptor that becomes readable when the child ends: the wait takes
  // no polling. Without one (an old kernel), poll every 20 ms.
  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0)));
  auto deadline = Clock::now() + limit;
  for (;;) {
    int st = 0;
    auto r = ::waitpid(m_pid, &st, WNOHANG);
    if (r == m_pid) {
      m_pid = -1;
      return st;
    }
    if (r < 0 && errno != EINTR) {
      // Collected elsewhere: nothing left to wait for.
      m_pid = -1;
      return std::nullopt;
    }
    auto now = Clock::now();
    if (now >= deadline) return std::nullopt;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    if (pidfd.open()) {
      pollfd p{pidfd.get(), POLLIN, 0};
      (void)::poll(&p, 1, static_cast<int>(std::min<long>(left, 1000)));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long>(left, 20)));
    }
  }
}

void Child::reap_later(std::function<void(std::optional<int>)> on_exit) {
  pid_t pid = std::exchange(m_pid, -1);
  if (pid <= 0) return;
  auto wait = [pid, on_exit = std::move(on_exit)] {
    int status = 0;
    pid_t gone;
    while ((gone = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (on_exit) on_exit(gone == pid ? std::optional<int>(status) : std::nullopt);
  };
  try {
    std::thread(std::move(wait)).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child is collected once it has ended, or
    // stays a zombie until the desktop exits.
    int status = 0;
    (void)::waitpid(pid, &status, WNOHANG);
  }
}

std::expected<Child, ProgramFailure> launch(const ProgramRun& run) {
  Plan plan;
  Fd null_in, null_out;
  if (auto prepared = prepare(run, plan, null_in); !prepared) return std::unexpected(std::move(prepared.error()));
  if (run.output != ProgramRun::Output::Inherit) {
    auto fd = open_null(O_WRONLY);
    if (!fd) return std::unexpected(start_failure(fd.error()));
    null_out = std::move(*fd);
    plan.stdio[1] = plan.stdio[2] = null_out.get();
  }
  auto started = start(plan);
  if (!started) return std::unexpected(start_failure(started.error()));
  return Child(*started);
}

}  // namespace zarn::process
