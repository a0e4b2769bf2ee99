#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include <zarn/contract/cancel.hpp>
#include <zarn/contract/channel.hpp>
#include <zarn/contract/control.hpp>
#include <zarn/contract/control_error.hpp>

namespace zarn::client {

using contract::ControlError;

template <class T>
using Result = std::expected<T, ControlError>;

enum class Method : std::uint8_t { Get, Post };
enum class Deadline : std::uint8_t { Yes, No };

// A daemon answer read whole.
struct Answer {
  unsigned status = 0;
  std::string body;
};

// The answer of /v1/ping. `update` is the daemon's last update check, read
// by the update status's own rules; none when absent or null.
struct PingResp {
  std::string version;
  std::optional<domain::UpdateStatus> update;
  bool operator==(const PingResp&) const = default;
};

// The daemon's control client: every request dials the socket afresh, runs
// under one deadline over dial, write, head and body, and closes its
// connection once the answer is read. Immutable and cheap to copy; any number
// of calls may run at once from any task of the runtime. It neither logs nor
// keeps what it sends, so the keys that some operations carry stay in the
// call that carries them.
class Client final : public contract::Control {
 public:
  Client(std::filesystem::path socket, std::chrono::nanoseconds timeout);

  const std::filesystem::path& socket() const { return m_socket; }
  std::chrono::nanoseconds timeout() const { return m_timeout; }

  // GET /v1/ping read as PingResp. Fails with the transport texts, or the
  // classification of a non-2xx answer.
  [[nodiscard]] boost::asio::awaitable<Result<PingResp>> ping() const;

  // Sends one request with `body` (empty for GET) and reads the whole answer.
  // Transport failures: "building request: …", "dialing daemon: …",
  // "reading response: …", "daemon request timed out: {path}".
  [[nodiscard]] boost::asio::awaitable<Result<Answer>> request(Method method, std::string path, std::string body,
                                                              Deadline deadline = Deadline::Yes) const;

  // POST whose success carries no value: a 2xx body is read and dropped.
  [[nodiscard]] boost::asio::awaitable<Result<void>> post_unit(std::string path, std::string body) const;

  // Opens /v1/logs with an already written request body. Fails before any
  // line like `request`, without a deadline; then the channel carries every
  // line, invalid UTF-8 replaced by U+FFFD.
  [[nodiscard]] boost::asio::awaitable<Result<contract::Receiver<std::string>>> logs_with_body(
      std::string body, contract::CancellationToken token) const;

  // The operations of Control, each one request (see control.hpp).
  using Target = contract::Target;
  using EnsureOpts = contract::EnsureOpts;
  using RuntimeTemplateOpts = contract::RuntimeTemplateOpts;
  template <class T>
  using Op = contract::Op<T>;

  Op<domain::PeerStatus> ensure_peer(EnsureOpts opts) const override;
  Op<void> stop(Target target, bool keep) const override;
  Op<void> stop_all(bool keep) const override;
  Op<domain::PeerStatus> restart(Target target) const override;
  Op<domain::PeerStatus> restart_session(Target target, std::string host_session) const override;
  Op<std::string> reveal_agent_api_key(Target target) const override;
  Op<domain::PeerStatus> replace_agent_api_key(Target target, std::string api_key) const override;
  Op<domain::PeerStatus> save_runtime_template(Target target, RuntimeTemplateOpts template_) const override;
  Op<domain::PeerStatus> disable_runtime_template(Target target, std::string host_session) const override;
  Op<contract::RuntimeProbeResult> test_runtime(RuntimeTemplateOpts template_) const override;
  Op<domain::PeerStatus> attach(Target target, EnsureOpts opts, bool force) const override;
  Op<contract::InviteOutcome> invite(Target inviter, std::string session_id, std::string room,
                                     bool force) const override;
  Op<void> detach(Target target) const override;
  Op<void> detach_session(Target target, std::string host_session) const override;
  Op<std::vector<domain::HostSessionView>> list_sessions(Target target) const override;
  Op<std::vector<domain::RuntimePermissionRecord>> runtime_permissions(Target target) const override;
  Op<domain::RuntimePermissionRecord> decide_runtime_permission(
      Target target, std::string id, domain::RuntimePermissionOutcome outcome) const override;
  Op<std::vector<domain::PeerStatus>> list() const override;
  Op<std::vector<domain::AccountInfo>> accounts() const override;
  Op<void> add_account(std::string profile, std::string base_url, std::string user_key,
                       std::optional<domain::AccountIdentity> identity) const override;
  Op<void> sign_out_account(std::string profile) const override;
  Op<void> delete_local_account_data(std::string profile) const override;
  Op<void> delete_account(std::string profile) const override;
  Op<domain::UserProfile> whoami(std::string profile) const override;
  Op<std::vector<domain::ReachablePeer>> peers(Target target) const override;
  Op<domain::DashboardSnapshot> dashboard(std::string profile, domain::TimeRange range) const override;
  Op<void> set_work_items(Target target, std::optional<std::string> room,
                          std::vector<domain::WorkItem> items) const override;
  Op<std::vector<domain::WorkItem>> list_work_items(Target target, std::optional<std::string> room) const override;
  Op<std::vector<domain::TaskChange>> work_item_history(Target target, std::optional<std::string> room,
                                                        std::string item_id) const override;
  Op<domain::RoomBoard> get_room_board(std::string chat_id) const override;
  Op<domain::RoomTask> room_task_create(Target target, std::string chat_id, std::string subject,
                                        std::string detail) const override;
  Op<domain::RoomTask> room_task_take(Target target, std::string chat_id, std::string uid,
                                      std::string linked_native_id) const override;
  Op<domain::RoomTask> room_task_set_status(Target target, std::string chat_id, std::string uid,
                                            domain::WorkStatus status) const override;
  Op<void> room_task_remove(Target target, std::string chat_id, std::string uid) const override;
  Op<std::vector<domain::ReconcileRow>> reconcile(std::string profile) const override;
  Op<contract::Receiver<std::string>> logs(Target target, bool follow,
                                           contract::CancellationToken token) const override;
  Op<domain::PeerStatus> status(Target target) const override;
  // Subscribes to /v1/events. Returns at once; the task starts on the
  // reader's executor at the first receive. The channel carries each line
  // that reads as an event and ends when the token fires, the body ends or
  // fails, or the daemon cannot be reached.
  contract::Receiver<domain::Event> events(contract::CancellationToken token) const override;
  Op<std::vector<domain::Message>> inbox(Target target) const override;
  Op<std::vector<domain::Message>> inbox_unrouted(Target target) const override;
  Op<std::vector<domain::Message>> inbox_room(Target target, std::string chat_id) const override;
  // The daemon holds this one for up to `timeout_secs`: it runs without the client's deadline.
  Op<std::vector<domain::Message>> wait_inbox(Target target, std::string chat_id, std::int32_t host_pid,
                                              std::uint64_t timeout_secs) const override;
  Op<domain::SendResult> send(Target target, std::string chat_id, std::string content,
                              std::vector<std::string> recipient_ids) const override;
  Op<domain::SendResult> reply(Target target, std::string msg_id, std::string text) const override;
  Op<void> ack(Target target, std::string msg_id) const override;
  Op<std::vector<domain::ChatRoom>> chats(Target target) const override;
  Op<std::vector<domain::ChatMessage>> chat_history(Target target, std::string chat_id, std::uint32_t page,
                                                    std::uint32_t page_size) const override;
  Op<std::vector<domain::Participant>> participants(Target target, std::string chat_id) const override;
  Op<domain::ChatRoom> start_chat(Target target) const override;
  Op<void> add_participant(Target target, std::string chat_id, std::string participant_id,
                           std::string role) const override;
  Op<void> remove_participant(Target target, std::string chat_id, std::string participant_id) const override;
  Op<std::vector<domain::ChatRoom>> rooms(std::string profile) const override;
  Op<domain::RoomMessagePage> room_messages(std::string profile, std::string chat_id,
                                            contract::RoomMsgQuery query) const override;
  Op<std::vector<domain::Participant>> room_participants(std::string profile, std::string chat_id) const override;
  Op<std::string> room_send(std::string profile, std::string chat_id, std::string content,
                            std::vector<std::string> mentions) const override;
  Op<domain::ChatRoom> create_room(std::string profile, std::string task_id) const override;
  Op<std::vector<domain::AddablePeer>> room_peers(std::string profile, std::string chat_id,
                                                  std::string kind) const override;
  Op<domain::Participant> add_room_participant(std::string profile, std::string chat_id, std::string participant_id,
                                               std::string role) const override;
  Op<void> remove_room_participant(std::string profile, std::string chat_id,
                                   std::string participant_id) const override;
  Op<domain::RoomOrg> room_org(std::string profile) const override;
  Op<void> set_room_org(std::string profile, domain::RoomOrg org) const override;
  Op<domain::RoomPlan> get_room_plan(std::string chat_id) const override;
  Op<domain::RoomPlan> set_plan(std::string profile, std::string chat_id, std::string source,
                                std::string label) const override;
  Op<domain::RoomPlan> set_diagram(std::string profile, std::string chat_id, std::string body,
                                   std::string label) const override;
  Op<domain::RoomPlan> clear_plan(std::string profile, std::string chat_id) const override;
  Op<domain::RoomPlan> refresh_plan(std::string profile, std::string chat_id) const override;
  Op<domain::RoomPlan> plan_focus(std::string profile, std::string chat_id, std::string node_id,
                                  std::string note) const override;
  Op<domain::RoomPlan> plan_status(std::string profile, std::string chat_id, std::string node_id,
                                   domain::NodeStatus status, std::string note) const override;
  Op<domain::RoomPlan> plan_unfocus(std::string profile, std::string chat_id) const override;
  Op<domain::PeerArchive> archive_peer(Target target, contract::ArchiveOpts opts) const override;
  Op<std::vector<domain::PeerArchive>> archives() const override;
  Op<void> purge_archive(std::string id) const override;
  Op<domain::PeerStatus> restore_archive(std::string id) const override;
  Op<domain::PeerStatus> adopt(EnsureOpts opts, std::string agent_key) const override;
  Op<domain::UsageReport> usage_report(contract::UsageReportRequest req) const override;
  Op<std::optional<domain::BillingBlock>> usage_active_block() const override;
  Op<domain::UsageSessionsReport> usage_sessions(contract::UsageSessionsRequest req) const override;
  Op<domain::UsageRefreshOutcome> usage_refresh() const override;
  Op<void> activity_report(domain::ActivityReport report) const override;
  Op<std::vector<domain::ActivityLogEntry>> activity(domain::ActivityQuery query) const override;
  Op<domain::UpdateStatus> update() const override;
  // A daemon without the endpoint (a plain NotFound) is reported as too old, as Upstream.
  Op<domain::UpdateStatus> update_check() const override;

  // Completes at once; sends nothing.
  boost::asio::awaitable<void> noop() const override;

 private:
  std::filesystem::path m_socket;
  std::chrono::nanoseconds m_timeout;
};

// Capacity of the event and log channels.
inline constexpr std::size_t stream_capacity = 256;

// "<socket path bytes as lower-case hex>:0", the host of every request.
[[nodiscard]] std::string request_host(const std::filesystem::path& socket);

// The exact bytes of one request: request line, `content-type` (unless
// `content_type` is false), `host`, `content-length` for a non-empty body,
// blank line, body. Fails with "building request: …" for a path that is not
// a plain origin-form target.
enum class ContentType : std::uint8_t { Json, None };
[[nodiscard]] Result<std::string> request_bytes(Method method, std::string_view path, std::string_view host,
                                                std::string_view body, ContentType content_type = ContentType::Json);

// The standard reason phrase of `status`, or empty when it has none.
[[nodiscard]] std::string_view reason_phrase(unsigned status);

// Classifies a non-2xx answer: 503 Upstream, 409 Conflict, 404 NotRunning
// when the message holds "running worker" and NotFound otherwise, any other
// status Internal. The message is the ErrorResp text, or "HTTP {code} {reason}".
[[nodiscard]] ControlError error_from_status(unsigned status, std::string_view body);

// Text of one log line: each maximal invalid UTF-8 sequence becomes U+FFFD.
[[nodiscard]] std::string to_text_lossy(std::string_view bytes);

}  // namespace zarn::client
