/*
 * Finds out whether a systemd user unit runs the daemon for a given config directory, and runs the
 * zarn command line tool to manage that daemon. The unit questions all read one file under HOME
 * and compare the directory it serves with the caller's; asking whether it is active also calls
 * systemctl under a time limit. The second half locates the shipped programs, turns their paths
 * into ones that outlive a Homebrew upgrade, and reduces a tool run to success or one line of
 * reason. No state is kept, so each call looks at the disk again.
 */
#include <zarn/desktop/service.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <zarn/base.hpp>
#include <zarn/desktop/log.hpp>
#include <zarn/setup/text.hpp>

namespace zarn::desktop {

namespace {

using setup::to_text_lossy;
using setup::valid_utf8;

constexpr std::string_view daemon_target = "zarn_desktop::daemon";

// The file's bytes when they are UTF-8 text; otherwise the errno of the
// failure (EILSEQ for bytes that are not UTF-8).
std::expected<std::string, int> read_text_or_errno(const fs::path& file) {
  // O_CLOEXEC keeps the descriptor out of programs that another thread may start meanwhile.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string body;
  char buf[8192];
  while (true) {
    auto n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal broke off the read before it gave any bytes, so it is simply tried again.
      if (errno == EINTR) continue;
      // close may overwrite errno, so the cause is saved first.
      int err = errno;
      ::close(fd);
      return std::unexpected(err);
    }
    if (n == 0) break;
    body.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!valid_utf8(body)) return std::unexpected(EILSEQ);
  return body;
}

std::optional<std::string> read_text(const fs::path& file) {
  auto text = read_text_or_errno(file);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

namespace daemon {

std::string debug_form(const ExternalSupervisor& sup) {
  return "Systemd { unit: " + log::debug_text(sup.unit.string()) + ", program: " +
         (sup.program ? "Some(" + log::debug_text(*sup.program) + ")" : std::string("None")) + " }";
}

std::optional<fs::path> unit_file() {
  auto home = env_value("HOME");
  if (!home) return std::nullopt;
  return fs::path(*home) / ".config" / "systemd" / "user" / "zarn.service";
}

namespace {

fs::path default_config_dir() { return fs::path(env_value("HOME").value_or("")) / ".zarn"; }

}  // namespace

std::expected<std::string, UnitUnread> read_unit_text() {
  auto unit = unit_file();
  if (!unit) return std::unexpected(UnitUnread::NoHome);
  auto text = read_text_or_errno(*unit);
  // Only a missing file counts as Absent. A denied read (EACCES) or bytes that are not UTF-8
  // (EILSEQ) mean that a unit may well exist, so they give Unreadable.
  if (!text) return std::unexpected(text.error() == ENOENT ? UnitUnread::Absent : UnitUnread::Unreadable);
  return std::move(*text);
}

UnitInfo unit_info(std::string_view text) { return UnitInfo{unit_config_dir(text), unit_exec_start(text)}; }

std::optional<UnitInfo> read_unit() {
  auto text = read_unit_text();
  if (!text) return std::nullopt;
  return unit_info(*text);
}

// Gives the unit's program only when the unit serves config_dir. A unit that names no directory is
// taken to serve .zarn under HOME. An empty result can therefore mean no unit, a unit for another
// directory, or one without a program.
std::optional<std::string> installed_unit_exec(const fs::path& config_dir) {
  auto info = read_unit();
  if (!info) return std::nullopt;
  fs::path served = info->target_dir ? fs::path(*info->target_dir) : default_config_dir();
  if (!same_path(served, config_dir)) return std::nullopt;
  return info->exec_start;
}

// Gives a supervisor only if the unit file exists, systemctl reports it active and it serves
// config_dir. The file is checked first, so a machine without the unit never starts systemctl. The
// call can block up to systemctl_limit.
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
  // is-active answers through its exit status, so the output can be discarded. A systemctl that
  // cannot be started also counts as inactive, and only a timeout is logged.
  bool active = ran && ran->success();
  if (!ran && ran.error().kind == ProgramFailure::Kind::Timeout)
    log::warn(daemon_target, "systemctl --user is-active zarn.service did not answer in time — treating the unit as inactive",
              {log::field("limit_s", static_cast<long>(systemctl_limit.count()))});

  // Both stay empty if the unit cannot be read; the default directory is then compared, and the
  // supervisor carries no program.
  std::optional<std::string> dir, exec;
  if (auto text = read_text(*unit)) {
    auto info = unit_info(*text);
    dir = std::move(info.target_dir);
    exec = std::move(info.exec_start);
  }
  if (!active) return std::nullopt;
  fs::path served = dir ? fs::path(*dir) : default_config_dir();
  if (!same_path(served, config_dir)) return std::nullopt;
  return ExternalSupervisor{*unit, exec};
}

}  // namespace daemon

namespace daemon_autostart {

fs::path daemon_program() { return locate_shipped_program("zarnd", {}).value_or(fs::path("zarnd")); }

std::optional<fs::path> shipped_tool() { return setup::shipped_tool(); }

std::string shipped_daemon_path() { return to_text_lossy(stable_executable_path(daemon_program()).native()); }

// Rewrites a versioned Homebrew path to the link that follows upgrades, by text alone. For
// /opt/homebrew/Cellar/zarn/1.2/bin/zarnd, the prefix is /opt/homebrew, the formula zarn and the
// tail bin/zarnd, which gives /opt/homebrew/opt/zarn/bin/zarnd. The version between the two
// slashes is dropped; a path without both slashes gives nothing.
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

// Prefers the opt path, but only when it resolves to the very same file: the link may be missing
// or may point at another installed version. A path that cannot be resolved is used as given.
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
  // Adding to i, rather than subtracting from the size, keeps paths of fewer than three parts from
  // wrapping below zero. In /Applications/Zarn.app/Contents/MacOS/zarnd the root is part 0, so the
  // match is at i = 2.
  for (std::size_t i = 0; i + 2 < parts.size(); ++i) {
    if (parts[i].ends_with(".app") && parts[i + 1] == "Contents" && parts[i + 2] == "MacOS") return true;
  }
  return false;
}

// Runs the tool with "daemon" before args and waits for it to end. A run that never reached an
// exit status is reported with the command's label; a finished run that failed is reported in the
// tool's own words where it has any.
std::expected<void, std::string> run_daemon_cli_with(const fs::path& tool, std::span<const std::string> args,
                                                     const fs::path& config_dir, std::chrono::seconds limit,
                                                     std::size_t max_output) {
  std::string label = "zarn daemon";
  for (const auto& a : args) label += " " + a;
  if (args.empty()) label += " ";

  ProgramRun run{tool, {"daemon"}};
  run.args.insert(run.args.end(), args.begin(), args.end());
  // The directory goes through the environment, so args hold just the subcommand and its options.
  run.env.emplace_back("ZARN_CONFIG_DIR", config_dir.string());
  run.input = ProgramRun::Input::Inherit;
  run.limit = limit;
  run.max_output = max_output;
  auto ran = run_program(run);
  if (!ran) {
    switch (ran.error().kind) {
      case ProgramFailure::Kind::Start: return std::unexpected("failed to run " + label + ": " + ran.error().reason);
      case ProgramFailure::Kind::Wait: return std::unexpected("failed to wait on " + label + ": " + ran.error().reason);
      case ProgramFailure::Kind::Timeout:
        return std::unexpected(label + " timed out after " + std::to_string(limit.count()) + "s");
      case ProgramFailure::Kind::Overflow: return std::unexpected(label + " was stopped: " + ran.error().reason);
    }
  }
  if (ran->success()) return {};
  // Error output is preferred, then standard output, and the exit status is the last resort.
  // Output of blanks alone counts as none.
  auto err = to_text_lossy(ran->err);
  if (auto text = trim(err); !text.empty()) return std::unexpected(std::string(text));
  auto out = to_text_lossy(ran->out);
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
