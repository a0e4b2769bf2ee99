/*
 * Holds the settings that say who runs the coding agent, over which transport it is reached and
 * how its process is started, along with their JSON form. A HostRuntimeConfig joins a mode, a
 * transport and a HostSpawnDescriptor, which carries the auth mode in turn. The enum tables pair
 * C++ enumerators with wire names, and the fields() lists pair JSON names with member pointers.
 * The types do not tie mode, transport and spawn to one another, so code that uses a config has to
 * look at them together.
 */
#pragma once

// How the daemon runs the coding agent behind one host session. The desktop only
// carries these settings from the daemon to the page.

#include <string>
#include <vector>

#include <zarn/json/record.hpp>

namespace zarn::domain {

enum class HostRuntime { AttachInbox, Owned };

// The type_identity argument carries the enum type without needing a value. Its template argument
// also makes zarn::domain an associated namespace, so an unqualified enum_def call can find this
// overload; moving it to another namespace would break that lookup.
constexpr auto enum_def(std::type_identity<HostRuntime>) {
  return json::enumeration<HostRuntime>(
      json::type_info("HostRuntime", "zarn_domain::host_session",
                      json::doc("How zarnd owns or attaches to the coding-agent runtime behind a session.")),
      json::variant(HostRuntime::AttachInbox, "AttachInbox", json::wire("attach-inbox"),
                    json::doc("Existing behavior: the user owns the process and zarn delivers through the\n"
                              " cooperating inbox/pull surface.")),
      json::variant(HostRuntime::Owned, "Owned", json::wire("owned"),
                    json::doc("New behavior: zarnd owns the process and receives a reverse event stream.")));
}

enum class HostTransport { AttachInbox, Acp, CodexAppServer, Pty };

// The wire names are spelled out because they use hyphens: a snake_case rule would turn
// CodexAppServer into codex_app_server, not codex-app-server. The text attach-inbox also occurs in
// HostRuntime, so the string alone does not tell a mode from a transport; the field it sits in
// does.
constexpr auto enum_def(std::type_identity<HostTransport>) {
  return json::enumeration<HostTransport>(
      json::type_info("HostTransport", "zarn_domain::host_session",
                      json::doc("The transport used by an owned runtime, or the legacy attach transport.")),
      json::variant(HostTransport::AttachInbox, "AttachInbox", json::wire("attach-inbox"),
                    json::doc("Existing file-inbox / pull attach path.")),
      json::variant(HostTransport::Acp, "Acp", json::wire("acp"), json::doc("Agent Client Protocol.")),
      json::variant(HostTransport::CodexAppServer, "CodexAppServer", json::wire("codex-app-server"),
                    json::doc("Codex native app-server JSON-RPC transport.")),
      json::variant(HostTransport::Pty, "Pty", json::wire("pty"), json::doc("Interactive pseudo-terminal.")));
}

enum class HostAuthMode { Inherit, Subscription, ApiKey };

// No variant has its own wire name here, so the snake_case rule derives it from the given text:
// ApiKey becomes api_key. Changing that text therefore changes the JSON.
constexpr auto enum_def(std::type_identity<HostAuthMode>) {
  return json::enumeration<HostAuthMode>(
      json::type_info("HostAuthMode", "zarn_domain::host_session",
                      json::doc("Authentication mode the owned runtime expects."), json::Naming::snake_case),
      json::variant(HostAuthMode::Inherit, "Inherit", json::doc("Use the tool's existing local login/session state.")),
      json::variant(HostAuthMode::Subscription, "Subscription",
                    json::doc("Subscription-backed local login, e.g. `codex login` or interactive Claude.")),
      json::variant(HostAuthMode::ApiKey, "ApiKey", json::doc("API-key backed runtime.")));
}

// The empty descriptor means "not configured".
struct HostSpawnDescriptor {
  std::string command;
  std::vector<std::string> args;
  std::string cwd;
  std::vector<std::string> env_allowlist;
  HostAuthMode auth_mode = HostAuthMode::Inherit;
  std::string runtime_version;

  static constexpr json::TypeInfo info =
      json::type_info("HostSpawnDescriptor", "zarn_domain::host_session",
                      json::doc("Spawn metadata for owned runtimes. Empty means \"not configured\"."));
  // A member function body is compiled with the class complete, so the list can take pointers to
  // members freely. Since all six fields are defaulted, an empty JSON object reads as the
  // unconfigured descriptor.
  static constexpr auto fields() {
    using T = HostSpawnDescriptor;
    return json::Pack{
        json::field("command", &T::command, json::defaulted,
                    json::doc("Executable to spawn (`codex`, `codex-acp`, `claude`, ...).")),
        json::field("args", &T::args, json::defaulted, json::doc("Arguments passed to `command`.")),
        json::field("cwd", &T::cwd, json::defaulted,
                    json::doc("Working directory override. Empty means use the peer cwd/session default.")),
        json::field("env_allowlist", &T::env_allowlist, json::defaulted,
                    json::doc("Environment keys allowed through to the child process.")),
        json::field("auth_mode", &T::auth_mode, json::defaulted, json::doc("Runtime authentication mode.")),
        json::field("runtime_version", &T::runtime_version, json::defaulted,
                    json::doc("Runtime version observed/configured at bind time.")),
    };
  }
  // Compares member by member, and the vectors in order: the same allowlist keys in another
  // sequence count as a difference. A descriptor with just runtime_version set no longer equals
  // HostSpawnDescriptor{}.
  bool operator==(const HostSpawnDescriptor&) const = default;
};

struct HostRuntimeConfig {
  // The two defaults belong together: a config with neither mode nor transport given describes the
  // attach path on both sides. Change one and the other has to follow.
  HostRuntime mode = HostRuntime::AttachInbox;
  HostTransport transport = HostTransport::AttachInbox;
  HostSpawnDescriptor spawn;

  static constexpr json::TypeInfo info =
      json::type_info("HostRuntimeConfig", "zarn_domain::host_session",
                      json::doc("Runtime selection and spawn settings for a host session."));
  static constexpr auto fields() {
    using T = HostRuntimeConfig;
    return json::Pack{
        json::field("mode", &T::mode, json::defaulted,
                    json::doc("`attach-inbox` for today's cooperating sessions, `owned` for structured/PTY runtimes.")),
        json::field("transport", &T::transport, json::defaulted,
                    json::doc("`acp` / `codex-app-server` / `pty` for owned sessions;\n"
                              " `attach-inbox` for legacy sessions.")),
        json::field("spawn", &T::spawn, json::defaulted, json::doc("Owned-runtime spawn metadata.")),
    };
  }
  bool operator==(const HostRuntimeConfig&) const = default;
};

}  // namespace zarn::domain

ZARN_JSON_EXTERN(zarn::domain::HostRuntime);
ZARN_JSON_EXTERN(zarn::domain::HostTransport);
ZARN_JSON_EXTERN(zarn::domain::HostAuthMode);
ZARN_JSON_EXTERN(zarn::domain::HostSpawnDescriptor);
ZARN_JSON_EXTERN(zarn::domain::HostRuntimeConfig);
