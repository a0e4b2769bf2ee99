#pragma once

// Which zarn tool a terminal would run, the login shell's PATH behind that
// answer, and the whole setup diagnosis. Everything here blocks; any thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include <zarn/process/spawn.hpp>
#include <zarn/setup/claude.hpp>

namespace zarn::setup {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- login shell

// How long the login shell may take to print its PATH.
inline constexpr std::chrono::seconds login_shell_limit{10};

// "-lic" for a shell whose file name is exactly "bash" or "zsh", else "-c".
[[nodiscard]] std::string_view login_shell_flag(const fs::path& shell);

// Asks the shell `shell_env` (the value of SHELL; "/bin/sh" when absent or
// empty) for its PATH, in a session of its own, within `limit` and
// `max_output` bytes of output. Nothing when it cannot start, fails, runs
// too long, prints too much, or prints no usable UTF-8 text.
[[nodiscard]] std::optional<std::string> capture_login_shell_path(const std::optional<std::string>& shell_env,
                                                                  std::chrono::milliseconds limit = login_shell_limit,
                                                                  std::size_t max_output = process::output_limit);

// A cell filled once by its capture; callers that come while it runs wait
// for its answer.
class LoginPathCell {
 public:
  using Capture = std::function<std::optional<std::string>()>;
  explicit LoginPathCell(Capture capture) : m_capture(std::move(capture)) {}

  // The captured PATH, or nothing; the capture runs at most once.
  [[nodiscard]] std::optional<std::string> captured();
  // The captured PATH, else the process's PATH read now, else nothing.
  [[nodiscard]] std::optional<std::string> terminal_path();
  // Forgets the capture: the next caller captures again. Tests put the
  // process-wide cell back this way.
  void forget();

 private:
  Capture m_capture;
  // Held while the capture runs, so that callers meanwhile wait for it.
  std::mutex m_lock;
  std::optional<std::optional<std::string>> m_value;
};

// The process-wide cell, capturing with the process's SHELL.
[[nodiscard]] LoginPathCell& login_path_cell();
// login_path_cell().captured()
[[nodiscard]] std::optional<std::string> login_shell_path();
// login_path_cell().terminal_path()
[[nodiscard]] std::optional<std::string> terminal_path();

// ---------------------------------------------------------------- terminal resolution

// Which zarn tool a terminal would run.
struct TerminalCliVerdict {
  struct Missing {
    bool operator==(const Missing&) const = default;
  };
  struct Ours {
    std::string path;
    std::optional<std::string> version;
    static constexpr json::TypeInfo info = json::type_info("Ours", "zarn_setup::cli");
    static constexpr auto fields() {
      return json::Pack{json::field("path", &Ours::path), json::field("version", &Ours::version)};
    }
    bool operator==(const Ours&) const = default;
  };
  struct Foreign {
    std::string path;
    std::optional<std::string> version;
    bool shadows_ours = false;
    std::optional<std::string> ours;
    static constexpr json::TypeInfo info = json::type_info("Foreign", "zarn_setup::cli");
    static constexpr auto fields() {
      return json::Pack{json::field("path", &Foreign::path), json::field("version", &Foreign::version),
                        json::field("shadows_ours", &Foreign::shadows_ours), json::field("ours", &Foreign::ours)};
    }
    bool operator==(const Foreign&) const = default;
  };
  struct DanglingOurs {
    std::string path;
    static constexpr json::TypeInfo info = json::type_info("DanglingOurs", "zarn_setup::cli");
    static constexpr auto fields() { return json::Pack{json::field("path", &DanglingOurs::path)}; }
    bool operator==(const DanglingOurs&) const = default;
  };

  std::variant<Missing, Ours, Foreign, DanglingOurs> value;

  static constexpr json::TypeInfo info = json::type_info("TerminalCliVerdict", "zarn_setup::cli");
  static constexpr auto variants() {
    return json::tagged(json::tag("kind"), json::VariantNaming{json::Naming::camel_case},
                        json::alt<Missing>("Missing"), json::alt<Ours>("Ours"), json::alt<Foreign>("Foreign"),
                        json::alt<DanglingOurs>("DanglingOurs"));
  }
  bool operator==(const TerminalCliVerdict&) const = default;
};

// The readiness diagnosis: five verdicts.
struct CliResolution {
  TerminalCliVerdict terminal;
  HookCliVerdict hook;
  AgentTeamsVerdict teams;
  TeamCreateVerdict team_create;
  CurrentClaudeSessionVerdict current_session;

  static constexpr json::TypeInfo info = json::type_info("CliResolution", "zarn_setup::cli");
  static constexpr auto fields() {
    return json::Pack{json::field("terminal", &CliResolution::terminal), json::field("hook", &CliResolution::hook),
                      json::field("teams", &CliResolution::teams),
                      json::field("team_create", &CliResolution::team_create),
                      json::field("current_session", &CliResolution::current_session)};
  }
  bool operator==(const CliResolution&) const = default;

  // The answer when the diagnosis itself could not run.
  [[nodiscard]] static CliResolution failed_job();
};

// The installed tool as the install record has it.
struct InstalledTool {
  fs::path hook;
  std::optional<fs::path> target;
  // The path that stands for it: `target`, else `hook`.
  [[nodiscard]] const fs::path& our_path() const { return target ? *target : hook; }
  bool operator==(const InstalledTool&) const = default;
};

// Equal as paths component by component, else equal once both are made
// canonical; false when either cannot be.
[[nodiscard]] bool same_path_canonical(const fs::path& a, const fs::path& b);

// Which zarn a terminal with `terminal_path` would run: the first entry
// holding a regular file "zarn" (an empty entry gives "./zarn"), compared
// with the shipped tool and the installed one.
[[nodiscard]] TerminalCliVerdict resolve_terminal_cli(const std::optional<std::string>& terminal_path,
                                                      const std::optional<InstalledTool>& ours,
                                                      const std::optional<fs::path>& shipped);

struct ResolveOptions {
  std::optional<std::string> host;
  std::optional<std::string> expected_team;
  std::optional<std::string> plugin_version;
  std::optional<std::uint32_t> host_pid;
};

// The diagnosis with the terminal PATH and setup environment given.
[[nodiscard]] CliResolution resolve_with(const std::optional<std::string>& terminal_path, const SetupEnv& env,
                                         const std::optional<InstalledTool>& ours,
                                         const std::optional<fs::path>& shipped, const ResolveOptions& options);
// The diagnosis with the terminal PATH of the login shell and the process's
// HOME and PATH.
[[nodiscard]] CliResolution resolve(const std::optional<InstalledTool>& ours, const std::optional<fs::path>& shipped,
                                    const ResolveOptions& options);

}  // namespace zarn::setup
