/*
 * Finds which zarn a terminal would run and sets that beside the Claude checks in one result. The
 * login shell is asked for its PATH through one shared cell, which keeps the answer until told to
 * forget it, and the process environment stands in when the shell gives none. resolve_terminal_cli
 * takes the first zarn on that PATH, compares it with the installed and shipped paths and probes
 * its version. resolve gathers the live inputs, and resolve_with runs the checks one after another
 * on what it is passed.
 */
#include <zarn/setup/cli.hpp>

#include <sys/stat.h>

#include <cstdlib>

#include <zarn/base.hpp>
#include <zarn/setup/process.hpp>
#include <zarn/setup/text.hpp>

namespace zarn::setup {

namespace {

// Asks about the entry itself, where leads_somewhere asks about what it points to; the two
// together recognise a dangling link.
bool entry_exists(const fs::path& p) {
  struct stat st {};
  return !has_nul(p) && ::lstat(p.c_str(), &st) == 0;
}
bool leads_somewhere(const fs::path& p) {
  struct stat st {};
  return !has_nul(p) && ::stat(p.c_str(), &st) == 0;
}

// The entries of a PATH text, empty ones kept.
std::vector<std::string_view> path_entries(std::string_view list) {
  // "/a::/b" gives "/a", "" and "/b", and an empty text gives one empty entry. The views point
  // into `list`, which must outlive them.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    auto colon = list.find(':', start);
    out.push_back(list.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) return out;
    start = colon + 1;
  }
}

struct Found {
  fs::path tool;
  std::string_view entry;
};

std::optional<Found> find_zarn(std::string_view list) {
  for (auto entry : path_entries(list)) {
    // A relative entry (the empty one is the working directory) would have
    // the desktop run whatever lies where it happens to run.
    if (!entry.starts_with('/')) continue;
    auto candidate = join(fs::path(std::string(entry)), "zarn");
    std::error_code ec;
    if (!has_nul(candidate) && fs::is_regular_file(candidate, ec)) return Found{candidate, entry};
  }
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------- login shell

std::string_view login_shell_flag(const fs::path& shell) {
  // A shell that is both login and interactive reads the startup files of both kinds, either of
  // which may set the PATH.
  auto name = shell.filename().native();
  return name == "bash" || name == "zsh" ? "-lic" : "-c";
}

std::optional<std::string> capture_login_shell_path(const std::optional<std::string>& shell_env,
                                                    std::chrono::milliseconds limit, std::size_t max_output) {
  fs::path shell = shell_env && !shell_env->empty() ? fs::path(*shell_env) : fs::path("/bin/sh");
  ProgramRun run{shell, {std::string(login_shell_flag(shell)), "printf %s \"$PATH\""}};
  run.limit = limit;
  run.max_output = max_output;
  run.own_session = true;
  auto ran = run_program(run);
  if (!ran || !ran->success() || !valid_utf8(ran->out)) return std::nullopt;
  std::string_view text = ran->out;
  // Only line breaks are cut from the ends, since a space may belong to a directory name.
  auto line_break = [](char c) { return c == '\n' || c == '\r'; };
  while (!text.empty() && line_break(text.front())) text.remove_prefix(1);
  while (!text.empty() && line_break(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> LoginPathCell::captured() {
  std::lock_guard hold(m_lock);
  // The lock is held through the capture, so callers arriving together wait for one shell run. A
  // capture that gave nothing is kept too, and not tried again before forget().
  if (!m_value) m_value = m_capture();
  return *m_value;
}

void LoginPathCell::forget() {
  std::lock_guard hold(m_lock);
  m_value.reset();
}

std::optional<std::string> LoginPathCell::terminal_path() {
  if (auto text = captured()) return text;
  return env_value("PATH");
}

LoginPathCell& login_path_cell() {
  // SHELL is read when the capture runs, not when the cell is made, so a change shows after
  // forget().
  static LoginPathCell cell([] { return capture_login_shell_path(env_value("SHELL")); });
  return cell;
}

std::optional<std::string> login_shell_path() { return login_path_cell().captured(); }
std::optional<std::string> terminal_path() { return login_path_cell().terminal_path(); }

// ---------------------------------------------------------------- terminal resolution

CliResolution CliResolution::failed_job() {
  const std::string host(claude_host);
  const std::vector<std::string> checked{"CLI resolution task failed"};
  return {{TerminalCliVerdict::Missing{}},
          {HookCliVerdict::HostMissing{host, checked}},
          {AgentTeamsVerdict::HostMissing{host, checked}},
          {TeamCreateVerdict::HostMissing{host}},
          {CurrentClaudeSessionVerdict::NotRequested{}}};
}

bool same_path_canonical(const fs::path& a, const fs::path& b) {
  // Settles equal spellings without the disk. canonical needs both paths to exist, and only it
  // sees that a link and its target are one file.
  if (same_path(a, b)) return true;
  if (has_nul(a) || has_nul(b)) return false;
  std::error_code ea, eb;
  auto ca = fs::canonical(a, ea);
  auto cb = fs::canonical(b, eb);
  if (ea || eb) return false;
  return same_path(ca, cb);
}

TerminalCliVerdict resolve_terminal_cli(const std::optional<std::string>& terminal_path,
                                        const std::optional<InstalledTool>& ours,
                                        const std::optional<fs::path>& shipped) {
  using V = TerminalCliVerdict;
  std::optional<Found> found;
  if (terminal_path) found = find_zarn(*terminal_path);

  if (!found) {
    // find_zarn passes over a dangling link, so an installed link whose target is gone is told
    // apart from no install here.
    if (ours && entry_exists(ours->our_path()) && !leads_somewhere(ours->our_path()))
      return {V::DanglingOurs{display(ours->our_path())}};
    return {V::Missing{}};
  }

  bool is_ours = (shipped && same_path_canonical(found->tool, *shipped)) ||
                 (ours && ours->target && same_path_canonical(found->tool, *ours->target)) ||
                 (ours && same_path_canonical(found->tool, ours->hook));
  // Runs the found program, whether ours or not; getting no version leaves the kind of verdict
  // unchanged.
  auto version = probe_version(found->tool);
  if (is_ours) return {V::Ours{display(found->tool), std::move(version)}};

  bool present = ours && leads_somewhere(ours->our_path());
  bool shadows = false;
  if (present) {
    fs::path found_dir(std::string(found->entry));
    auto our_dir = ours->our_path().parent_path();
    std::optional<std::size_t> found_at, ours_at;
    auto entries = path_entries(*terminal_path);
    // Positions on the PATH decide: with "/usr/bin:/home/u/bin", a zarn found in the first and
    // ours in the second, 0 < 1 means ours is shadowed. If our directory is not on the PATH,
    // nothing is shadowed. same_path lets "/usr/bin/" match "/usr/bin".
    for (std::size_t i = 0; i < entries.size(); ++i) {
      fs::path entry{std::string(entries[i])};
      if (!found_at && same_path(entry, found_dir)) found_at = i;
      if (!ours_at && same_path(entry, our_dir)) ours_at = i;
    }
    shadows = found_at && ours_at && *found_at < *ours_at;
  }
  std::optional<std::string> ours_text;
  if (present) ours_text = display(ours->our_path());
  return {V::Foreign{display(found->tool), std::move(version), shadows, std::move(ours_text)}};
}

CliResolution resolve_with(const std::optional<std::string>& terminal_path, const SetupEnv& env,
                           const std::optional<InstalledTool>& ours, const std::optional<fs::path>& shipped,
                           const ResolveOptions& options) {
  CliResolution r;
  r.terminal = resolve_terminal_cli(terminal_path, ours, shipped);
  r.hook = check_hook_cli(env, options.plugin_version);
  r.teams = check_agent_teams(env, options.expected_team);
  r.team_create = check_team_create(env);
  r.current_session = check_current_session(options.host, options.host_pid);
  return r;
}

CliResolution resolve(const std::optional<InstalledTool>& ours, const std::optional<fs::path>& shipped,
                      const ResolveOptions& options) {
  auto path = terminal_path();
  // The terminal's PATH finds zarn, but the Claude checks use the PATH of this process.
  return resolve_with(path, SetupEnv::capture(), ours, shipped, options);
}

}  // namespace zarn::setup
