/*
 * Locates the zarn tool and the plugin marketplace, then runs `zarn plugin install` or `zarn
 * plugin update` and reports Done, or Failed with a stage and a text. `run_cli` picks the tool and
 * hands it to `run_cli_with`, which settles the source directory, builds the arguments and runs
 * them. A source given by the caller is checked before anything runs, because its hooks will run
 * as the user. Output of a failed run is shortened by `format_cli_failure` and appended to the
 * message.
 */
#include <zarn/setup/plugin.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <zarn/json/node.hpp>
#include <zarn/setup/install_record.hpp>
#include <zarn/setup/process.hpp>
#include <zarn/setup/text.hpp>

namespace zarn::setup {

namespace {

constexpr std::size_t details_limit = 1600;
// 1u << 20 is 1048576 bytes, the bound given when `bundled_plugin_version` reads a manifest.
constexpr std::size_t manifest_limit = 1u << 20;
constexpr std::string_view marketplace_manifest = ".claude-plugin/marketplace.json";
constexpr std::string_view plugin_manifest = "plugins/tavlo-peer/.claude-plugin/plugin.json";
constexpr std::string_view plugin_dir = "plugins/tavlo-peer";

// With an error code, is_regular_file answers false instead of throwing when the path cannot be
// examined. Links are followed.
bool regular_file(const fs::path& p) {
  std::error_code ec;
  return !has_nul(p) && fs::is_regular_file(p, ec);
}

ClaudePluginInstall failed(ClaudePluginStage stage, std::string reason) {
  return {ClaudePluginInstall::Failed{stage, std::move(reason)}};
}

// The first of the source directory and the plugin directory in it (links
// followed) that belongs to another user, or cannot be examined.
std::optional<fs::path> foreign_part(const fs::path& source) {
  for (const auto& part : {source, join(source, plugin_dir)}) {
    struct stat st {};
    // A failed stat counts as foreign, so an unreadable part is refused and not let through. The
    // owner is compared with the effective user, so for an ordinary user a directory of root is
    // foreign too.
    if (::stat(part.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return part;
  }
  return std::nullopt;
}

// The first path must already be canonical. The bundled one is resolved here as well, or a link on
// the way to it would make the same directory look different.
bool is_marketplace_of(const fs::path& canonical, const std::optional<fs::path>& marketplace) {
  if (!marketplace || has_nul(*marketplace)) return false;
  std::error_code ec;
  auto bundled = fs::canonical(*marketplace, ec);
  return !ec && bundled == canonical;
}

// An error number of 0 means the system gave no cause, so the failure's own reason is used.
std::string system_text(const ProgramFailure& f) {
  return f.error_number ? os_error_text(f.error_number) : f.reason;
}

}  // namespace

std::optional<fs::path> locate_installed_cli() { return locate_installed_cli(shipped_tool()); }

// Tries PATH, then the fixed places, then falls back to the shipped program, which may itself be
// empty. A zarn on PATH must answer `--version` successfully, while the fixed places need only
// hold a regular file.
std::optional<fs::path> locate_installed_cli(const std::optional<fs::path>& shipped) {
  // The user's own zarn first, found the way a shell would, then run by the
  // path it was found at.
  if (const char* path = std::getenv("PATH")) {
    // Only the first executable match is tried. If it fails to run, the search goes on with the
    // fixed places, not with later PATH entries.
    if (auto found = find_in_path(path, "zarn", &is_executable_file)) {
      ProgramRun run{*found, {"--version"}};
      // Without a limit, a program that hangs would hold up the whole search.
      run.limit = probe_limit;
      auto ran = run_program(run);
      if (ran && ran->success()) return found;
    }
  }
  std::vector<fs::path> candidates;
  const char* home = std::getenv("HOME");
  if (home) candidates.push_back(join(join(fs::path(home), ".local/bin"), "zarn"));
  candidates.emplace_back("/opt/homebrew/bin/zarn");
  candidates.emplace_back("/usr/local/bin/zarn");
  if (home) candidates.push_back(join(join(fs::path(home), ".cargo/bin"), "zarn"));
  for (const auto& c : candidates)
    if (regular_file(c)) return c;
  return shipped;
}

std::optional<std::string> installed_cli_version() { return installed_cli_version(shipped_tool()); }

std::optional<std::string> installed_cli_version(const std::optional<fs::path>& shipped) {
  auto tool = locate_installed_cli(shipped);
  if (!tool) return std::nullopt;
  return probe_version(*tool);
}

// Both manifests must exist as regular files; their contents are not read here.
bool is_bundled_marketplace(const fs::path& dir) {
  return regular_file(join(dir, marketplace_manifest)) && regular_file(join(dir, plugin_manifest));
}

// Prefers the resource directory and falls back to the development root. The first is returned as
// joined, the second in canonical form.
std::optional<fs::path> bundled_marketplace_dir(const std::optional<fs::path>& resource_dir, const fs::path& dev_root) {
  if (resource_dir) {
    auto candidate = join(*resource_dir, marketplace_dir_name);
    if (is_bundled_marketplace(candidate)) return candidate;
  }
  if (has_nul(dev_root)) return std::nullopt;
  std::error_code ec;
  auto root = fs::canonical(dev_root, ec);
  if (ec) return std::nullopt;
  if (is_bundled_marketplace(root)) return root;
  return std::nullopt;
}

// Malformed text, a document that is not an object, and a missing or non-string version all give
// an empty result: `{"version": 3}` has no version here.
std::optional<std::string> manifest_version(std::string_view text) {
  auto doc = json::parse_value(text);
  if (!doc || doc->kind() != json::Node::Kind::object) return std::nullopt;
  const auto* version = doc->find("version");
  if (!version || version->kind() != json::Node::Kind::string) return std::nullopt;
  return version->as_string();
}

std::optional<std::string> bundled_plugin_version(const std::optional<fs::path>& marketplace) {
  if (!marketplace) return std::nullopt;
  auto text = read_small_file(join(*marketplace, plugin_manifest), manifest_limit);
  if (!text) return std::nullopt;
  return manifest_version(*text);
}

// The result begins with a newline, so callers can append it straight to a sentence. A stream with
// only white space gets no heading: an empty stdout and a stderr of `denied` give
// `\nstderr:\ndenied`.
std::string format_cli_failure(std::string_view out, std::string_view err) {
  std::string details;
  auto section = [&](std::string_view name, std::string_view bytes) {
    auto text = to_text_lossy(bytes);
    auto trimmed = trim_unicode(text);
    if (trimmed.empty()) return;
    details += "\n";
    details += name;
    details += ":\n";
    details += trimmed;
  };
  section("stdout", out);
  section("stderr", err);
  if (details.size() <= details_limit) return details;
  // Keeps the end of the output. Of 2000 bytes, cut starts at 400 and the last 1600 remain; if
  // byte 400 lies inside a UTF-8 character, cut moves forward to the next one. The leading `\n...`
  // comes on top of the limit.
  auto cut = details.size() - details_limit;
  while (cut < details.size() && (static_cast<unsigned char>(details[cut]) & 0xC0) == 0x80) ++cut;
  return "\n..." + details.substr(cut);
}

// The source and the marketplace matter only for an install; an update ignores both. The stage in
// a failure tells whether the problem arose before the tool was run or while running it.
ClaudePluginInstall run_cli_with(const std::optional<fs::path>& tool, ClaudePluginAction action,
                                 const std::optional<std::string>& source, const std::optional<fs::path>& marketplace,
                                 std::chrono::milliseconds limit, std::size_t max_output) {
  if (!tool) return failed(ClaudePluginStage::ResolveInstaller, "The bundled zarn CLI was not found in this app build");

  std::vector<std::string> args;
  if (action == ClaudePluginAction::Update) {
    args = {"plugin", "update"};
  } else {
    std::string chosen;
    // A source of white space only is treated like none, so the bundled marketplace is used.
    auto given = source ? trim_unicode(*source) : std::string_view{};
    if (!given.empty()) {
      // The page may only point at a marketplace on this machine: whatever
      // it names is installed as hooks that run the user's tools.
      fs::path dir{std::string(given)};
      std::error_code ec;
      // Resolving links and `..` first means that all checks below look at the real directory.
      auto canonical = has_nul(dir) ? fs::path() : fs::canonical(dir, ec);
      // The order matters: an empty path marks a NUL or a failed resolve, and ec must be read
      // before is_directory reuses it.
      if (canonical.empty() || ec || !fs::is_directory(canonical, ec) || !is_bundled_marketplace(canonical))
        return failed(ClaudePluginStage::ResolveInstaller,
                      "The plugin source must be a local plugin marketplace directory (holding " +
                          std::string(marketplace_manifest) + " and " + std::string(plugin_manifest) +
                          "): " + std::string(given));
      // Its hooks will run as the user: only the user's own directory, or
      // the marketplace that ships with the desktop (whoever installed it).
      if (!is_marketplace_of(canonical, marketplace)) {
        if (auto stranger = foreign_part(canonical))
          return failed(ClaudePluginStage::ResolveInstaller,
                        "The plugin source must be a directory of your own or the bundled marketplace: " +
                            display(*stranger) + " belongs to another user");
      }
      // The resolved path is passed on, not the text given, so the tool is pointed at the
      // directory that was checked.
      chosen = display(canonical);
    } else if (marketplace) {
      chosen = display(*marketplace);
    } else {
      return failed(ClaudePluginStage::ResolveInstaller,
                    "Bundled Claude plugin marketplace was not found in this app build");
    }
    args = {"plugin", "install", "--source", std::move(chosen)};
  }

  // This line serves the messages only. The program gets its arguments as a list, so a space in a
  // path needs no quoting.
  std::string command = display(*tool);
  for (const auto& a : args) command += " " + a;

  ProgramRun run{*tool, args};
  run.limit = limit;
  run.max_output = max_output;
  auto ran = run_program(run);
  // An error here means the run did not finish normally; a program that ended with a bad status is
  // handled after the switch. Timeout and Overflow carry the output gathered so far, so it is
  // added to their messages.
  if (!ran) {
    const auto& f = ran.error();
    switch (f.kind) {
      case ProgramFailure::Kind::Start:
        return failed(ClaudePluginStage::Install, "running `" + command + "`: " + system_text(f));
      case ProgramFailure::Kind::Wait:
        return failed(ClaudePluginStage::Install, "waiting for `" + command + "`: " + system_text(f));
      case ProgramFailure::Kind::Timeout:
        // The cast drops fractions of a second: a limit of 1500 ms is reported as 1s.
        return failed(ClaudePluginStage::Install,
                      "`" + command + "` timed out after " +
                          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + "s" +
                          format_cli_failure(f.out, f.err));
      case ProgramFailure::Kind::Overflow:
        return failed(ClaudePluginStage::Install,
                      "`" + command + "` was stopped: " + f.reason + format_cli_failure(f.out, f.err));
    }
  }
  if (ran->success()) return {ClaudePluginInstall::Done{}};
  return failed(ClaudePluginStage::Install, "`" + command + "` failed with " + exit_status_text(ran->wait_status) +
                                                format_cli_failure(ran->out, ran->err));
}

// Prefers the shipped tool, the reverse of `locate_installed_cli`, where the user's own zarn comes
// first.
ClaudePluginInstall run_cli(ClaudePluginAction action, const std::optional<std::string>& source,
                            const std::optional<fs::path>& marketplace) {
  auto tool = shipped_tool();
  if (!tool) tool = locate_installed_cli();
  return run_cli_with(tool, action, source, marketplace, plugin_run_limit);
}

}  // namespace zarn::setup
