// Accounts, the dashboard, work items and room boards.
#include <zarn/client/client.hpp>

#include "detail/ops.hpp"

namespace zarn::client {

using detail::Body;
using detail::Envelope;

namespace {

using AccountsResp = Envelope<"AccountsResp", "accounts", std::vector<domain::AccountInfo>>;
using WhoamiResp = Envelope<"WhoamiResp", "user", domain::UserProfile>;
using DashboardResp = Envelope<"DashboardResp", "snapshot", domain::DashboardSnapshot>;
using WorkItemsResp = Envelope<"WorkItemsResp", "items", std::vector<domain::WorkItem>>;
using WorkItemHistoryResp = Envelope<"WorkItemHistoryResp", "changes", std::vector<domain::TaskChange>>;
using RoomBoardResp = Envelope<"RoomBoardResp", "board", domain::RoomBoard>;
using RoomTaskResp = Envelope<"RoomTaskResp", "task", domain::RoomTask>;

using detail::profile_body;

}  // namespace

// `get_value` takes no request body, so nothing narrows the list to one profile. AccountsResp
// names the key to read (`accounts`) and the type found under it, which is why callers receive the
// bare vector and never see the envelope.
contract::Op<std::vector<domain::AccountInfo>> Client::accounts() const {
  return detail::get_value<AccountsResp>(*this, "/v1/accounts");
}

// This is the one method here that adds a field conditionally, so it needs a named Body instead of
// a single chained expression. Success carries no value; to read the account's profile afterwards,
// call `whoami` with the same `profile`.
contract::Op<void> Client::add_account(std::string profile, std::string base_url, std::string user_key,
                                       std::optional<domain::AccountIdentity> identity) const {
  Body body;
  body.add("profile", profile).add("base_url", base_url).add("user_key", user_key);
  // Left out when absent, never written as null.
  if (identity) body.add("identity", *identity);
  // `take()` has to come last: it hands over the finished body, so a field added after it would
  // not be part of the request.
  return post_unit("/v1/addAccount", body.take());
}

// This method and the two deletions below send an identical body holding just the profile. The
// path alone decides which action runs, so a mixed-up path would still compile and still be a
// well-formed request.
contract::Op<void> Client::sign_out_account(std::string profile) const {
  return post_unit("/v1/signOutAccount", profile_body(profile));
}

contract::Op<void> Client::delete_local_account_data(std::string profile) const {
  return post_unit("/v1/deleteLocalAccountData", profile_body(profile));
}

// A separate route from `/v1/deleteLocalAccountData`; this method does not call that one first or
// afterwards, so a caller who wants both effects must not assume them from here.
contract::Op<void> Client::delete_account(std::string profile) const {
  return post_unit("/v1/deleteAccount", profile_body(profile));
}

// It sends the same body as the three methods above, but goes through `post_value` because the
// answer carries a UserProfile under `user`.
contract::Op<domain::UserProfile> Client::whoami(std::string profile) const {
  return detail::post_value<WhoamiResp>(*this, "/v1/whoami", profile_body(profile));
}

// The range is sent as given, with no default or check here. For example, a call for profile
// `work` posts the two keys `profile` and `range`, and the result is read from `snapshot`.
contract::Op<domain::DashboardSnapshot> Client::dashboard(std::string profile, domain::TimeRange range) const {
  return detail::post_value<DashboardResp>(*this, "/v1/dashboard",
                                           Body().add("profile", profile).add("range", range).take());
}

// The optional room goes to Body as it is, without the branch that `add_account` uses for its
// identity. The items travel as one list in one request, and an empty list is still sent instead
// of being skipped.
contract::Op<void> Client::set_work_items(Target target, std::optional<std::string> room,
                                          std::vector<domain::WorkItem> items) const {
  return post_unit("/v1/setWorkItems", Body().add("target", target).add("room", room).add("items", items).take());
}

// Pass the same target and room as in `set_work_items`: both methods use the same two keys to say
// whose items are meant.
contract::Op<std::vector<domain::WorkItem>> Client::list_work_items(Target target,
                                                                    std::optional<std::string> room) const {
  return detail::post_value<WorkItemsResp>(*this, "/v1/listWorkItems",
                                           Body().add("target", target).add("room", room).take());
}

// The item is picked by `item_id` on top of target and room. The answer is a list of TaskChange
// records under `changes`, not WorkItem values, so it cannot share WorkItemsResp.
contract::Op<std::vector<domain::TaskChange>> Client::work_item_history(Target target, std::optional<std::string> room,
                                                                        std::string item_id) const {
  return detail::post_value<WorkItemHistoryResp>(
      *this, "/v1/workItemHistory", Body().add("target", target).add("room", room).add("item_id", item_id).take());
}

// A board is asked for by chat alone, while the task methods below also send a target.
contract::Op<domain::RoomBoard> Client::get_room_board(std::string chat_id) const {
  return detail::post_value<RoomBoardResp>(*this, "/v1/getRoomBoard", Body().add("chat_id", chat_id).take());
}

// Create, take and set-status all decode through RoomTaskResp, so each of them returns the task as
// the answer describes it and no second call to `get_room_board` is needed to see the outcome.
contract::Op<domain::RoomTask> Client::room_task_create(Target target, std::string chat_id, std::string subject,
                                                        std::string detail) const {
  return detail::post_value<RoomTaskResp>(
      *this, "/v1/roomTaskCreate",
      Body().add("target", target).add("chat_id", chat_id).add("subject", subject).add("detail", detail).take());
}

// Existing tasks are addressed by `chat_id` and `uid` together. `linked_native_id` is a plain
// string, not an optional, so an empty one is passed along like any other value.
contract::Op<domain::RoomTask> Client::room_task_take(Target target, std::string chat_id, std::string uid,
                                                      std::string linked_native_id) const {
  return detail::post_value<RoomTaskResp>(*this, "/v1/roomTaskTake",
                                          Body()
                                              .add("target", target)
                                              .add("chat_id", chat_id)
                                              .add("uid", uid)
                                              .add("linked_native_id", linked_native_id)
                                              .take());
}

// No transition is checked on this side: whichever WorkStatus the caller gives is sent, and a
// refusal would come back as the error of the Op.
contract::Op<domain::RoomTask> Client::room_task_set_status(Target target, std::string chat_id, std::string uid,
                                                            domain::WorkStatus status) const {
  return detail::post_value<RoomTaskResp>(
      *this, "/v1/roomTaskSetStatus",
      Body().add("target", target).add("chat_id", chat_id).add("uid", uid).add("status", status).take());
}

// Removal has no task to hand back, so it uses `post_unit` where its siblings use `post_value`.
contract::Op<void> Client::room_task_remove(Target target, std::string chat_id, std::string uid) const {
  return post_unit("/v1/roomTaskRemove", Body().add("target", target).add("chat_id", chat_id).add("uid", uid).take());
}

}  // namespace zarn::client
