/*
 * Provides a control for tests that does no work. Operations returning an Op are coroutines that
 * ignore their arguments and co_return the error built by unfaked, so a call the test did not
 * expect shows up by name instead of passing as an empty success. events and noop are the
 * exceptions, because their return types have no Op to carry that error. A test derives from the
 * class and overrides what it needs; the class itself holds no state.
 */
#pragma once

// A Control whose every operation fails with "not faked: NAME"; tests
// override the operations they exercise.

#include <zarn/contract/control.hpp>

namespace zarn::ipc::testing {

// Can be instantiated as it is, which AddAccount.UnfakedOperationsFailPlainly does. If Control
// gains a pure virtual operation, it needs a stub here, or this class and the fakes that do not
// override it become abstract. The override on each stub makes a changed signature a compile error
// rather than a new, unrelated function.
class UnfakedControl : public contract::Control {
 public:
  using Target = contract::Target;
  using EnsureOpts = contract::EnsureOpts;
  using RuntimeTemplateOpts = contract::RuntimeTemplateOpts;
  using ArchiveOpts = contract::ArchiveOpts;
  using RoomMsgQuery = contract::RoomMsgQuery;
  using UsageReportRequest = contract::UsageReportRequest;
  using UsageSessionsRequest = contract::UsageSessionsRequest;
  using RuntimeProbeResult = contract::RuntimeProbeResult;
  using InviteOutcome = contract::InviteOutcome;
  using CancellationToken = contract::CancellationToken;
  template <class T>
  using Receiver = contract::Receiver<T>;
  // An alias names the contract's own type, so the stubs still match the signatures they override.
  // The aliases are public and inherited, which is how AccountControl can write Op<void> without a
  // qualifier.
  template <class T>
  using Op = contract::Op<T>;

  // Parameters are unnamed because nothing reads them. co_return makes the body a coroutine, so
  // the error travels inside the Op as a real operation's failure would.
  Op<domain::PeerStatus> ensure_peer(EnsureOpts) const override { co_return unfaked("ensure_peer"); }
  // std::unexpected names only the error type, so the same helper serves Op<void> as well as
  // operations with a result.
  Op<void> stop(Target, bool) const override { co_return unfaked("stop"); }
  Op<void> stop_all(bool) const override { co_return unfaked("stop_all"); }
  Op<domain::PeerStatus> restart(Target) const override { co_return unfaked("restart"); }
  Op<domain::PeerStatus> restart_session(Target, std::string) const override { co_return unfaked("restart_session"); }
  // Fails instead of returning an empty string, which a caller could take for a key.
  Op<std::string> reveal_agent_api_key(Target) const override { co_return unfaked("reveal_agent_api_key"); }
  Op<domain::PeerStatus> replace_agent_api_key(Target, std::string) const override {
    co_return unfaked("replace_agent_api_key");
  }
  Op<domain::PeerStatus> save_runtime_template(Target, RuntimeTemplateOpts) const override {
    co_return unfaked("save_runtime_template");
  }
  Op<domain::PeerStatus> disable_runtime_template(Target, std::string) const override {
    co_return unfaked("disable_runtime_template");
  }
  Op<RuntimeProbeResult> test_runtime(RuntimeTemplateOpts) const override { co_return unfaked("test_runtime"); }
  Op<domain::PeerStatus> attach(Target, EnsureOpts, bool) const override { co_return unfaked("attach"); }
  Op<InviteOutcome> invite(Target, std::string, std::string, bool) const override { co_return unfaked("invite"); }
  Op<void> detach(Target) const override { co_return unfaked("detach"); }
  Op<void> detach_session(Target, std::string) const override { co_return unfaked("detach_session"); }
  Op<std::vector<domain::HostSessionView>> list_sessions(Target) const override { co_return unfaked("list_sessions"); }
  Op<std::vector<domain::RuntimePermissionRecord>> runtime_permissions(Target) const override {
    co_return unfaked("runtime_permissions");
  }
  Op<domain::RuntimePermissionRecord> decide_runtime_permission(Target, std::string,
                                                                domain::RuntimePermissionOutcome) const override {
    co_return unfaked("decide_runtime_permission");
  }
  // An error, not an empty vector: a test that reaches this by accident must not look like one
  // whose daemon has no peers.
  Op<std::vector<domain::PeerStatus>> list() const override { co_return unfaked("list"); }
  Op<std::vector<domain::AccountInfo>> accounts() const override { co_return unfaked("accounts"); }
  // AccountControl overrides this one. Left as it is, commands::add_account turns the failure into
  // IpcError::internal with the text "not faked: add_account", so a test depends on this literal.
  Op<void> add_account(std::string, std::string, std::string, std::optional<domain::AccountIdentity>) const override {
    co_return unfaked("add_account");
  }
  Op<void> sign_out_account(std::string) const override { co_return unfaked("sign_out_account"); }
  Op<void> delete_local_account_data(std::string) const override { co_return unfaked("delete_local_account_data"); }
  Op<void> delete_account(std::string) const override { co_return unfaked("delete_account"); }
  Op<domain::UserProfile> whoami(std::string) const override { co_return unfaked("whoami"); }
  Op<std::vector<domain::ReachablePeer>> peers(Target) const override { co_return unfaked("peers"); }
  Op<domain::DashboardSnapshot> dashboard(std::string, domain::TimeRange) const override {
    co_return unfaked("dashboard");
  }
  Op<void> set_work_items(Target, std::optional<std::string>, std::vector<domain::WorkItem>) const override {
    co_return unfaked("set_work_items");
  }
  // Nothing links this to set_work_items; a test that wants to write items and read them back has
  // to override both.
  Op<std::vector<domain::WorkItem>> list_work_items(Target, std::optional<std::string>) const override {
    co_return unfaked("list_work_items");
  }
  Op<std::vector<domain::TaskChange>> work_item_history(Target, std::optional<std::string>,
                                                        std::string) const override {
    co_return unfaked("work_item_history");
  }
  Op<domain::RoomBoard> get_room_board(std::string) const override { co_return unfaked("get_room_board"); }
  Op<domain::RoomTask> room_task_create(Target, std::string, std::string, std::string) const override {
    co_return unfaked("room_task_create");
  }
  Op<domain::RoomTask> room_task_take(Target, std::string, std::string, std::string) const override {
    co_return unfaked("room_task_take");
  }
  Op<domain::RoomTask> room_task_set_status(Target, std::string, std::string, domain::WorkStatus) const override {
    co_return unfaked("room_task_set_status");
  }
  Op<void> room_task_remove(Target, std::string, std::string) const override { co_return unfaked("room_task_remove"); }
  Op<std::vector<domain::ReconcileRow>> reconcile(std::string) const override { co_return unfaked("reconcile"); }
  // The Receiver is wrapped in an Op, so a failure can be reported before any line is read. events
  // below returns a bare Receiver and has no such place for an error.
  Op<Receiver<std::string>> logs(Target, bool, CancellationToken) const override { co_return unfaked("logs"); }
  Op<domain::PeerStatus> status(Target) const override { co_return unfaked("status"); }
  // Not a coroutine: it returns an empty-braced Receiver and ignores the token. A test that
  // depends on events must override this, since no "not faked" error will point to the missing
  // fake.
  Receiver<domain::Event> events(CancellationToken) const override { return {}; }
  // The three inbox reads have separate names instead of being overloads, so the error text tells
  // which one was called.
  Op<std::vector<domain::Message>> inbox(Target) const override { co_return unfaked("inbox"); }
  Op<std::vector<domain::Message>> inbox_unrouted(Target) const override { co_return unfaked("inbox_unrouted"); }
  Op<std::vector<domain::Message>> inbox_room(Target, std::string) const override { co_return unfaked("inbox_room"); }
  // Fails without waiting; the numeric arguments are ignored, so a test does not block here.
  Op<std::vector<domain::Message>> wait_inbox(Target, std::string, std::int32_t, std::uint64_t) const override {
    co_return unfaked("wait_inbox");
  }
  Op<domain::SendResult> send(Target, std::string, std::string, std::vector<std::string>) const override {
    co_return unfaked("send");
  }
  Op<domain::SendResult> reply(Target, std::string, std::string) const override { co_return unfaked("reply"); }
  Op<void> ack(Target, std::string) const override { co_return unfaked("ack"); }
  Op<std::vector<domain::ChatRoom>> chats(Target) const override { co_return unfaked("chats"); }
  Op<std::vector<domain::ChatMessage>> chat_history(Target, std::string, std::uint32_t, std::uint32_t) const override {
    co_return unfaked("chat_history");
  }
  Op<std::vector<domain::Participant>> participants(Target, std::string) const override {
    co_return unfaked("participants");
  }
  Op<domain::ChatRoom> start_chat(Target) const override { co_return unfaked("start_chat"); }
  Op<void> add_participant(Target, std::string, std::string, std::string) const override {
    co_return unfaked("add_participant");
  }
  Op<void> remove_participant(Target, std::string, std::string) const override {
    co_return unfaked("remove_participant");
  }
  // From here to plan_unfocus the first argument is a string, not a Target, and several operations
  // take three or four strings in a row. An override that mixes up their order still compiles, so
  // take the order from the contract.
  Op<std::vector<domain::ChatRoom>> rooms(std::string) const override { co_return unfaked("rooms"); }
  Op<domain::RoomMessagePage> room_messages(std::string, std::string, RoomMsgQuery) const override {
    co_return unfaked("room_messages");
  }
  Op<std::vector<domain::Participant>> room_participants(std::string, std::string) const override {
    co_return unfaked("room_participants");
  }
  Op<std::string> room_send(std::string, std::string, std::string, std::vector<std::string>) const override {
    co_return unfaked("room_send");
  }
  Op<domain::ChatRoom> create_room(std::string, std::string) const override { co_return unfaked("create_room"); }
  Op<std::vector<domain::AddablePeer>> room_peers(std::string, std::string, std::string) const override {
    co_return unfaked("room_peers");
  }
  Op<domain::Participant> add_room_participant(std::string, std::string, std::string, std::string) const override {
    co_return unfaked("add_room_participant");
  }
  Op<void> remove_room_participant(std::string, std::string, std::string) const override {
    co_return unfaked("remove_room_participant");
  }
  Op<domain::RoomOrg> room_org(std::string) const override { co_return unfaked("room_org"); }
  Op<void> set_room_org(std::string, domain::RoomOrg) const override { co_return unfaked("set_room_org"); }
  Op<domain::RoomPlan> get_room_plan(std::string) const override { co_return unfaked("get_room_plan"); }
  Op<domain::RoomPlan> set_plan(std::string, std::string, std::string, std::string) const override {
    co_return unfaked("set_plan");
  }
  Op<domain::RoomPlan> set_diagram(std::string, std::string, std::string, std::string) const override {
    co_return unfaked("set_diagram");
  }
  Op<domain::RoomPlan> clear_plan(std::string, std::string) const override { co_return unfaked("clear_plan"); }
  Op<domain::RoomPlan> refresh_plan(std::string, std::string) const override { co_return unfaked("refresh_plan"); }
  Op<domain::RoomPlan> plan_focus(std::string, std::string, std::string, std::string) const override {
    co_return unfaked("plan_focus");
  }
  Op<domain::RoomPlan> plan_status(std::string, std::string, std::string, domain::NodeStatus,
                                   std::string) const override {
    co_return unfaked("plan_status");
  }
  Op<domain::RoomPlan> plan_unfocus(std::string, std::string) const override { co_return unfaked("plan_unfocus"); }
  Op<domain::PeerArchive> archive_peer(Target, ArchiveOpts) const override { co_return unfaked("archive_peer"); }
  Op<std::vector<domain::PeerArchive>> archives() const override { co_return unfaked("archives"); }
  Op<void> purge_archive(std::string) const override { co_return unfaked("purge_archive"); }
  Op<domain::PeerStatus> restore_archive(std::string) const override { co_return unfaked("restore_archive"); }
  Op<domain::PeerStatus> adopt(EnsureOpts, std::string) const override { co_return unfaked("adopt"); }
  Op<domain::UsageReport> usage_report(UsageReportRequest) const override { co_return unfaked("usage_report"); }
  // The optional sits inside the Op, so this failure stays distinct from a success that holds
  // nullopt.
  Op<std::optional<domain::BillingBlock>> usage_active_block() const override {
    co_return unfaked("usage_active_block");
  }
  Op<domain::UsageSessionsReport> usage_sessions(UsageSessionsRequest) const override {
    co_return unfaked("usage_sessions");
  }
  Op<domain::UsageRefreshOutcome> usage_refresh() const override { co_return unfaked("usage_refresh"); }
  Op<void> activity_report(domain::ActivityReport) const override { co_return unfaked("activity_report"); }
  Op<std::vector<domain::ActivityLogEntry>> activity(domain::ActivityQuery) const override {
    co_return unfaked("activity");
  }
  // Returns the same type as update_check, so only the literal tells the two apart in a failing
  // test.
  Op<domain::UpdateStatus> update() const override { co_return unfaked("update"); }
  Op<domain::UpdateStatus> update_check() const override { co_return unfaked("update_check"); }
  // Returns a plain awaitable, so it completes with no effect and no error. The co_return is
  // required: without it the body would not be a coroutine and would return nothing to await.
  boost::asio::awaitable<void> noop() const override { co_return; }

 protected:
  // Builds the error for one stub: unfaked("stop") gives an internal ControlError with the text
  // "not faked: stop". The name is turned into a std::string before joining, so the message owns
  // its text. Each stub passes its own name by hand, so a copied stub needs its literal changed
  // too. Being protected, the helper is also open to derived fakes.
  static std::unexpected<contract::ControlError> unfaked(std::string_view name) {
    return std::unexpected(contract::ControlError::internal("not faked: " + std::string(name)));
  }
};

}  // namespace zarn::ipc::testing
