/*
 * Builds, during compilation, a constant table whose rows each have a type made from a function
 * signature, then derives from that table a row count, typed access by position, a flat list of
 * names and a lookup from name to position. `command` turns a signature and its texts into a
 * `Command` row, and the pack keeps the rows side by side although their types differ. Run-time
 * code can go from a name to a position with `index_of`, but `at` takes its position as a template
 * argument, so a position known only at run time must first be mapped to a constant. The table,
 * `names` and `size` are immutable and need no start-up call or locking. Positions follow the row
 * order, so inserting a row shifts the ones after it.
 */
#pragma once

// The command catalogue: every command the page may call, in the order of the
// page's bindings, with its run mode, its parameters (shell-supplied ones
// included), its argument and result types and its documentation. It is the one
// source of the dispatcher's table, the isolation frame's allow-list (written
// at build time) and the page's generated bindings: a command is added here or
// nowhere.
//
// A row reads `command<Result(Param...)>(name, mode, {param names...}, doc)`:
// the parameter types pair with the names in order; `State`, `AppHandle` and
// `WindowHandle` are supplied by the shell and never sent by the page; every
// other parameter is read from the page's arguments under the camelCase form
// of its name. `Fallible<T>` resolves with T or rejects with an IpcError;
// a bare T has no error of its own; `void` resolves with null.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <zarn/contract/archive.hpp>
#include <zarn/contract/ensure.hpp>
#include <zarn/contract/room_query.hpp>
#include <zarn/contract/runtime_template.hpp>
#include <zarn/contract/target.hpp>
#include <zarn/contract/usage_request.hpp>
#include <zarn/desktop/daemon.hpp>
#include <zarn/desktop/records.hpp>
#include <zarn/domain/account.hpp>
#include <zarn/domain/activity.hpp>
#include <zarn/domain/archive.hpp>
#include <zarn/domain/chat.hpp>
#include <zarn/domain/discovery.hpp>
#include <zarn/domain/ids.hpp>
#include <zarn/domain/message.hpp>
#include <zarn/domain/permission.hpp>
#include <zarn/domain/plan.hpp>
#include <zarn/domain/result.hpp>
#include <zarn/domain/roomboard.hpp>
#include <zarn/domain/roommsg.hpp>
#include <zarn/domain/stats.hpp>
#include <zarn/domain/status.hpp>
#include <zarn/domain/update.hpp>
#include <zarn/domain/usage.hpp>
#include <zarn/domain/workitem.hpp>
#include <zarn/ipc/conn.hpp>
#include <zarn/ipc/error.hpp>
#include <zarn/json/pack.hpp>
#include <zarn/setup/records.hpp>

namespace zarn::desktop::catalogue {

// Parameters the shell supplies: the managed AppState, the application and
// the calling window.
struct State {};
// An empty tag that marks a parameter slot by its type and carries no data. It has to stay a type
// of its own rather than an alias of `State`, because a row can list both and they must be told
// apart: `sign_in` takes `AppHandle` in slot 0 and `State` in slot 1, named "app" and "state" in
// the same order. Its slot counts in the row's parameter total like that of an ordinary argument.
struct AppHandle {};
// Used by one row, `set_window_background`, whose parameters are `AppHandle`, `WindowHandle` and
// `bool`. The first two slots are filled by the shell, which leaves `dark` as the one value read
// from the page's arguments. Like the other tags it is told apart purely by type, so a page
// argument must not be declared with it.
struct WindowHandle {};

// The result of a command that can fail: T, or an IpcError.
template <class T>
struct Fallible {};

// How a row asks to be run. The value is plain data kept in the row; nothing in this header acts
// on it, so changing a row's mode changes what the readers of the table see and not the row's
// type. With `bool` underneath, `sync` is false and `async` is true, and a value-initialised
// `Mode` is therefore `sync`. Two rows are `sync`, `app_version` and `set_window_background`; the
// others are `async`.
enum class Mode : bool { sync, async };
// Lets a row say `sync` without the `Mode::` prefix, which a scoped enumeration would otherwise
// require. `inline` makes it one object across all the translation units that include the header.
inline constexpr Mode sync = Mode::sync;
// The same shorthand for the other mode. The name is also that of the standard library's
// `std::async`, but the two do not meet: the using declarations below bring in just `optional`,
// `string` and `vector` from `std`, so an unqualified `async` in the table is this constant.
inline constexpr Mode async = Mode::async;

// Declared without a body on purpose of the type check it gives: a `Sig` that is not a function
// type of the form `R(P...)` finds no definition, so a row written as `command<string>` instead of
// `command<string()>` is rejected at compile time. The specialisation below is the one usable
// form.
template <class Sig>
struct Command;

// Takes the signature apart by pattern matching. `Fallible<void>(State, string)` gives `result` =
// `Fallible<void>`, `params` = `tuple<State, string>` and room for two names. The signature is
// notation and no such function is ever called; `params` is likewise a type to inspect and no
// field holds one, so argument types that cannot be built at compile time may still appear in a
// constexpr table. Rows with equal signatures share one type, as `cancel_sign_in` and `stop_logs`
// do, so a row is identified by its position or name and never by its type.
template <class R, class... P>
struct Command<R(P...)> {
  using result = R;
  using params = std::tuple<P...>;
  // The exact text `index_of` compares with, in snake case; the camelCase rule applies to
  // parameter names and not to this. It has to be unique in the table, since the lookup stops at
  // the first match and a later row with the same name could not be reached through it. The view
  // does not own its characters: the rows pass string literals, which live as long as the program,
  // so copies such as those in `names` stay valid.
  std::string_view name;
  // Part of the row's value and not of its type, so two rows with the same signature may differ
  // here. Since the table is constexpr, a reader that has the row's position as a constant can
  // branch on this at compile time.
  Mode mode;
  // Entry i names the i-th type of `params`, with the shell-supplied slots included. For `sign_in`
  // there are five entries, and entry 3, "base_url", belongs to the first of the two slots after
  // "profile" and is looked up as `baseUrl`. Skipping the shell's slots when indexing would pair
  // names with the wrong types. A command without parameters, such as `app_version`, has an array
  // of length zero, so a reader must not assume that a first entry exists.
  std::array<std::string_view, sizeof...(P)> param_names;
  // May be empty, as it is for `list_work_items` and `usage_report`, so a reader has to cope with
  // a row that has no text. Longer texts are adjacent literals joined by the compiler: a line ends
  // in a newline character and the next begins with one space, which is part of the stored text.
  // Code that prints the text as comment lines has to split it at the newlines.
  std::string_view doc;
};

// `Sig` is written out by the caller because it cannot be deduced from the arguments. It fixes the
// array's length, which is why a plain braced list is accepted: for `purge_archive`, `(State,
// string)` makes the parameter an array of two and `{"state", "id"}` fills it. A third name would
// not compile. A missing one would, leaving an empty view in the last slot, and so would two names
// in the wrong order, as the names are not checked against the types. Keep the count and order in
// step by hand when changing a signature.
template <class Sig>
constexpr Command<Sig> command(std::string_view name, Mode mode,
                               std::array<std::string_view, std::tuple_size_v<typename Command<Sig>::params>> params,
                               std::string_view doc) {
  // Aggregate initialisation, so the values are matched to the fields of `Command` by position:
  // the order here must be that of the declarations. `name` and `doc` have the same type, so
  // exchanging those two fields alone would still compile and put each text in the other's place.
  // Only views are copied, not characters, and the constexpr table can hold them because they
  // point at literals.
  return {name, mode, params, doc};
}

namespace c = zarn::contract;
namespace d = zarn::domain;
using desktop::commands::SignInResult;
using ipc::ConnStatus;
using setup::ClaudePluginAction;
using setup::ClaudePluginInstall;
using setup::CliInstall;
using setup::CliInstallScope;
using setup::CliResolution;
using setup::CliUninstall;
using std::optional;
using std::string;
using std::vector;

// clang-format off
inline constexpr auto table = json::Pack{
    command<Fallible<vector<d::PeerStatus>>(State)>("list_peers", async, {"state"},
        "Status of every persisted peer."),
    command<Fallible<vector<d::AccountInfo>>(State)>("accounts", async, {"state"},
        "The configured accounts (key-redacted; `base_url` lets the UI build Tavlo links)."),
    command<Fallible<d::UserProfile>(State, string)>("whoami", async, {"state", "profile"},
        "The Tavlo user a profile authenticates as — the local human's stable identity,\n"
        " cached by the desktop to recognize its own messages by id (doc 35 T16)."),
    command<Fallible<void>(State, string, string, string)>("add_account", async,
        {"state", "profile", "base_url", "user_key"},
        "Save (create or overwrite) a Tavlo account. `user_key` is the inbound secret the\n"
        " user typed; the daemon stores it (keychain/0600) — it never crosses back out."),
    command<Fallible<SignInResult>(AppHandle, State, string, string, bool)>("sign_in", async,
        {"app", "state", "profile", "base_url", "device"},
        "Keyless account sign-in for the desktop UI.\n"
        " The OAuth exchange, PKCE verifier, ID token and minted API key stay in the native core;\n"
        " the WebView receives only non-secret progress events and a final redacted account summary."),
    command<Fallible<void>(State)>("cancel_sign_in", async, {"state"},
        "Cancel the active desktop sign-in attempt, if one is waiting for the hosted\n"
        " OAuth/device flow."),
    command<Fallible<void>(State, string)>("sign_out_account", async, {"state", "profile"},
        "Sign out of a Tavlo account while preserving local data."),
    command<Fallible<void>(State, string)>("delete_local_account_data", async, {"state", "profile"},
        "Delete local account data (idempotent, destructive)."),
    command<Fallible<void>(State, string)>("delete_account", async, {"state", "profile"},
        "Remove a Tavlo account and local data (idempotent compatibility path)."),
    command<Fallible<void>(AppHandle, string)>("open_in_tavlo", async, {"app", "url"},
        "Open a URL (e.g. a Tavlo agent/room page) in the system browser via the opener\n"
        " plugin. The URL is built by the frontend from the account `base_url`."),
    command<Fallible<d::PeerStatus>(State, c::Target)>("peer_status", async, {"state", "target"},
        "Status of one peer."),
    command<Fallible<d::PeerStatus>(State, c::EnsureOpts)>("ensure_peer", async, {"state", "opts"},
        "Bring a peer up (idempotent provision + worker start)."),
    command<Fallible<void>(State, c::Target, bool)>("stop_peer", async, {"state", "target", "keep"},
        "Stop a peer's worker; unless `keep`, delete the agent + record."),
    command<Fallible<d::PeerStatus>(State, c::Target)>("restart_peer", async, {"state", "target"},
        "Bounce a peer's worker, keeping its identity."),
    command<Fallible<d::PeerStatus>(State, c::Target, string)>("restart_session", async,
        {"state", "target", "host_session"},
        "Restart one concrete owned runtime session without bouncing sibling sessions."),
    command<Fallible<void>(State, c::Target, string)>("detach_session", async, {"state", "target", "host_session"},
        "Release one host session while keeping the peer and Tavlo agent."),
    command<Fallible<vector<d::HostSessionView>>(State, c::Target)>("list_sessions", async, {"state", "target"},
        "List a peer's host sessions with computed liveness."),
    command<Fallible<string>(State, c::Target)>("reveal_agent_api_key", async, {"state", "target"},
        "Explicitly reveal a peer's stored Tavlo agent API key. This is not included in\n"
        " normal peer/status DTOs; the UI calls it only from the credentials action."),
    command<Fallible<d::PeerStatus>(State, c::Target, string)>("replace_agent_api_key", async,
        {"state", "target", "api_key"},
        "Replace a peer's locally stored Tavlo agent API key after daemon-side identity\n"
        " validation. Rotation itself happens on Tavlo; this only updates Zarn's local key."),
    command<Fallible<d::PeerStatus>(State, c::Target, c::RuntimeTemplateOpts)>("save_runtime_template", async,
        {"state", "target", "template"},
        "Persist a parked owned-runtime template for an existing local peer."),
    command<Fallible<d::PeerStatus>(State, c::Target, string)>("disable_runtime_template", async,
        {"state", "target", "host_session"},
        "Disable a parked owned-runtime template."),
    command<Fallible<c::RuntimeProbeResult>(State, c::RuntimeTemplateOpts)>("test_runtime", async,
        {"state", "template"},
        "Spawn/handshake/teardown probe for a runtime command."),
    command<Fallible<vector<d::RuntimePermissionRecord>>(State, c::Target)>("runtime_permissions", async,
        {"state", "target"},
        "Runtime permission lifecycle records for one peer."),
    command<Fallible<d::RuntimePermissionRecord>(State, c::Target, string, d::RuntimePermissionOutcome)>(
        "decide_runtime_permission", async, {"state", "target", "id", "outcome"},
        "Resolve a pending runtime permission request."),
    command<Fallible<vector<d::Message>>(State, c::Target)>("inbox", async, {"state", "target"},
        "A peer's queued messages."),
    command<Fallible<d::SendResult>(State, c::Target, string, string, vector<string>)>("send", async,
        {"state", "target", "chat_id", "content", "recipient_ids"},
        "Post `content` (mentions resolved) to `chat_id` as the peer."),
    command<Fallible<d::SendResult>(State, c::Target, string, string)>("reply", async,
        {"state", "target", "msg_id", "text"},
        "Reply to a queued message as the peer."),
    command<Fallible<void>(State, c::Target, string)>("ack", async, {"state", "target", "msg_id"},
        "Mark a queued message processed as the peer."),
    command<Fallible<vector<d::ChatRoom>>(State, c::Target)>("chats", async, {"state", "target"},
        "The chat rooms the peer participates in."),
    command<Fallible<vector<d::ChatMessage>>(State, c::Target, string, std::uint32_t, std::uint32_t)>(
        "chat_history", async, {"state", "target", "chat_id", "page", "page_size"},
        "A page of a room's history as the peer (oldest first)."),
    command<Fallible<vector<d::Participant>>(State, c::Target, string)>("participants", async,
        {"state", "target", "chat_id"},
        "A room's participants, as the peer."),
    command<Fallible<vector<d::ReachablePeer>>(State, c::Target)>("peers", async, {"state", "target"},
        "Agents/users the peer can reach (candidates to add to a room)."),
    command<Fallible<vector<d::ChatRoom>>(State, string)>("rooms", async, {"state", "profile"},
        "The rooms the human (account `profile`) is in — Tavlo Human API, no running\n"
        " agent required."),
    command<Fallible<d::RoomMessagePage>(State, string, string, c::RoomMsgQuery)>("room_messages", async,
        {"state", "profile", "chat_id", "query"},
        "A page of a room's conversation as the human (carries `message_type`)."),
    command<Fallible<vector<d::Participant>>(State, string, string)>("room_participants", async,
        {"state", "profile", "chat_id"},
        "A room's participants, read as the human."),
    command<Fallible<string>(State, string, string, string, vector<string>)>("room_send", async,
        {"state", "profile", "chat_id", "content", "mentions"},
        "Posts a message to a room as the human (mentions are required recipient ids).\n"
        " Returns the created Tavlo message id so the UI can optimistically echo it."),
    command<Fallible<d::ChatRoom>(State, string, string)>("create_room", async, {"state", "profile", "task_id"},
        "Creates a new human-owned room (Tavlo Human API). The title is auto-generated\n"
        " from its first message; `task_id` (empty = none) optionally links a task.\n"
        " Returns the created room so the UI can open it."),
    command<Fallible<vector<d::AddablePeer>>(State, string, string, string)>("room_peers", async,
        {"state", "profile", "chat_id", "kind"},
        "Entities the human can add to a room (`GET /me/peers`; excludes current members)."),
    command<Fallible<d::Participant>(State, string, string, string, string)>("add_room_participant", async,
        {"state", "profile", "chat_id", "participant_id", "role"},
        "Adds a participant to a human-owned room; returns the created participant."),
    command<Fallible<void>(State, string, string, string)>("remove_room_participant", async,
        {"state", "profile", "chat_id", "participant_id"},
        "Removes a participant from a human-owned room."),
    command<Fallible<d::RoomOrg>(State, string)>("room_org", async, {"state", "profile"},
        "The human's local room organization for an account (folders/pins/assignments/\n"
        " collapse). Local client metadata — empty default if never organized."),
    command<Fallible<void>(State, string, d::RoomOrg)>("set_room_org", async, {"state", "profile", "org"},
        "Records (overwrites) an account's whole room organization; the daemon persists\n"
        " it locally and broadcasts a `room_org` event so every window converges.\n"
        " Last-write-wins — pass the FULL snapshot."),
    command<Fallible<d::RoomPlan>(State, string)>("room_plan", async, {"state", "chat_id"},
        "A room's plan record (empty default if never attached). Cache-only."),
    command<Fallible<d::RoomPlan>(State, string, string, string, string)>("set_plan", async,
        {"state", "profile", "chat_id", "source", "label"},
        "Attaches (or replaces) a room's plan from a local `.md` path; the daemon\n"
        " validates + reads it now and broadcasts a `room_plan` event."),
    command<Fallible<d::RoomPlan>(State, string, string, string, string)>("set_diagram", async,
        {"state", "profile", "chat_id", "body", "label"},
        "Pushes an `arch` diagram straight into the room (no file); stored as\n"
        " `content_type:\"arch\"` and broadcast on `room_plan`."),
    command<Fallible<d::RoomPlan>(State, string, string)>("clear_plan", async, {"state", "profile", "chat_id"},
        "Detaches a room's plan (idempotent)."),
    command<Fallible<d::RoomPlan>(State, string, string)>("refresh_plan", async, {"state", "profile", "chat_id"},
        "Re-reads the attached file (a failed read keeps the last good cache)."),
    command<Fallible<d::RoomPlan>(State, string, string, string, string)>("plan_focus", async,
        {"state", "profile", "chat_id", "node_id", "note"},
        "Marks a diagram node as the single \"active now\" node (overlay-only)."),
    command<Fallible<d::RoomPlan>(State, string, string, string, d::NodeStatus, string)>("plan_status", async,
        {"state", "profile", "chat_id", "node_id", "status", "note"},
        "Sets one node's overlay status (overlay-only)."),
    command<Fallible<d::RoomPlan>(State, string, string)>("plan_unfocus", async, {"state", "profile", "chat_id"},
        "Clears the \"active now\" node (idempotent, overlay-only)."),
    command<Fallible<vector<d::WorkItem>>(State, c::Target, optional<d::ChatId>)>("list_work_items", async,
        {"state", "target", "room"}, ""),
    command<Fallible<vector<d::TaskChange>>(State, c::Target, optional<d::ChatId>, string)>("work_item_history",
        async, {"state", "target", "room", "item_id"},
        "One work item's change history (status transitions + field edits), newest\n"
        " first, capped. Retention-bounded — empty means \"no history available\"; the\n"
        " expanded card fetches this lazily and states the window."),
    command<Fallible<d::DashboardSnapshot>(State, string, d::TimeRange)>("dashboard_stats", async,
        {"state", "profile", "range"},
        "The analytics snapshot for an account over a time window (the dashboard)."),
    command<Fallible<d::UsageReport>(State, c::UsageReportRequest)>("usage_report", async, {"state", "req"}, ""),
    command<Fallible<d::UsageSessionsReport>(State, c::UsageSessionsRequest)>("usage_sessions", async,
        {"state", "req"}, ""),
    command<Fallible<vector<d::ActivityLogEntry>>(State, d::ActivityQuery)>("activity_list", async,
        {"state", "query"}, ""),
    command<Fallible<optional<d::BillingBlock>>(State)>("usage_active_block", async, {"state"}, ""),
    command<Fallible<void>(State, c::Target, optional<d::ChatId>, vector<d::WorkItem>)>("set_work_items", async,
        {"state", "target", "room", "items"}, ""),
    command<Fallible<d::RoomBoard>(State, string)>("get_room_board", async, {"state", "chat_id"}, ""),
    command<Fallible<d::RoomTask>(State, c::Target, string, string, string)>("room_task_create", async,
        {"state", "target", "chat_id", "subject", "detail"}, ""),
    command<Fallible<d::RoomTask>(State, c::Target, string, string)>("room_task_take", async,
        {"state", "target", "chat_id", "uid"}, ""),
    command<Fallible<d::RoomTask>(State, c::Target, string, string, d::WorkStatus)>("room_task_set_status", async,
        {"state", "target", "chat_id", "uid", "status"}, ""),
    command<Fallible<void>(State, c::Target, string, string)>("room_task_remove", async,
        {"state", "target", "chat_id", "uid"}, ""),
    command<Fallible<d::ChatRoom>(State, c::Target)>("start_chat", async, {"state", "target"},
        "Create a new chat room owned by the peer."),
    command<Fallible<void>(State, c::Target, string, string, string)>("add_participant", async,
        {"state", "target", "chat_id", "participant_id", "role"},
        "Add a participant to a room with a role, as the peer."),
    command<Fallible<void>(State, c::Target, string, string)>("remove_participant", async,
        {"state", "target", "chat_id", "participant_id"},
        "Remove a participant from a room, as the peer."),
    command<Fallible<d::PeerArchive>(State, c::Target, c::ArchiveOpts)>("archive_peer", async,
        {"state", "target", "opts"},
        "Archive a peer locally (stop + host teardown + move artifacts aside), keeping\n"
        " its Tavlo agent. The inverse of `stop_peer(keep=false)`."),
    command<Fallible<vector<d::PeerArchive>>(State)>("archives", async, {"state"},
        "List locally archived peers (newest first)."),
    command<Fallible<void>(State, string)>("purge_archive", async, {"state", "id"},
        "Delete one local archive directory by id (idempotent)."),
    command<Fallible<void>(AppHandle, State, c::Target)>("start_logs", async, {"app", "state", "target"},
        "Begin following a peer's logs: cancels any prior follow, then streams each\n"
        " line to the WebView as a `LogLine` event. The UI calls `stop_logs` (or\n"
        " `start_logs` for another peer) to end it."),
    command<Fallible<void>(State)>("stop_logs", async, {"state"},
        "Stop the current log follow (if any)."),
    command<Fallible<ConnStatus>(State)>("connection_status", async, {"state"},
        "The current daemon connection status (the UI also gets this via `ConnEvent`)."),
    command<Fallible<DaemonHealth>(State)>("daemon_health", async, {"state"},
        "The durable daemon-lifecycle health (doc 39), read on mount to render the banner —\n"
        " e.g. a foreign/supervised daemon detected at startup, before the WebView could\n"
        " subscribe to events. Purely local (reads `AppState`); the monitor pushes later\n"
        " changes via a `daemon_health` event."),
    command<string()>("app_version", sync, {},
        "This desktop build's own version (git-describe in dev, clean `X.Y.Z` on a tag).\n"
        " Purely local — never touches the daemon; the footer shows it beside the\n"
        " daemon's reported version so a mismatched app/daemon pair is visible."),
    command<optional<string>()>("cli_version", async, {},
        "The version the zarn command-line tool visible to the app reports (`zarn --version`),\n"
        " or null when no tool is found. The user's resolved tool is asked first, so a stale or\n"
        " shadowed install stays visible; the tool shipped with the app is the fallback."),
    command<CliInstall(optional<CliInstallScope>)>("install_cli", async, {"scope"},
        "Install the zarn command-line tool shipped with the app into the user's PATH-facing\n"
        " bin directory and maintain zarn's install-state hook anchor (`<install-state>/bin/zarn`)."),
    command<CliUninstall()>("uninstall_cli", async, {},
        "Remove the command-line tool artifacts installed by [`install_cli`], leaving\n"
        " any foreign `zarn` untouched."),
    command<daemon_autostart::DaemonAutostartStatus()>("daemon_autostart_status", async, {},
        "Whether the desktop's background-autostart service is on, and whether this build can\n"
        " host one. Only the desktop's own service counts, so a service installed with a\n"
        " standalone command-line tool does not read as \"on\"."),
    command<daemon_autostart::DaemonAutostart(AppHandle, bool)>("set_daemon_autostart", async, {"app", "enabled"},
        "Turn background autostart on or off by running the shipped tool (`zarn daemon install\n"
        " --allow-bundled` or `zarn daemon uninstall`). Enabling briefly bounces the daemon (stop,\n"
        " then install); disabling respawns an unsupervised daemon for continuity. Refreshes the\n"
        " health banner."),
    command<daemon_autostart::DaemonAutostart(AppHandle)>("reload_daemon_autostart", async, {"app"},
        "Reload the already installed background service onto this build (the banner's \"Update\n"
        " background service\" path). Unlike `set_daemon_autostart` it does not stop the daemon\n"
        " first: `zarn daemon install --allow-bundled` is itself an idempotent, verified reload, and\n"
        " stopping a supervised daemon only churns it against the supervisor's keep-alive.\n"
        " Refreshes the health banner on success."),
    command<ClaudePluginInstall(AppHandle, ClaudePluginAction, optional<string>)>("install_claude_plugin", async,
        {"app", "action", "source"}, ""),
    command<CliResolution(AppHandle)>("cli_resolution", async, {"app"},
        "Resolve the `zarn` CLI separately for terminal use and Claude Code hook use.\n"
        " These contexts are intentionally independent: a clean terminal can still have\n"
        " stale/missing installed hooks, and a hook can be fixed while a foreign CLI\n"
        " shadows ours on PATH."),
    command<Fallible<d::UpdateStatus>(State)>("update_status", async, {"state"},
        "The cached update availability: whether a newer zarn release is out, with an upgrade\n"
        " hint that suits the install channel. The daemon computes it daily, so this is a cheap\n"
        " cached read without network; the footer renders an update-available affordance from it."),
    command<Fallible<d::UpdateStatus>(State)>("update_check", async, {"state"},
        "Force a fresh update check now (the \"Check for updates\" button). Unlike\n"
        " `update_status` (cached) it contacts the update server; a failure is an error the\n"
        " page shows."),
    command<Fallible<void>(State, optional<string>)>("set_active_chat", async, {"state", "chat_id"},
        "Report the chat the WebView is currently viewing (`None` when none). The relay\n"
        " uses it — together with window focus — to suppress a pop-up for a message the\n"
        " user is already looking at. Pure local state; never touches the daemon."),
    command<Fallible<void>(AppHandle, WindowHandle, bool)>("set_window_background", sync, {"app", "window", "dark"},
        "Sync the native window background to the active theme, so a region the web view has\n"
        " not painted yet during a resize shows the app's background colour instead of the\n"
        " window's default black (\"black bars on resize\"). The theme store calls it on start\n"
        " and at every toggle of the theme."),
};
// clang-format on

inline constexpr std::size_t size = std::tuple_size_v<decltype(table)>;

// The command at position I (0-based).
template <std::size_t I>
inline constexpr auto at = json::get<I>(table);

// The command names in catalogue order.
inline constexpr auto names = []<std::size_t... I>(std::index_sequence<I...>) {
  // The lambda exists to turn the index sequence into a pack `I...`, and it is called on the spot
  // with 0 up to `size - 1`. Each index picks a row and keeps just its name, giving "list_peers"
  // at 0, "accounts" at 1 and "whoami" at 2. The rows have different types and cannot be walked by
  // an ordinary loop, while these views share one type and can. Both the length and the indices
  // come from `table`, so a new row appears here without another edit, at the same position as in
  // the table.
  return std::array<std::string_view, size>{json::get<I>(table).name...};
}(std::make_index_sequence<size>{});

// The position of `name`, or `size` when the catalogue has no such command.
constexpr std::size_t index_of(std::string_view name) {
  // A linear scan with exact, case-sensitive comparison. "whoami" is compared with "list_peers"
  // and "accounts" first and returns 2, while "Whoami" matches nothing and runs to the end. An
  // empty name matches nothing either, because no row has one. The function is constexpr, so a
  // fixed name can be resolved during compilation, for example `index_of("accounts")` to 1.
  for (std::size_t i = 0; i < size; ++i)
    if (names[i] == name) return i;
  // One past the last valid position, used because the unsigned return type has no negative value
  // to signal a miss. A caller has to compare the result with `size` before using it as an index:
  // `names[size]` is out of bounds. The value grows with the table, so test against `size` and not
  // against a number written down elsewhere.
  return size;
}

// The page's key for a parameter name: each underscore followed by a letter
// becomes that letter in upper case (`host_session` is sent as `hostSession`).
[[nodiscard]] std::string camel_key(std::string_view name);

}  // namespace zarn::desktop::catalogue
