#pragma once

// The records with which local setup answers the page: the tool's install scope
// and outcomes, the setup diagnosis with its five verdicts, and the coding-agent
// plugin's action, stage and outcome. Each is declared once through the record
// mechanism, which gives its JSON form and its description for the page's
// bindings. Verdicts and outcomes are objects tagged by "kind" with camelCase
// variant names and snake_case members.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include <zarn/json/tagged.hpp>

namespace zarn::setup {

namespace json = zarn::json;

inline constexpr std::string_view cli_install_module = "zarn_desktop::cli_install";
inline constexpr std::string_view cli_module = "zarn_setup::cli";
inline constexpr std::string_view claude_module = "zarn_setup::claude";
inline constexpr std::string_view commands_module = "zarn_desktop::commands";

// Where the tool is installed; the page always sends "userLocal".
enum class CliInstallScope { UserLocal };
constexpr auto enum_def(std::type_identity<CliInstallScope>) {
  return json::enumeration<CliInstallScope>(
      json::type_info("CliInstallScope", cli_install_module, {}, json::Naming::camel_case),
      json::variant(CliInstallScope::UserLocal, "UserLocal"));
}

// The outcome of installing the tool (and, for Repaired, Conflict and Failed,
// of the start-up reconcile).
struct CliInstall {
  struct Linked {
    std::string path;
    bool dir_on_path = false;
    static constexpr json::TypeInfo info = json::type_info("Linked", cli_install_module);
    static constexpr auto fields() {
      return std::tuple{json::field("path", &Linked::path), json::field("dir_on_path", &Linked::dir_on_path)};
    }
    bool operator==(const Linked&) const = default;
  };
  struct Copied {
    std::string path;
    std::string version;
    bool dir_on_path = false;
    static constexpr json::TypeInfo info = json::type_info("Copied", cli_install_module);
    static constexpr auto fields() {
      return std::tuple{json::field("path", &Copied::path), json::field("version", &Copied::version),
                        json::field("dir_on_path", &Copied::dir_on_path)};
    }
    bool operator==(const Copied&) const = default;
  };
  struct AlreadyOurs {
    std::string path;
    bool dir_on_path = false;
    static constexpr json::TypeInfo info = json::type_info("AlreadyOurs", cli_install_module);
    static constexpr auto fields() {
      return std::tuple{json::field("path", &AlreadyOurs::path),
                        json::field("dir_on_path", &AlreadyOurs::dir_on_path)};
    }
    bool operator==(const AlreadyOurs&) const = default;
  };
  struct Repaired {
    std::string path;
    static constexpr json::TypeInfo info = json::type_info("Repaired", cli_install_module);
    static constexpr auto fields() { return std::tuple{json::field("path", &Repaired::path)}; }
    bool operator==(const Repaired&) const = default;
  };
  struct Conflict {
    std::string existing;
    std::optional<std::string> version;
    static constexpr json::TypeInfo info = json::type_info("Conflict", cli_install_module);
    static constexpr auto fields() {
      return std::tuple{json::field("existing", &Conflict::existing), json::field("version", &Conflict::version)};
    }
    bool operator==(const Conflict&) const = default;
  };
  struct NeedsPathEntry {
    std::string dir;
    static constexpr json::TypeInfo info = json::type_info("NeedsPathEntry", cli_install_module);
    static constexpr auto fields() { return std::tuple{json::field("dir", &NeedsPathEntry::dir)}; }
    bool operator==(const NeedsPathEntry&) const = default;
  };
  struct Failed {
    std::string reason;
    static constexpr json::TypeInfo info = json::type_info("Failed", cli_install_module);
    static constexpr auto fields() { return std::tuple{json::field("reason", &Failed::reason)}; }
    bool operator==(const Failed&) const = default;
  };

  std::variant<Linked, Copied, AlreadyOurs, Repaired, Conflict, NeedsPathEntry, Failed> value;

  static constexpr json::TypeInfo info = json::type_info("CliInstall", cli_install_module);
  static constexpr auto variants() {
    return json::tagged(json::tag("kind"), json::VariantNaming{json::Naming::camel_case},
                        json::alt<Linked>("Linked"), json::alt<Copied>("Copied"),
                        json::alt<AlreadyOurs>("AlreadyOurs"), json::alt<Repaired>("Repaired"),
                        json::alt<Conflict>("Conflict"), json::alt<NeedsPathEntry>("NeedsPathEntry"),
                        json::alt<Failed>("Failed"));
  }
  bool operator==(const CliInstall&) const = default;
};

// The outcome of removing what the installer placed.
struct CliUninstall {
  struct Removed {
    std::string path;
    static constexpr json::TypeInfo info = json::type_info("Removed", cli_install_module);
    static constexpr auto fields() { return std::tuple{json::field("path", &Removed::path)}; }
    bool operator==(const Removed&) const = default;
  };
  struct NotInstalled {
    bool operator==(const NotInstalled&) const = default;
  };
  struct NotOurs {
    std::string existing;
    static constexpr json::TypeInfo info = json::type_info("NotOurs", cli_install_module);
    static constexpr auto fields() { return std::tuple{json::field("existing", &NotOurs::existing)}; }
    bool operator==(const NotOurs&) const = default;
  };
  struct Failed {
    std::string reason;
    static constexpr json::TypeInfo info = json::type_info("Failed", cli_install_module);
    static constexpr auto fields() { return std::tuple{json::field("reason", &Failed::reason)}; }
    bool operator==(const Failed&) const = default;
  };

  std::variant<Removed, NotInstalled, NotOurs, Failed> value;

  static constexpr json::TypeInfo info = json::type_info("CliUninstall", cli_install_module);
  static constexpr auto variants() {
    return json::tagged(json::tag("kind"), json::VariantNaming{json::Naming::camel_case},
                        json::alt<Removed>("Removed"), json::alt<NotInstalled>("NotInstalled"),
                        json::alt<NotOurs>("NotOurs"), json::alt<Failed>("Failed"));
  }
  bool operator==(const CliUninstall&) const = default;
};

// Which zarn tool a terminal would run.
struct TerminalCliVerdict {
  struct Missing {
    bool operator==(const Missing&) const = default;
  };
  struct Ours {
    std::string path;
    std::optional<std::string> version;
    static constexpr json::TypeInfo info = json::type_info("Ours", cli_module);
    static constexpr auto fields() {
      return std::tuple{json::field("path", &Ours::path), json::field("version", &Ours::version)};
    }
    bool operator==(const Ours&) const = default;
  };
  struct Foreign {
    std::string path;
    std::optional<std::string> version;
    bool shadows_ours = false;
    std::optional<std::string> ours;
    static constexpr json::TypeInfo info = json::type_info("Foreign", cli_module);
    static constexpr auto fields() {
      return std::tuple{json::field("path", &Foreign::path), json::field("version", &Foreign::version),
                        json::field("shadows_ours", &Foreign::shadows_ours), json::field("ours", &Foreign::ours)};
    }
    bool operator==(const Foreign&) const = default;
  };
  struct DanglingOurs {
    std::string path;
    static constexpr json::TypeInfo info = json::type_info("DanglingOurs", cli_module);
    static constexpr auto fields() { return std::tuple{json::field("path", &DanglingOurs::path)}; }
    bool operator==(const DanglingOurs&) const = default;
  };

  std::variant<Missing, Ours, Foreign, DanglingOurs> value;

  static constexpr json::TypeInfo info = json::type_info("TerminalCliVerdict", cli_module);
  static constexpr auto variants() {
    return json::tagged(json::tag("kind"), json::VariantNaming{json::Naming::camel_case},
                        json::alt<Missing>("Missing"), json::alt<Ours>("Ours"), json::alt<Foreign>("Foreign"),
                        json::alt<DanglingOurs>("DanglingOurs"));
  }
  bool operator==(const TerminalCliVerdict&) const = default;
};

// The state of the coding-agent plugin's hooks.
struct HookCliVerdict {
  struct HostMissing {
    std::string host;
    std::vector<std::string> checked;
    static constexpr json::TypeInfo info = json::type_info("HostMissing", claude_module);
    static constexpr auto fields() {
      return std::tuple{json::field("host", &HostMissing::host), json::field("checked", &HostMissing::checked)};
    }
    bool operator==(const HostMissing&) const = default;
  };
  struct Missing {
    std::vector<std::string> checked;
    static constexpr json::TypeInfo info = json::type_info("Missing", claude_module);
    static constexpr auto fields() { return std::tuple{json::field("checked", &Missing::checked)}; }
    bool operator==(const Missing&) const = default;
  };
  struct Stale {
    std::string version;
    std::string hooks_path;
    static constexpr json::TypeInfo info = json::type_info("Stale", claude_module);
    static constexpr auto fields() {
      return std::tuple{json::field("version", &Stale::version), json::field("hooks_path", &Stale::hooks_path)};
    }
    bool operator==(const Stale&) const = default;
  };
  struct Outdated {
    std::string installed;
    std::string bundled;
    std::string hooks_path;
    static constexpr json::TypeInfo info = json::type_info("Outdated", claude_module);
    static constexpr auto fields() {
      return std::tuple{json::field("installed", &Outdated::installed), json::field("bundled", &Outdated::bundled),
                        json::field("hooks_path", &Outdated::hooks_path)};
    }
    bool operator==(const Outdated&) const = default;
  };
  struct Ok {
    std::string version;
    std::string hooks_path;
    static constexpr json::TypeInfo info = json::type_info("Ok", claude_module);
    static constexpr auto fields() {
      return std::tuple{json::field("version", &Ok::version), json::field("hooks_path", &Ok::hooks_path)};
    }
    bool operator==(const Ok&) const = default;
  };
  struct Unknown {
    std::string version;
    std::string hooks_path;
    std::string reason;
    static constexpr json::TypeInfo info = json::type_info("Unknown", claude_module);
    static constexpr auto fields() {
      return std::tuple{json::field("version", &Unknown::version), json::field("hooks_path", &Unknown::hooks_path),
                        json::field("reason", &Unknown::reason)};
    }
    bool operator==(const Unknown&) const = default;
  };

  std::variant<HostMissing, Missing, Stale, Outdated, Ok, Unknown> value;

  static constexpr json::TypeInfo info = json::type_info("HookCliVerdict", claude_module);
  static constexpr auto variants() {
    return json::tagged(json::tag("kind"), json::VariantNaming{json::Naming::camel_case},
                        json::alt<HostMissing>("HostMissing"), json::alt<Missing>("Missing"),
                        json::alt<Stale>("Stale"), json::alt<Outdated>("Outdated"), json::alt<Ok>("Ok"),
                        json::alt<Unknown>("Unknown"));
  }
  bool operator==(const HookCliVerdict&) const = default;
};

// Whether agent teams are set up.
struct AgentTeamsVerdict {
  struct HostMissing {
    std::string host;
    std::vector<std::string> checked;
    static constexpr json::TypeInfo info = json::type_info("HostMissing", claude_module);
    static constexpr auto fields() {
      return std::tuple{json::field("host", &HostMissing::host), json::field("checked", &HostMissing::checked)};
    }
    bool operator==(const HostMissing&) const = default;
  };
  struct NoLedTeams {
    std::string teams_dir;
    std::vector<std::string> unled_teams;
    static constexpr json::TypeInfo info = json::type_info("NoLedTeams", claude_module);
    static constexpr auto fields() {
      return std::tuple{json::field("teams_dir", &NoLedTeams::teams_dir),
                        json::field("unled_teams", &NoLedTeams::unled_teams)};
    }
    bool operator==(const NoLedTeams&) const = default;
  };
  struct Ready {
    std::string teams_dir;
    std::vector<std::string> led_teams;
    static constexpr json::TypeInfo info = json::type_info("Ready", claude_module);
    static constexpr auto fields() {
      return std::tuple{json::field("teams_dir", &Ready::teams_dir), json::field("led_teams", &Ready::led_teams)};
    }
    bool operator==(const Ready&) const = default;
  };
  struct ExpectedMissing {
    std::string team;
    std::string team_dir;
    std::vector<std::string> led_teams;
    static constexpr json::TypeInfo info = json::type_info("ExpectedMissing", claude_module);
    static constexpr auto fields() {
      return std::tuple{json::field("team", &ExpectedMissing::team),
                        json::field("team_dir", &ExpectedMissing::team_dir),
                        json::field("led_teams", &ExpectedMissing::led_teams)};
    }
    bool operator==(const ExpectedMissing&) const = default;
  };
  struct ExpectedUnled {
    std::string team;
    std::string team_dir;
    std::vector<std::string> led_teams;
    static constexpr json::TypeInfo info = json::type_info("ExpectedUnled", claude_module);
    static constexpr auto fields() {
      return std::tuple{json::field("team", &ExpectedUnled::team), json::field("team_dir", &ExpectedUnled::team_dir),
                        json::field("led_teams", &ExpectedUnled::led_teams)};
    }
    bool operator==(const ExpectedUnled&) const = default;
  };
  struct ExpectedReady {
    std::string team;
    std::string config_path;
    static constexpr json::TypeInfo info = json::type_info("ExpectedReady", claude_module);
    static constexpr auto fields() {
      return std::tuple{json::field("team", &ExpectedReady::team),
                        json::field("config_path", &ExpectedReady::config_path)};
    }
    bool operator==(const ExpectedReady&) const = default;
  };

  std::variant<HostMissing, NoLedTeams, Ready, ExpectedMissing, ExpectedUnled, ExpectedReady> value;

  static constexpr json::TypeInfo info = json::type_info("AgentTeamsVerdict", claude_module);
  static constexpr auto variants() {
    return json::tagged(json::tag("kind"), json::VariantNaming{json::Naming::camel_case},
                        json::alt<HostMissing>("HostMissing"), json::alt<NoLedTeams>("NoLedTeams"),
                        json::alt<Ready>("Ready"), json::alt<ExpectedMissing>("ExpectedMissing"),
                        json::alt<ExpectedUnled>("ExpectedUnled"), json::alt<ExpectedReady>("ExpectedReady"));
  }
  bool operator==(const AgentTeamsVerdict&) const = default;
};

// Whether TeamCreate can be used; only Claude Code itself can tell for sure.
struct TeamCreateVerdict {
  struct HostMissing {
    std::string host;
    static constexpr json::TypeInfo info = json::type_info("HostMissing", claude_module);
    static constexpr auto fields() { return std::tuple{json::field("host", &HostMissing::host)}; }
    bool operator==(const HostMissing&) const = default;
  };
  struct NeedsInClaudeCheck {
    std::string detail;
    static constexpr json::TypeInfo info = json::type_info("NeedsInClaudeCheck", claude_module);
    static constexpr auto fields() { return std::tuple{json::field("detail", &NeedsInClaudeCheck::detail)}; }
    bool operator==(const NeedsInClaudeCheck&) const = default;
  };

  std::variant<HostMissing, NeedsInClaudeCheck> value;

  static constexpr json::TypeInfo info = json::type_info("TeamCreateVerdict", claude_module);
  static constexpr auto variants() {
    return json::tagged(json::tag("kind"), json::VariantNaming{json::Naming::camel_case},
                        json::alt<HostMissing>("HostMissing"), json::alt<NeedsInClaudeCheck>("NeedsInClaudeCheck"));
  }
  bool operator==(const TeamCreateVerdict&) const = default;
};

// Whether the coding-agent session that asked is still alive.
struct CurrentClaudeSessionVerdict {
  struct NotRequested {
    bool operator==(const NotRequested&) const = default;
  };
  struct UnsupportedHost {
    std::string host;
    static constexpr json::TypeInfo info = json::type_info("UnsupportedHost", claude_module);
    static constexpr auto fields() { return std::tuple{json::field("host", &UnsupportedHost::host)}; }
    bool operator==(const UnsupportedHost&) const = default;
  };
  struct HostPidLive {
    std::string host;
    std::uint32_t pid = 0;
    static constexpr json::TypeInfo info = json::type_info("HostPidLive", claude_module);
    static constexpr auto fields() {
      return std::tuple{json::field("host", &HostPidLive::host), json::field("pid", &HostPidLive::pid)};
    }
    bool operator==(const HostPidLive&) const = default;
  };
  struct HostPidMissing {
    std::string host;
    std::uint32_t pid = 0;
    static constexpr json::TypeInfo info = json::type_info("HostPidMissing", claude_module);
    static constexpr auto fields() {
      return std::tuple{json::field("host", &HostPidMissing::host), json::field("pid", &HostPidMissing::pid)};
    }
    bool operator==(const HostPidMissing&) const = default;
  };

  std::variant<NotRequested, UnsupportedHost, HostPidLive, HostPidMissing> value;

  static constexpr json::TypeInfo info = json::type_info("CurrentClaudeSessionVerdict", claude_module);
  static constexpr auto variants() {
    return json::tagged(json::tag("kind"), json::VariantNaming{json::Naming::camel_case},
                        json::alt<NotRequested>("NotRequested"), json::alt<UnsupportedHost>("UnsupportedHost"),
                        json::alt<HostPidLive>("HostPidLive"), json::alt<HostPidMissing>("HostPidMissing"));
  }
  bool operator==(const CurrentClaudeSessionVerdict&) const = default;
};

// The answer of `cli_resolution`: five independent verdicts.
struct CliResolution {
  TerminalCliVerdict terminal;
  HookCliVerdict hook;
  AgentTeamsVerdict teams;
  TeamCreateVerdict team_create;
  CurrentClaudeSessionVerdict current_session;

  static constexpr json::TypeInfo info = json::type_info("CliResolution", cli_module);
  static constexpr auto fields() {
    return std::tuple{json::field("terminal", &CliResolution::terminal), json::field("hook", &CliResolution::hook),
                      json::field("teams", &CliResolution::teams),
                      json::field("team_create", &CliResolution::team_create),
                      json::field("current_session", &CliResolution::current_session)};
  }
  bool operator==(const CliResolution&) const = default;
};

// What `install_claude_plugin` does; read from the page as "install" or "update".
enum class ClaudePluginAction { Install, Update };
constexpr auto enum_def(std::type_identity<ClaudePluginAction>) {
  return json::enumeration<ClaudePluginAction>(
      json::type_info("ClaudePluginAction", commands_module, {}, json::Naming::camel_case),
      json::variant(ClaudePluginAction::Install, "Install"), json::variant(ClaudePluginAction::Update, "Update"));
}

enum class ClaudePluginStage { ResolveInstaller, Install };
constexpr auto enum_def(std::type_identity<ClaudePluginStage>) {
  return json::enumeration<ClaudePluginStage>(
      json::type_info("ClaudePluginStage", commands_module,
                      json::doc("The real stages of an install/update run, in order. Reported on failure so the\n"
                                " setup dialog reflects genuine progress rather than cosmetic phase timing."),
                      json::Naming::camel_case),
      json::variant(ClaudePluginStage::ResolveInstaller, "ResolveInstaller",
                    json::doc("Locating the shipped zarn CLI and the bundled plugin marketplace.")),
      json::variant(ClaudePluginStage::Install, "Install",
                    json::doc("Running `zarn plugin install` / `zarn plugin update`, which drives Claude Code's own\n"
                              " plugin commands.")));
}

// The outcome of `install_claude_plugin`.
struct ClaudePluginInstall {
  struct Done {
    bool operator==(const Done&) const = default;
  };
  struct Failed {
    ClaudePluginStage stage = ClaudePluginStage::ResolveInstaller;
    std::string reason;
    static constexpr json::TypeInfo info = json::type_info("Failed", commands_module);
    static constexpr auto fields() {
      return std::tuple{
          json::field("stage", &Failed::stage,
                      json::doc("Which real step failed, so the UI marks that step (not every step) as\n"
                                " failed instead of painting a failed run all-green.")),
          json::field("reason", &Failed::reason, json::doc("The message to show."))};
    }
    bool operator==(const Failed&) const = default;
  };

  std::variant<Done, Failed> value;

  static constexpr json::TypeInfo info = json::type_info("ClaudePluginInstall", commands_module);
  static constexpr auto variants() {
    return json::tagged(json::tag("kind"), json::VariantNaming{json::Naming::camel_case}, json::alt<Done>("Done"),
                        json::alt<Failed>("Failed"));
  }
  bool operator==(const ClaudePluginInstall&) const = default;
};

}  // namespace zarn::setup
