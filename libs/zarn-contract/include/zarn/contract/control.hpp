/*
 * Declares the abstract interface through which a client drives the daemon. A call yields an `Op`,
 * which the caller awaits to get either the answer or a `ControlError` as a value, so daemon
 * failures need no exceptions. Arguments are taken by value, so that a suspended operation can own
 * them after the caller's originals are gone. Calls about a peer name it by `Target`, calls made
 * as an account's human by `profile`, and a few reads by `chat_id` alone. `logs` and `events` hand
 * back a `Receiver` to read from, and a `CancellationToken` passed in ends them.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include <zarn/contract/cancel.hpp>
#include <zarn/contract/channel.hpp>
#include <zarn/contract/control_error.hpp>
#include <zarn/contract/archive.hpp>
#include <zarn/contract/ensure.hpp>
#include <zarn/contract/invite.hpp>
#include <zarn/contract/room_query.hpp>
#include <zarn/contract/runtime_template.hpp>
#include <zarn/contract/target.hpp>
#include <zarn/contract/usage_request.hpp>
#include <zarn/domain/account.hpp>
#include <zarn/domain/activity.hpp>
#include <zarn/domain/archive.hpp>
#include <zarn/domain/chat.hpp>
#include <zarn/domain/discovery.hpp>
#include <zarn/domain/event.hpp>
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

namespace zarn::contract {

// Check for a value before dereferencing: `*result` on an error is undefined behaviour, and
// `result.value()` throws. With `void` there is nothing to read, so the check is the whole answer.
template <class T>
using ControlResult = std::expected<T, ControlError>;

// An Asio coroutine starts when it is awaited or spawned, not when it is called, so an `Op` that
// is dropped unawaited does not run its body. It is move-only and can be awaited once. Awaiting
// `status(target)` gives a `std::expected<domain::PeerStatus, ControlError>`.
template <class T>
using Op = boost::asio::awaitable<ControlResult<T>>;

// The daemon operations, in their fixed order. Every operation but `events`
// and `noop` sends one request to zarnd and yields its answer or a
// ControlError. Callable concurrently from any task of the runtime; the
// implementation holds no lock and no state that changes.
class Control {
 public:
  // Virtual so that an implementation can be deleted through a `Control` pointer. Implementations
  // that are member coroutines keep a bare `this` in their frames, so the object must outlive its
  // pending operations.
  virtual ~Control() = default;

  // Peer lifecycle and host sessions.
  virtual Op<domain::PeerStatus> ensure_peer(EnsureOpts opts) const = 0;
  virtual Op<void> stop(Target target, bool keep) const = 0;
  virtual Op<void> stop_all(bool keep) const = 0;
  virtual Op<domain::PeerStatus> restart(Target target) const = 0;
  virtual Op<domain::PeerStatus> restart_session(Target target, std::string host_session) const = 0;

  // Agent keys, runtime templates and runtime permissions.
  virtual Op<std::string> reveal_agent_api_key(Target target) const = 0;
  virtual Op<domain::PeerStatus> replace_agent_api_key(Target target, std::string api_key) const = 0;
  // The trailing underscore is needed because `template` is a keyword.
  virtual Op<domain::PeerStatus> save_runtime_template(Target target, RuntimeTemplateOpts template_) const = 0;
  virtual Op<domain::PeerStatus> disable_runtime_template(Target target, std::string host_session) const = 0;
  // Takes no target, so a template can be tried before it is saved for any peer.
  virtual Op<RuntimeProbeResult> test_runtime(RuntimeTemplateOpts template_) const = 0;

  // The attach-only members of `EnsureOpts`, `room` and `host_session`, matter here. Attaching
  // with `host_session` "a" and `host_pid` 100, then again with "a" and 200, leaves one session
  // whose pid is 200.
  virtual Op<domain::PeerStatus> attach(Target target, EnsureOpts opts, bool force) const = 0;
  // `session_id` and `room` are both plain strings, so swapping them still compiles.
  virtual Op<InviteOutcome> invite(Target inviter, std::string session_id, std::string room,
                                   bool force) const = 0;
  virtual Op<void> detach(Target target) const = 0;
  // Names a single host session of the peer, where `detach` is given the peer alone.
  virtual Op<void> detach_session(Target target, std::string host_session) const = 0;
  virtual Op<std::vector<domain::HostSessionView>> list_sessions(Target target) const = 0;
  virtual Op<std::vector<domain::RuntimePermissionRecord>> runtime_permissions(Target target) const = 0;
  virtual Op<domain::RuntimePermissionRecord> decide_runtime_permission(
      Target target, std::string id, domain::RuntimePermissionOutcome outcome) const = 0;
  virtual Op<std::vector<domain::PeerStatus>> list() const = 0;

  // Accounts.
  virtual Op<std::vector<domain::AccountInfo>> accounts() const = 0;
  // The three strings come in the order profile, base URL, key, and the compiler cannot catch a
  // mix-up. `std::nullopt` passes no identity at all, which differs from an `AccountIdentity` with
  // empty members.
  virtual Op<void> add_account(std::string profile, std::string base_url, std::string user_key,
                               std::optional<domain::AccountIdentity> identity) const = 0;
  virtual Op<void> sign_out_account(std::string profile) const = 0;
  virtual Op<void> delete_local_account_data(std::string profile) const = 0;
  virtual Op<void> delete_account(std::string profile) const = 0;
  virtual Op<domain::UserProfile> whoami(std::string profile) const = 0;

  virtual Op<std::vector<domain::ReachablePeer>> peers(Target target) const = 0;

  // Dashboard, work items and room boards.
  virtual Op<domain::DashboardSnapshot> dashboard(std::string profile, domain::TimeRange range) const = 0;
  // `std::nullopt` and an empty string are different values of `room`, here and in the two reads
  // below. Nothing comes back on success, so a caller wanting the stored items asks
  // `list_work_items`.
  virtual Op<void> set_work_items(Target target, std::optional<std::string> room,
                                  std::vector<domain::WorkItem> items) const = 0;
  virtual Op<std::vector<domain::WorkItem>> list_work_items(Target target,
                                                            std::optional<std::string> room) const = 0;
  virtual Op<std::vector<domain::TaskChange>> work_item_history(Target target, std::optional<std::string> room,
                                                                std::string item_id) const = 0;
  virtual Op<domain::RoomBoard> get_room_board(std::string chat_id) const = 0;
  // No `uid` goes in, although the three calls below need one to name the task: the caller does
  // not choose it.
  virtual Op<domain::RoomTask> room_task_create(Target target, std::string chat_id, std::string subject,
                                                std::string detail) const = 0;
  virtual Op<domain::RoomTask> room_task_take(Target target, std::string chat_id, std::string uid,
                                              std::string linked_native_id) const = 0;
  virtual Op<domain::RoomTask> room_task_set_status(Target target, std::string chat_id, std::string uid,
                                                    domain::WorkStatus status) const = 0;
  virtual Op<void> room_task_remove(Target target, std::string chat_id, std::string uid) const = 0;

  virtual Op<std::vector<domain::ReconcileRow>> reconcile(std::string profile) const = 0;

  // Follows a peer's log as text lines; fails before any line when the
  // daemon refuses. Not bounded by the request timeout.
  virtual Op<Receiver<std::string>> logs(Target target, bool follow, CancellationToken token) const = 0;

  virtual Op<domain::PeerStatus> status(Target target) const = 0;

  // Subscribes to the daemon's event stream; returns at once and never fails.
  // Must be called from within the runtime.
  virtual Receiver<domain::Event> events(CancellationToken token) const = 0;

  // Peer inbox and messages.
  virtual Op<std::vector<domain::Message>> inbox(Target target) const = 0;
  virtual Op<std::vector<domain::Message>> inbox_unrouted(Target target) const = 0;
  virtual Op<std::vector<domain::Message>> inbox_room(Target target, std::string chat_id) const = 0;
  // The wait is in whole seconds: 30 is half a minute, while a millisecond count such as 30000
  // would mean over eight hours. `host_pid` and `timeout_secs` are both integers, so exchanging
  // them compiles too.
  virtual Op<std::vector<domain::Message>> wait_inbox(Target target, std::string chat_id, std::int32_t host_pid,
                                                      std::uint64_t timeout_secs) const = 0;
  virtual Op<domain::SendResult> send(Target target, std::string chat_id, std::string content,
                                      std::vector<std::string> recipient_ids) const = 0;
  // Takes no `chat_id`, so the message id alone has to tell the daemon where the answer belongs.
  virtual Op<domain::SendResult> reply(Target target, std::string msg_id, std::string text) const = 0;
  virtual Op<void> ack(Target target, std::string msg_id) const = 0;

  // Peer chats.
  virtual Op<std::vector<domain::ChatRoom>> chats(Target target) const = 0;
  // Yields a bare vector with no total beside it, unlike `room_messages`, which answers with a
  // page record. With a `page_size` of 50, reading 120 messages takes three calls.
  virtual Op<std::vector<domain::ChatMessage>> chat_history(Target target, std::string chat_id, std::uint32_t page,
                                                            std::uint32_t page_size) const = 0;
  virtual Op<std::vector<domain::Participant>> participants(Target target, std::string chat_id) const = 0;
  virtual Op<domain::ChatRoom> start_chat(Target target) const = 0;
  // Yields nothing on success, while `add_room_participant`, its counterpart for an account's
  // human, returns the new `Participant`.
  virtual Op<void> add_participant(Target target, std::string chat_id, std::string participant_id,
                                   std::string role) const = 0;
  virtual Op<void> remove_participant(Target target, std::string chat_id, std::string participant_id) const = 0;

  // Rooms and room organisation, as the human of an account.
  virtual Op<std::vector<domain::ChatRoom>> rooms(std::string profile) const = 0;
  virtual Op<domain::RoomMessagePage> room_messages(std::string profile, std::string chat_id,
                                                    RoomMsgQuery query) const = 0;
  virtual Op<std::vector<domain::Participant>> room_participants(std::string profile, std::string chat_id) const = 0;
  // Answers with a plain string, not the `SendResult` that a peer's `send` gives.
  virtual Op<std::string> room_send(std::string profile, std::string chat_id, std::string content,
                                    std::vector<std::string> mentions) const = 0;
  virtual Op<domain::ChatRoom> create_room(std::string profile, std::string task_id) const = 0;
  virtual Op<std::vector<domain::AddablePeer>> room_peers(std::string profile, std::string chat_id,
                                                          std::string kind) const = 0;
  virtual Op<domain::Participant> add_room_participant(std::string profile, std::string chat_id,
                                                       std::string participant_id, std::string role) const = 0;
  virtual Op<void> remove_room_participant(std::string profile, std::string chat_id,
                                           std::string participant_id) const = 0;
  virtual Op<domain::RoomOrg> room_org(std::string profile) const = 0;
  // Takes a whole `RoomOrg`, not a change to one, so a caller altering a detail should start from
  // what `room_org` returned.
  virtual Op<void> set_room_org(std::string profile, domain::RoomOrg org) const = 0;

  // Room plans.
  virtual Op<domain::RoomPlan> get_room_plan(std::string chat_id) const = 0;
  // This and the other plan changes below return the `RoomPlan`, which saves a second
  // `get_room_plan`. They need a profile, which that read does not.
  virtual Op<domain::RoomPlan> set_plan(std::string profile, std::string chat_id, std::string source,
                                        std::string label) const = 0;
  // Has the same parameter types as `set_plan`, so calling one in place of the other compiles;
  // only the third argument's role differs, `body` here and `source` there.
  virtual Op<domain::RoomPlan> set_diagram(std::string profile, std::string chat_id, std::string body,
                                           std::string label) const = 0;
  virtual Op<domain::RoomPlan> clear_plan(std::string profile, std::string chat_id) const = 0;
  virtual Op<domain::RoomPlan> refresh_plan(std::string profile, std::string chat_id) const = 0;
  virtual Op<domain::RoomPlan> plan_focus(std::string profile, std::string chat_id, std::string node_id,
                                          std::string note) const = 0;
  virtual Op<domain::RoomPlan> plan_status(std::string profile, std::string chat_id, std::string node_id,
                                           domain::NodeStatus status, std::string note) const = 0;
  // Takes no `node_id`, unlike `plan_focus`: the room alone says what to unfocus.
  virtual Op<domain::RoomPlan> plan_unfocus(std::string profile, std::string chat_id) const = 0;

  // Archives and adoption.
  virtual Op<domain::PeerArchive> archive_peer(Target target, ArchiveOpts opts) const = 0;
  virtual Op<std::vector<domain::PeerArchive>> archives() const = 0;
  // Archives are addressed by their own id, not by a `Target`, here and in `restore_archive`.
  virtual Op<void> purge_archive(std::string id) const = 0;
  virtual Op<domain::PeerStatus> restore_archive(std::string id) const = 0;
  // The key travels beside the options because `EnsureOpts` has no member for it; it therefore
  // stays out of that record's JSON and comparisons.
  virtual Op<domain::PeerStatus> adopt(EnsureOpts opts, std::string agent_key) const = 0;

  // Usage, activity and updates.
  virtual Op<domain::UsageReport> usage_report(UsageReportRequest req) const = 0;
  // Has three outcomes: an error, success without a block, and success with one. Test both layers,
  // as in `if (result && *result)`; checking the outer one alone accepts an empty optional.
  virtual Op<std::optional<domain::BillingBlock>> usage_active_block() const = 0;
  virtual Op<domain::UsageSessionsReport> usage_sessions(UsageSessionsRequest req) const = 0;
  virtual Op<domain::UsageRefreshOutcome> usage_refresh() const = 0;
  virtual Op<void> activity_report(domain::ActivityReport report) const = 0;
  virtual Op<std::vector<domain::ActivityLogEntry>> activity(domain::ActivityQuery query) const = 0;
  virtual Op<domain::UpdateStatus> update() const = 0;
  // Returns the same type as `update`, so the compiler will not notice if the two are confused.
  virtual Op<domain::UpdateStatus> update_check() const = 0;

  // Completes at once; sends nothing.
  virtual boost::asio::awaitable<void> noop() const = 0;
};

}  // namespace zarn::contract
