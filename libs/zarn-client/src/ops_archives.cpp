// Archives and adoption; usage, activity and updates.
#include <zarn/client/client.hpp>

#include "detail/ops.hpp"

namespace zarn::client {

using detail::Body;
using detail::Envelope;
using detail::StatusResp;

namespace {

using ArchiveResp = Envelope<"ArchiveResp", "archive", domain::PeerArchive>;
using ArchivesResp = Envelope<"ArchivesResp", "archives", std::vector<domain::PeerArchive>>;
using UsageReportResp = Envelope<"UsageReportResp", "report", domain::UsageReport>;
// A missing `block` and a null one both mean that no block is active.
using UsageActiveBlockResp = Envelope<"UsageActiveBlockResp", "block", std::optional<domain::BillingBlock>>;
using UsageSessionsResp = Envelope<"UsageSessionsResp", "report", domain::UsageSessionsReport>;
using UsageRefreshResp = Envelope<"UsageRefreshResp", "outcome", domain::UsageRefreshOutcome>;
using ActivityResp = Envelope<"ActivityResp", "entries", std::vector<domain::ActivityLogEntry>>;
using UpdateResp = Envelope<"UpdateResp", "update", domain::UpdateStatus>;

// A view over a string literal, which lives for the whole program. `update_check` copies it into a
// std::string when it builds the error.
constexpr std::string_view daemon_too_old =
    "this zarn daemon is too old for on-demand update checks \u2014 restart it (`zarn daemon install`, or relaunch "
    "the zarn app) to pick up the new version";

}  // namespace

// Note the singular path: `/v1/archive` creates one archive by POST, while `/v1/archives` lists
// them by GET. The keys in the answers differ in the same way, `archive` against `archives`.
contract::Op<domain::PeerArchive> Client::archive_peer(Target target, contract::ArchiveOpts opts) const {
  return detail::post_value<ArchiveResp>(*this, "/v1/archive", Body().add("target", target).add("opts", opts).take());
}

contract::Op<std::vector<domain::PeerArchive>> Client::archives() const {
  return detail::get_value<ArchivesResp>(*this, "/v1/archives");
}

// Archives are addressed by `id` alone here and in `restore_archive`, with no target, since the
// peer is not needed to name the archive.
contract::Op<void> Client::purge_archive(std::string id) const {
  return post_unit("/v1/purgeArchive", Body().add("id", id).take());
}

// The answer describes a peer, not an archive, so it decodes through the shared StatusResp and not
// through ArchiveResp.
contract::Op<domain::PeerStatus> Client::restore_archive(std::string id) const {
  return detail::post_value<StatusResp>(*this, "/v1/restoreArchive", Body().add("id", id).take());
}

contract::Op<domain::PeerStatus> Client::adopt(EnsureOpts opts, std::string agent_key) const {
  return detail::post_value<StatusResp>(*this, "/v1/adopt", Body().add("opts", opts).add("agent_key", agent_key).take());
}

// The request is nested whole under `req` instead of having its fields spread over the top level.
// Keep that nesting if the request type gains fields.
contract::Op<domain::UsageReport> Client::usage_report(contract::UsageReportRequest req) const {
  return detail::post_value<UsageReportResp>(*this, "/v1/usageReport", Body().add("req", req).take());
}

// Callers have three outcomes to tell apart: an error, a success holding nullopt, and a success
// holding a block. Testing the result for success alone does not show that a block exists, so the
// inner optional needs its own test.
contract::Op<std::optional<domain::BillingBlock>> Client::usage_active_block() const {
  return detail::get_value<UsageActiveBlockResp>(*this, "/v1/usageActiveBlock");
}

// UsageSessionsResp and UsageReportResp both read the key `report` but decode different types, so
// the aliases are not interchangeable.
contract::Op<domain::UsageSessionsReport> Client::usage_sessions(contract::UsageSessionsRequest req) const {
  return detail::post_value<UsageSessionsResp>(*this, "/v1/usageSessions", Body().add("req", req).take());
}

// With no arguments to send, the body is the literal JSON text `null`, written by hand instead of
// built with Body.
contract::Op<domain::UsageRefreshOutcome> Client::usage_refresh() const {
  return detail::post_value<UsageRefreshResp>(*this, "/v1/usageRefresh", "null");
}

contract::Op<void> Client::activity_report(domain::ActivityReport report) const {
  return post_unit("/v1/activityReport", Body().add("report", report).take());
}

// The filter travels in the body under `query`, so this read is a POST. `activity_report` is the
// writing side and returns no value.
contract::Op<std::vector<domain::ActivityLogEntry>> Client::activity(domain::ActivityQuery query) const {
  return detail::post_value<ActivityResp>(*this, "/v1/activity", Body().add("query", query).take());
}

contract::Op<domain::UpdateStatus> Client::update() const {
  return detail::get_value<UpdateResp>(*this, "/v1/update");
}

// Both this method and `update` yield an UpdateStatus, but this one posts to a separate route and
// rewrites one kind of error. Being a coroutine, it keeps only a pointer to the Client, which must
// therefore outlive the Op.
contract::Op<domain::UpdateStatus> Client::update_check() const {
  // The result is awaited here instead of being returned directly, because the error has to be
  // looked at before the caller gets it.
  auto checked = co_await detail::post_value<UpdateResp>(*this, "/v1/updateCheck", "null");
  // `!checked` must be tested first, since `error()` may not be called on a result that holds a
  // value. A NotFound is taken to mean that the daemon does not have this route, so the caller is
  // told to restart it instead of seeing a bare "not found".
  if (!checked && checked.error().kind == ControlError::Kind::NotFound) {
    co_return std::unexpected(ControlError::upstream(std::string(daemon_too_old)));
  }
  // A success, or a failure of another kind such as a broken connection, passes through unchanged.
  co_return checked;
}

}  // namespace zarn::client
