#pragma once

// Finding and running the zarn tool, and the Claude Code plugin marketplace
// that ships with the desktop. Everything here blocks; any thread.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include <zarn/json/tagged.hpp>
#include <zarn/process/spawn.hpp>

namespace zarn::setup {

namespace fs = std::filesystem;
namespace json = zarn::json;

// What `install_claude_plugin` does.
enum class ClaudePluginAction { Install, Update };

constexpr auto enum_def(std::type_identity<ClaudePluginAction>) {
  return json::enumeration<ClaudePluginAction>(
      json::type_info("ClaudePluginAction", "zarn_desktop::commands", {}, json::Naming::camel_case),
      json::variant(ClaudePluginAction::Install, "Install"), json::variant(ClaudePluginAction::Update, "Update"));
}
// The command's reader names the one-member form's value a unit variant.
constexpr std::string_view unit_expected_text(std::type_identity<ClaudePluginAction>) { return "unit variant"; }

// The stage at which a plugin run stopped.
enum class ClaudePluginStage { ResolveInstaller, Install };

constexpr auto enum_def(std::type_identity<ClaudePluginStage>) {
  return json::enumeration<ClaudePluginStage>(
      json::type_info("ClaudePluginStage", "zarn_desktop::commands",
                      json::doc("The real stages of an install/update run, in order. Reported on failure so the\n"
                                " setup dialog reflects genuine progress rather than cosmetic phase timing."),
                      json::Naming::camel_case),
      json::variant(ClaudePluginStage::ResolveInstaller, "ResolveInstaller",
                    json::doc("Locating the bundled `zarn` CLI and the bundled marketplace.")),
      json::variant(ClaudePluginStage::Install, "Install",
                    json::doc("Running `zarn plugin install/update` (which drives `claude plugin ...`).")));
}

// The outcome of a plugin install or update.
struct ClaudePluginInstall {
  struct Done {
    bool operator==(const Done&) const = default;
  };
  struct Failed {
    ClaudePluginStage stage = ClaudePluginStage::ResolveInstaller;
    std::string reason;
    static constexpr json::TypeInfo info = json::type_info("Failed", "zarn_desktop::commands");
    static constexpr auto fields() {
      return json::Pack{
          json::field("stage", &Failed::stage,
                      json::doc("Which real step failed, so the UI marks that step (not every step) as\n"
                                " failed instead of painting a failed run all-green.")),
          json::field("reason", &Failed::reason, json::doc("The message to show."))};
    }
    bool operator==(const Failed&) const = default;
  };

  std::variant<Done, Failed> value;

  static constexpr json::TypeInfo info = json::type_info("ClaudePluginInstall", "zarn_desktop::commands");
  static constexpr auto variants() {
    return json::tagged(json::tag("kind"), json::VariantNaming{json::Naming::camel_case}, json::alt<Done>("Done"),
                        json::alt<Failed>("Failed"));
  }
  bool operator==(const ClaudePluginInstall&) const = default;
};

// The zarn tool a user would run: "zarn" on the desktop's PATH when its
// "--version" succeeds (given by the path it was found at, never searched
// again), else the first regular file of ~/.local/bin/zarn,
// /opt/homebrew/bin/zarn, /usr/local/bin/zarn and ~/.cargo/bin/zarn, else
// the shipped tool.
[[nodiscard]] std::optional<fs::path> locate_installed_cli();
// The same with the shipped tool given (none: no last resort).
[[nodiscard]] std::optional<fs::path> locate_installed_cli(const std::optional<fs::path>& shipped);
// The "--version" of that tool (its last word), or nothing.
[[nodiscard]] std::optional<std::string> installed_cli_version();
[[nodiscard]] std::optional<std::string> installed_cli_version(const std::optional<fs::path>& shipped);

inline constexpr std::string_view marketplace_dir_name = "claude-plugin-marketplace";

// Both ".claude-plugin/marketplace.json" and
// "plugins/tavlo-peer/.claude-plugin/plugin.json" are regular files in `dir`.
[[nodiscard]] bool is_bundled_marketplace(const fs::path& dir);
// "claude-plugin-marketplace" in the resource directory when it is a
// marketplace, else the source tree `dev_root` made canonical when it is one.
[[nodiscard]] std::optional<fs::path> bundled_marketplace_dir(const std::optional<fs::path>& resource_dir,
                                                              const fs::path& dev_root);
// The member "version" of a plugin manifest's text, when the text is a JSON
// object whose "version" is a string.
[[nodiscard]] std::optional<std::string> manifest_version(std::string_view text);
// The "version" string of the marketplace's plugin manifest.
[[nodiscard]] std::optional<std::string> bundled_plugin_version(const std::optional<fs::path>& marketplace);

// How long a plugin run may take before it is killed.
inline constexpr std::chrono::seconds plugin_run_limit{75};

// "\nstdout:\n…\nstderr:\n…" from the trimmed outputs, cut to "\n..." and
// the last 1600 bytes (at a character boundary) when longer.
[[nodiscard]] std::string format_cli_failure(std::string_view out, std::string_view err);

// Runs `zarn plugin install --source SOURCE` or `zarn plugin update` with
// the shipped tool (else the one a user would run). The page's source must
// name an existing local marketplace directory that belongs to the user
// (the directory and its plugin directory), unless it is `marketplace`
// itself; it is passed as its canonical path, one argument. An empty source
// uses `marketplace`.
[[nodiscard]] ClaudePluginInstall run_cli(ClaudePluginAction action, const std::optional<std::string>& source,
                                          const std::optional<fs::path>& marketplace);
// The same with the tool given, a time limit and an output bound.
[[nodiscard]] ClaudePluginInstall run_cli_with(const std::optional<fs::path>& tool, ClaudePluginAction action,
                                               const std::optional<std::string>& source,
                                               const std::optional<fs::path>& marketplace,
                                               std::chrono::milliseconds limit = plugin_run_limit,
                                               std::size_t max_output = process::output_limit);

}  // namespace zarn::setup
