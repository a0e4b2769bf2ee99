/*
 * Describes two records exchanged with the daemon about running a local coding agent: the template
 * that says how to launch it, and the result of trying a launch. Each record lists its members in
 * fields(), which gives the JSON code their names, docs and whether the input may leave them out.
 * Texts are kept as read, with no check of their values here.
 */
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <zarn/json/record.hpp>

namespace zarn::contract {

// A parked runtime template of a local peer. Provider, transport and auth mode
// stay plain texts: the daemon checks them and applies the defaults.
struct RuntimeTemplateOpts {
  std::string host_session;
  std::string provider;
  std::string transport;
  std::string spawn_command;
  // One argument per element, so no quoting or splitting is needed for arguments that contain
  // spaces.
  std::vector<std::string> spawn_args;
  std::string spawn_cwd;
  std::vector<std::string> env_allowlist;
  std::string auth_mode;
  std::string runtime_version;

  // This doc text belongs to the record's description, so wording changes here show up wherever
  // that description is used.
  static constexpr json::TypeInfo info = json::type_info(
      "RuntimeTemplateOpts", "zarn_contract",
      json::doc("Parked owned-runtime template of a local peer: how the daemon launches the local coding-agent "
                "runtime once a room binding exists. The peer keeps its own Tavlo identity and API key; the "
                "template holds neither."));
  static constexpr auto fields() {
    using R = RuntimeTemplateOpts;
    // The first four members must be present in the input even when empty, while the five marked
    // json::defaulted may be left out. For example, an object with host_session "", provider
    // "codex", transport "acp" and spawn_command "" is complete, and spawn_args then stays an
    // empty list.
    return json::Pack{
        json::field("host_session", &R::host_session,
                    json::doc("Stable id of the host-session template; empty means \"default\".")),
        json::field("provider", &R::provider,
                    json::doc("Provider tag of the coding agent, e.g. `codex`, `claude-code` or `openclaw`.")),
        json::field("transport", &R::transport,
                    json::doc("Runtime transport: `codex-app-server`, `acp` or `pty`.")),
        json::field("spawn_command", &R::spawn_command,
                    json::doc("Executable to start; empty lets the adapter choose its default where it has one "
                              "(`codex` for the Codex app-server transport, `codex-acp` for ACP).")),
        json::field("spawn_args", &R::spawn_args, json::defaulted,
                    json::doc("Arguments passed to the executable; empty lets the adapter choose its defaults.")),
        json::field("spawn_cwd", &R::spawn_cwd, json::defaulted,
                    json::doc("Working-directory override; empty means the daemon's or the session's default.")),
        json::field("env_allowlist", &R::env_allowlist, json::defaulted,
                    json::doc("Names of the environment variables passed through to the runtime process.")),
        json::field("auth_mode", &R::auth_mode, json::defaulted,
                    json::doc("Authentication mode: `inherit`, `subscription` or `api_key`.")),
        json::field("runtime_version", &R::runtime_version, json::defaulted,
                    json::doc("Runtime version observed or configured when the template was bound.")),
    };
  }
  // Compares spawn_args and env_allowlist element by element, so the same names in another order
  // make the templates unequal.
  bool operator==(const RuntimeTemplateOpts&) const = default;
};

// The daemon's answer to a runtime trial.
struct RuntimeProbeResult {
  // Starts as false, so a result that nobody has filled in does not read as a successful probe.
  bool ok = false;
  std::string message;
  // Zero stands for no usable id, so test for it before using the number as a process.
  std::int32_t child_pid{};

  static constexpr json::TypeInfo info =
      json::type_info("RuntimeProbeResult", "zarn_contract", json::doc("Result of a runtime probe run by the daemon."));
  static constexpr auto fields() {
    using R = RuntimeProbeResult;
    // None of the three is marked json::defaulted, so an answer has to carry child_pid even when
    // it is 0.
    return json::Pack{
        json::field("ok", &R::ok,
                    json::doc("True when the runtime command spawned, completed its handshake and was torn down "
                              "cleanly.")),
        json::field("message", &R::message, json::doc("The probe's result for the user; free of secrets.")),
        json::field("child_pid", &R::child_pid,
                    json::doc("Process id of the child observed during the probe; 0 when no usable id was "
                              "available.")),
    };
  }
  bool operator==(const RuntimeProbeResult&) const = default;
};

}  // namespace zarn::contract

ZARN_JSON_EXTERN(zarn::contract::RuntimeTemplateOpts);
ZARN_JSON_EXTERN(zarn::contract::RuntimeProbeResult);
