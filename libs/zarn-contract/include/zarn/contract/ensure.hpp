/*
 * Defines the options record shared by `Control::ensure_peer`, `attach` and `adopt`, and the table
 * that describes it as JSON. The caller fills in what it knows and leaves the rest empty or zero;
 * the values travel as they stand, and the daemon resolves them. An empty member therefore asks
 * for a default or for no change, and cannot ask for a literally empty value where its text gives
 * emptiness such a meaning.
 */
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <zarn/json/record.hpp>

namespace zarn::contract {

// How a peer is brought up. Empty texts and zeros keep their meaning for the
// daemon, which applies the defaults; the desktop never completes the record.
struct EnsureOpts {
  std::string profile;
  // Derived from `cwd` when empty, so two records with the same `cwd` and no scope get the same
  // one. Separate peers in one directory need explicit scopes.
  std::string scope;
  std::string cwd;
  std::string agent_name;
  std::string agent_description;
  std::string host;
  std::string team_name;
  std::string teammate_name;
  // Value-initialised to 0, so a default record monitors no process. `auto_session` depends on it,
  // since the pid is the key for its lookup.
  std::int32_t host_pid{};
  std::string agent_session_provider;
  std::string agent_session_id;
  std::string agent_session_path;
  // An explicit session id or path takes precedence: with `auto_session` true, `host_pid` 4321 and
  // `agent_session_id` "abc", the session bound is "abc".
  bool auto_session = false;
  std::string room;
  // Two attaches to one peer that both leave this empty mean the same session, "default", so the
  // second takes over the first one's pid. Give each session its own id to keep them side by side.
  std::string host_session;
  // For the mode, transport, spawn command and authentication mode, empty means unchanged. Sending
  // an empty text therefore cannot reset an earlier choice; the wanted value has to be named.
  std::string runtime_mode;
  std::string runtime_transport;
  std::string runtime_spawn_command;
  std::vector<std::string> runtime_spawn_args;
  std::string runtime_spawn_cwd;
  // Holds names such as `PATH`, not pairs such as `PATH=/bin`; the values are not part of this
  // record.
  std::vector<std::string> runtime_env_allowlist;
  std::string runtime_auth_mode;
  std::string runtime_version;

  // Static, like the field table, so it adds nothing to the object's size and takes no part in
  // comparisons.
  static constexpr json::TypeInfo info = json::type_info(
      "EnsureOpts", "zarn_contract",
      json::doc("Parameters of `Control::ensure_peer`. `scope` defaults to a hash of `cwd`; `host` defaults to "
                "`generic`."));
  static constexpr auto fields() {
    using E = EnsureOpts;
    // The keys match the member names, and the pointers tie each key to its storage. A new member
    // needs an entry here as well, since the struct alone does not put it in the table.
    // `json::defaulted` is set per field: `agent_description` has it, while its neighbour
    // `agent_name` does not, even though empty is meaningful for both.
    return json::Pack{
        json::field("profile", &E::profile, json::doc("Account profile; empty means \"default\".")),
        json::field("scope", &E::scope,
                    json::doc("Local scope key of the peer; empty means the daemon derives it from `cwd` (a hash "
                              "of the working directory).")),
        json::field("cwd", &E::cwd, json::doc("Working directory of the peer.")),
        json::field("agent_name", &E::agent_name,
                    json::doc("Name of the peer's agent on Tavlo; empty means the daemon generates one.")),
        json::field("agent_description", &E::agent_description, json::defaulted,
                    json::doc("Description of that agent; empty means the default description of a local agent "
                              "for the working directory.")),
        json::field("host", &E::host, json::doc("Host adapter: `generic` or `claudecode`; empty means `generic`.")),
        json::field("team_name", &E::team_name, json::doc("Claude Code team name (claudecode host).")),
        json::field("teammate_name", &E::teammate_name,
                    json::doc("Claude Code teammate inbox name (claudecode host).")),
        json::field("host_pid", &E::host_pid,
                    json::doc("Process id of the coding agent to monitor; 0 means none. For Claude Code pass the "
                              "shell's parent pid (`$PPID`).")),
        json::field("agent_session_provider", &E::agent_session_provider,
                    json::doc("Coding-agent session provider to bind (e.g. `claudecode`); empty means none.")),
        json::field("agent_session_id", &E::agent_session_id,
                    json::doc("Explicit coding-agent session id to bind; empty means none.")),
        json::field("agent_session_path", &E::agent_session_path,
                    json::doc("Explicit path of the coding-agent session transcript to bind; empty means none.")),
        json::field("auto_session", &E::auto_session, json::defaulted,
                    json::doc("Resolve the session id and transcript path from the live presence table by "
                              "`host_pid` instead of searching transcripts. Requires `host_pid`; an explicit "
                              "`agent_session_id` or `agent_session_path` wins; an ambiguous match is an error, "
                              "never a guess.")),
        json::field("room", &E::room, json::defaulted,
                    json::doc("Attach only: the chat room (a `chat_id`) the host session owns. Empty on onboard, "
                              "which binds no room; a non-empty room creates or updates a host session bound to "
                              "it.")),
        json::field("host_session", &E::host_session, json::defaulted,
                    json::doc("Attach only: stable host-session id (`--host-session`); empty means \"default\". "
                              "Attaching again with the same id swaps the session's pid (a handoff).")),
        json::field("runtime_mode", &E::runtime_mode, json::defaulted,
                    json::doc("Runtime ownership mode of the host session: `attach-inbox` or `owned`; empty "
                              "leaves the existing or default runtime unchanged.")),
        json::field("runtime_transport", &E::runtime_transport, json::defaulted,
                    json::doc("Runtime transport: `attach-inbox`, `acp`, `codex-app-server` or `pty`; empty "
                              "leaves the existing or default transport unchanged.")),
        json::field("runtime_spawn_command", &E::runtime_spawn_command, json::defaulted,
                    json::doc("Executable of the owned runtime (e.g. `codex`, `codex-acp` or `claude`); empty "
                              "leaves the existing or default command unchanged.")),
        json::field("runtime_spawn_args", &E::runtime_spawn_args, json::defaulted,
                    json::doc("Arguments passed to that executable.")),
        json::field("runtime_spawn_cwd", &E::runtime_spawn_cwd, json::defaulted,
                    json::doc("Working-directory override for the owned runtime; empty means the peer's or "
                              "session's working directory.")),
        json::field("runtime_env_allowlist", &E::runtime_env_allowlist, json::defaulted,
                    json::doc("Names of the environment variables let through to the owned runtime.")),
        json::field("runtime_auth_mode", &E::runtime_auth_mode, json::defaulted,
                    json::doc("Authentication mode of the owned runtime: `inherit`, `subscription` or `api_key`; "
                              "empty leaves the existing or default mode unchanged.")),
        json::field("runtime_version", &E::runtime_version, json::defaulted,
                    json::doc("Runtime version observed or configured at bind time.")),
    };
  }
  // Compares the members as stored, before the daemon's defaults apply: a record with an empty
  // `profile` and one with "default" are unequal, although both mean the same account. The order
  // of `runtime_env_allowlist` counts as well.
  bool operator==(const EnsureOpts&) const = default;
};

}  // namespace zarn::contract

// Placed at global scope, after the namespace closes, hence the fully qualified name.
ZARN_JSON_EXTERN(zarn::contract::EnsureOpts);
