#pragma once

// The one way the desktop starts another program. Every child starts with
// only the descriptors 0, 1 and 2 (whatever else the desktop holds open, a
// listener or the daemon's socket included, stays behind), with default
// signal dispositions and no blocked signals, in a process group of its own,
// and is always reaped. A bounded run (`run_program`) also has a time limit
// and a bound on the output it may write, ends its whole group when it passes
// either, and dies with the thread that waits for it, so that no run outlives
// the desktop. A launch (`launch`) is for children that outlive their start:
// the daemon, and a browser opener that is still running at its limit; a
// reaper thread collects each when it ends. Everything here blocks its
// thread; any thread.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zarn::process {

namespace fs = std::filesystem;

// What a bounded run may write, both streams together. The plugin installer
// is the most talkative of the programs the desktop runs, and its failure
// details keep only their last 1600 bytes; a login shell that prints a
// gigabyte must not take the desktop's memory with it.
inline constexpr std::size_t output_limit = 4u * 1024 * 1024;

// One run of an outside program.
struct ProgramRun {
  // A path (run as it is), or a bare name looked up in the desktop's PATH,
  // whose relative entries (empty ones included) are skipped: a name is
  // never run from the working directory.
  fs::path program;
  std::vector<std::string> args;
  // Added to (or replacing in) the desktop's own environment.
  std::vector<std::pair<std::string, std::string>> env;
  enum class Input { Inherit, Null } input = Input::Null;
  enum class Output { Capture, Discard, Inherit } output = Output::Capture;
  // How long `run_program` waits.
  std::chrono::milliseconds limit{25000};
  // How much captured output `run_program` keeps before it ends the run.
  std::size_t max_output = output_limit;
  // A session of its own (no controlling terminal to take over, as an
  // interactive login shell would) rather than only a process group.
  bool own_session = false;
};

struct ProgramExit {
  int wait_status = 0;  // as waitpid reports it
  std::string out, err;
  [[nodiscard]] bool success() const;
};

struct ProgramFailure {
  // Start: the program could not be started. Wait: waiting for it failed.
  // Timeout: it ran past the limit. Overflow: it wrote more than
  // `max_output`. In the last three cases the child's group was killed and
  // the child reaped.
  enum class Kind { Start, Wait, Timeout, Overflow } kind;
  // The system's error text (start and wait failures); for an overflow
  // "its output passed the limit of N bytes"; empty for a time-out.
  std::string reason;
  // What the program wrote before it was ended (time-outs and overflows).
  std::string out, err;
  // The system's error number behind `reason` (start and wait failures).
  int error_number = 0;
};

// Runs a program and collects its output, reading both streams while it
// runs, and waits for it at most `run.limit`. Output that a left-over
// grandchild keeps open is read until the limit, not beyond.
[[nodiscard]] std::expected<ProgramExit, ProgramFailure> run_program(const ProgramRun& run);

// "exit status: 3", or "signal: 9 (SIGKILL)".
[[nodiscard]] std::string exit_status_text(int wait_status);

// A child started by `launch`. Whoever holds it waits for it
// (`wait_within`) or hands it to the reaper (`reap_later`); one that is
// dropped is handed to the reaper too.
class Child {
 public:
  Child() = default;
  explicit Child(pid_t pid) : m_pid(pid) {}
  Child(Child&& other) noexcept : m_pid(std::exchange(other.m_pid, -1)) {}
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  [[nodiscard]] pid_t pid() const { return m_pid; }

  // Waits up to `limit` for the child to end: its wait status, or none while
  // it still runs (it stays held). A child already collected gives none.
  [[nodiscard]] std::optional<int> wait_within(std::chrono::milliseconds limit);

  // Lets a reaper thread wait for the child; `on_exit` (optional) gets its
  // wait status there when it ends, or none when the wait failed.
  void reap_later(std::function<void(std::optional<int> wait_status)> on_exit = {});

 private:
  pid_t m_pid = -1;
};

// Starts a program that may outlive the call (the output setting Capture
// counts as Discard; the time limit and output bound do not apply). It is
// not ended with the desktop. Error: the failure of the start.
[[nodiscard]] std::expected<Child, ProgramFailure> launch(const ProgramRun& run);

}  // namespace zarn::process
