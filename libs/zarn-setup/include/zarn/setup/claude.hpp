#pragma once

// The Claude Code checks: the tavlo-peer plugin's hooks, agent teams, the
// TeamCreate advice and the liveness of the session that asked. They only
// read files under the user's `.claude` directory (and look for a `claude`
// program on PATH), keep no state, log nothing and never fail: every
// problem is folded into a verdict. They block; any thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include <zarn/json/node.hpp>
#include <zarn/json/tagged.hpp>

namespace zarn::setup {

namespace json = zarn::json;

// The process's HOME and PATH as raw bytes, each possibly absent.
struct SetupEnv {
  std::optional<std::string> home;
  std::optional<std::string> path;
  [[nodiscard]] static SetupEnv capture();
};

inline constexpr std::string_view claude_host = "claudecode";

#define ZARN_SETUP_VARIANT_INFO(Name, Module) \
  static constexpr json::TypeInfo info = json::type_info(#Name, Module)

// The state of the tavlo-peer plugin and its hooks.
struct HookCliVerdict {
  struct HostMissing {
    std::string host;
    std::vector<std::string> checked;
    ZARN_SETUP_VARIANT_INFO(HostMissing, "zarn_setup::claude");
    static constexpr auto fields() {
      return json::Pack{json::field("host", &HostMissing::host), json::field("checked", &HostMissing::checked)};
    }
    bool operator==(const HostMissing&) const = default;
  };
  struct Missing {
    std::vector<std::string> checked;
    ZARN_SETUP_VARIANT_INFO(Missing, "zarn_setup::claude");
    static constexpr auto fields() { return json::Pack{json::field("checked", &Missing::checked)}; }
    bool operator==(const Missing&) const = default;
  };
  struct Stale {
    std::string version;
    std::string hooks_path;
    ZARN_SETUP_VARIANT_INFO(Stale, "zarn_setup::claude");
    static constexpr auto fields() {
      return json::Pack{json::field("version", &Stale::version), json::field("hooks_path", &Stale::hooks_path)};
    }
    bool operator==(const Stale&) const = default;
  };
  struct Outdated {
    std::string installed;
    std::string bundled;
    std::string hooks_path;
    ZARN_SETUP_VARIANT_INFO(Outdated, "zarn_setup::claude");
    static constexpr auto fields() {
      return json::Pack{json::field("installed", &Outdated::installed), json::field("bundled", &Outdated::bundled),
                        json::field("hooks_path", &Outdated::hooks_path)};
    }
    bool operator==(const Outdated&) const = default;
  };
  struct Ok {
    std::string version;
    std::string hooks_path;
    ZARN_SETUP_VARIANT_INFO(Ok, "zarn_setup::claude");
    static constexpr auto fields() {
      return json::Pack{json::field("version", &Ok::version), json::field("hooks_path", &Ok::hooks_path)};
    }
    bool operator==(const Ok&) const = default;
  };
  struct Unknown {
    std::string version;
    std::string hooks_path;
    std::string reason;
    ZARN_SETUP_VARIANT_INFO(Unknown, "zarn_setup::claude");
    static constexpr auto fields() {
      return json::Pack{json::field("version", &Unknown::version), json::field("hooks_path", &Unknown::hooks_path),
                        json::field("reason", &Unknown::reason)};
    }
    bool operator==(const Unknown&) const = default;
  };

  std::variant<HostMissing, Missing, Stale, Outdated, Ok, Unknown> value;

  static constexpr json::TypeInfo info = json::type_info("HookCliVerdict", "zarn_setup::claude");
  static constexpr auto variants() {
    return json::tagged(json::tag("kind"), json::VariantNaming{json::Naming::camel_case},
                        json::alt<HostMissing>("HostMissing"), json::alt<Missing>("Missing"),
                        json::alt<Stale>("Stale"), json::alt<Outdated>("Outdated"), json::alt<Ok>("Ok"),
                        json::alt<Unknown>("Unknown"));
  }
  bool operator==(const HookCliVerdict&) const = default;
};

// How far Claude Code is set up for agent teams.
struct AgentTeamsVerdict {
  struct HostMissing {
    std::string host;
    std::vector<std::string> checked;
    ZARN_SETUP_VARIANT_INFO(HostMissing, "zarn_setup::claude");
    static constexpr auto fields() {
      return json::Pack{json::field("host", &HostMissing::host), json::field("checked", &HostMissing::checked)};
    }
    bool operator==(const HostMissing&) const = default;
  };
  struct NoLedTeams {
    std::string teams_dir;
    std::vector<std::string> unled_teams;
    ZARN_SETUP_VARIANT_INFO(NoLedTeams, "zarn_setup::claude");
    static constexpr auto fields() {
      return json::Pack{json::field("teams_dir", &NoLedTeams::teams_dir),
                        json::field("unled_teams", &NoLedTeams::unled_teams)};
    }
    bool operator==(const NoLedTeams&) const = default;
  };
  struct Ready {
    std::string teams_dir;
    std::vector<std::string> led_teams;
    ZARN_SETUP_VARIANT_INFO(Ready, "zarn_setup::claude");
    static constexpr auto fields() {
      return json::Pack{json::field("teams_dir", &Ready::teams_dir), json::field("led_teams", &Ready::led_teams)};
    }
    bool operator==(const Ready&) const = default;
  };
  struct ExpectedMissing {
    std::string team;
    std::string team_dir;
    std::vector<std::string> led_teams;
    ZARN_SETUP_VARIANT_INFO(ExpectedMissing, "zarn_setup::claude");
    static constexpr auto fields() {
      return json::Pack{json::field("team", &ExpectedMissing::team), json::field("team_dir", &ExpectedMissing::team_dir),
                        json::field("led_teams", &ExpectedMissing::led_teams)};
    }
    bool operator==(const ExpectedMissing&) const = default;
  };
  struct ExpectedUnled {
    std::string team;
    std::string team_dir;
    std::vector<std::string> led_teams;
    ZARN_SETUP_VARIANT_INFO(ExpectedUnled, "zarn_setup::claude");
    static constexpr auto fields() {
      return json::Pack{json::field("team", &ExpectedUnled::team), json::field("team_dir", &ExpectedUnled::team_dir),
                        json::field("led_teams", &ExpectedUnled::led_teams)};
    }
    bool operator==(const ExpectedUnled&) const = default;
  };
  struct ExpectedReady {
    std::string team;
    std::string config_path;
    ZARN_SETUP_VARIANT_INFO(ExpectedReady, "zarn_setup::claude");
    static constexpr auto fields() {
      return json::Pack{json::field("team", &ExpectedReady::team),
                        json::field("config_path", &ExpectedReady::config_path)};
    }
    bool operator==(const ExpectedReady&) const = default;
  };

  std::variant<HostMissing, NoLedTeams, Ready, ExpectedMissing, ExpectedUnled, ExpectedReady> value;

  static constexpr json::TypeInfo info = json::type_info("AgentTeamsVerdict", "zarn_setup::claude");
  static constexpr auto variants() {
    return json::tagged(json::tag("kind"), json::VariantNaming{json::Naming::camel_case},
                        json::alt<HostMissing>("HostMissing"), json::alt<NoLedTeams>("NoLedTeams"),
                        json::alt<Ready>("Ready"), json::alt<ExpectedMissing>("ExpectedMissing"),
                        json::alt<ExpectedUnled>("ExpectedUnled"), json::alt<ExpectedReady>("ExpectedReady"));
  }
  bool operator==(const AgentTeamsVerdict&) const = default;
};

inline constexpr std::string_view team_create_advice =
    "The desktop and terminal can inspect team files, but only the active Claude Code session can confirm that the "
    "TeamCreate tool is exposed. In Claude Code, run the zarn skill preflight and confirm TeamCreate is available; if "
    "it is missing, relaunch Claude Code with CLAUDE_CODE_EXPERIMENTAL_AGENT_TEAMS=1.";

// Whether Claude Code is there to be asked about TeamCreate.
struct TeamCreateVerdict {
  struct HostMissing {
    std::string host;
    ZARN_SETUP_VARIANT_INFO(HostMissing, "zarn_setup::claude");
    static constexpr auto fields() { return json::Pack{json::field("host", &HostMissing::host)}; }
    bool operator==(const HostMissing&) const = default;
  };
  struct NeedsInClaudeCheck {
    std::string detail;
    ZARN_SETUP_VARIANT_INFO(NeedsInClaudeCheck, "zarn_setup::claude");
    static constexpr auto fields() { return json::Pack{json::field("detail", &NeedsInClaudeCheck::detail)}; }
    bool operator==(const NeedsInClaudeCheck&) const = default;
  };

  std::variant<HostMissing, NeedsInClaudeCheck> value;

  static constexpr json::TypeInfo info = json::type_info("TeamCreateVerdict", "zarn_setup::claude");
  static constexpr auto variants() {
    return json::tagged(json::tag("kind"), json::VariantNaming{json::Naming::camel_case},
                        json::alt<HostMissing>("HostMissing"), json::alt<NeedsInClaudeCheck>("NeedsInClaudeCheck"));
  }
  bool operator==(const TeamCreateVerdict&) const = default;
};

// Whether the coding-agent session that asked is still running.
struct CurrentClaudeSessionVerdict {
  struct NotRequested {
    bool operator==(const NotRequested&) const = default;
  };
  struct UnsupportedHost {
    std::string host;
    ZARN_SETUP_VARIANT_INFO(UnsupportedHost, "zarn_setup::claude");
    static constexpr auto fields() { return json::Pack{json::field("host", &UnsupportedHost::host)}; }
    bool operator==(const UnsupportedHost&) const = default;
  };
  struct HostPidLive {
    std::string host;
    std::uint32_t pid = 0;
    ZARN_SETUP_VARIANT_INFO(HostPidLive, "zarn_setup::claude");
    static constexpr auto fields() {
      return json::Pack{json::field("host", &HostPidLive::host), json::field("pid", &HostPidLive::pid)};
    }
    bool operator==(const HostPidLive&) const = default;
  };
  struct HostPidMissing {
    std::string host;
    std::uint32_t pid = 0;
    ZARN_SETUP_VARIANT_INFO(HostPidMissing, "zarn_setup::claude");
    static constexpr auto fields() {
      return json::Pack{json::field("host", &HostPidMissing::host), json::field("pid", &HostPidMissing::pid)};
    }
    bool operator==(const HostPidMissing&) const = default;
  };

  std::variant<NotRequested, UnsupportedHost, HostPidLive, HostPidMissing> value;

  static constexpr json::TypeInfo info = json::type_info("CurrentClaudeSessionVerdict", "zarn_setup::claude");
  static constexpr auto variants() {
    return json::tagged(json::tag("kind"), json::VariantNaming{json::Naming::camel_case},
                        json::alt<NotRequested>("NotRequested"), json::alt<UnsupportedHost>("UnsupportedHost"),
                        json::alt<HostPidLive>("HostPidLive"), json::alt<HostPidMissing>("HostPidMissing"));
  }
  bool operator==(const CurrentClaudeSessionVerdict&) const = default;
};

#undef ZARN_SETUP_VARIANT_INFO

// The largest registry or hooks file that is read; larger ones count as
// unreadable.
inline constexpr std::size_t claude_file_limit = 4u << 20;

// Claude Code counts as present when `host_dir` is a directory (links
// followed), else when an entry of PATH (empty entries standing for the
// current directory) holds a regular file named "claude".
[[nodiscard]] bool host_on_path(const SetupEnv& env, const std::string& host_dir);

// The plugin's registry entry: the member "tavlo-peer@zarn", else
// "tavlo-peer", else an object naming the plugin that has a "version"
// member, searched depth first, members in ascending byte order of names.
[[nodiscard]] const json::Node* find_plugin_entry(const json::Node& value);
// The first "version" string, depth first.
[[nodiscard]] std::optional<std::string> find_version(const json::Node& value);
// Appends every string under a "command" member, depth first.
void collect_hook_commands(const json::Node& value, std::vector<std::string>& out);
// The installed plugin's version that a registry's text names: find_version
// of find_plugin_entry of the document; none when it is not JSON or names none.
[[nodiscard]] std::optional<std::string> registry_plugin_version(std::string_view text);

// The version key: each dot-separated part's leading decimal digits (0
// when none or too large); "" gives [0].
[[nodiscard]] std::vector<std::uint64_t> version_key(std::string_view version);

// The tavlo-peer plugin and its hooks, against the shipped plugin version
// when one is given.
[[nodiscard]] HookCliVerdict check_hook_cli(const SetupEnv& env, const std::optional<std::string>& plugin_version);

// The verdict as a sentence for the desktop's log, e.g. "the tavlo-peer
// plugin is not installed (looked in /a and /b)".
[[nodiscard]] std::string describe(const HookCliVerdict& verdict);

// Led teams (with config.json) or, for a named team, whether it is set up.
[[nodiscard]] AgentTeamsVerdict check_agent_teams(const SetupEnv& env, const std::optional<std::string>& expected_team);
[[nodiscard]] TeamCreateVerdict check_team_create(const SetupEnv& env);

// How long the liveness probe may take before the session counts as gone.
inline constexpr std::chrono::seconds kill_probe_limit{5};

// Whether the process `host_pid` of host `host` answers `/bin/kill -0`.
[[nodiscard]] CurrentClaudeSessionVerdict check_current_session(const std::optional<std::string>& host,
                                                                const std::optional<std::uint32_t>& host_pid);

}  // namespace zarn::setup
