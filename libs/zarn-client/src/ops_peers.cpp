// Peer lifecycle, host sessions, agent keys, runtime templates and runtime permissions.
#include <zarn/client/client.hpp>

#include "detail/ops.hpp"

namespace zarn::client {

using detail::Body;
using detail::Envelope;
using detail::StatusResp;

namespace {

using ListResp = Envelope<"ListResp", "peers", std::vector<domain::PeerStatus>>;
using SessionsResp = Envelope<"SessionsResp", "sessions", std::vector<domain::HostSessionView>>;
using InviteResp = Envelope<"InviteResp", "outcome", contract::InviteOutcome>;
using ReconcileResp = Envelope<"ReconcileResp", "rows", std::vector<domain::ReconcileRow>>;
using AgentApiKeyResp = Envelope<"AgentApiKeyResp", "api_key", std::string>;
using RuntimeProbeResp = Envelope<"RuntimeProbeResp", "result", contract::RuntimeProbeResult>;
using RuntimePermissionsResp =
    Envelope<"RuntimePermissionsResp", "permissions", std::vector<domain::RuntimePermissionRecord>>;
using RuntimePermissionResp = Envelope<"RuntimePermissionResp", "permission", domain::RuntimePermissionRecord>;

}  // namespace

// StatusResp is shared by the lifecycle calls in this file that return a PeerStatus, so the caller
// learns the peer's state from the same round trip and needs no `status` call after it.
contract::Op<domain::PeerStatus> Client::ensure_peer(EnsureOpts opts) const {
  return detail::post_value<StatusResp>(*this, "/v1/ensure", Body().add("opts", opts).take());
}

// `keep` is always sent, false as well as true, so the choice is explicit in each request. The
// answer has no value; use `status` to look at the peer afterwards.
contract::Op<void> Client::stop(Target target, bool keep) const {
  return post_unit("/v1/stop", Body().add("target", target).add("keep", keep).take());
}

// Without a target the request is not limited to one peer. It is a single call to its own route,
// not a loop over `list` and `stop`, so there is one result and no report for each peer.
contract::Op<void> Client::stop_all(bool keep) const {
  return post_unit("/v1/stopAll", Body().add("keep", keep).take());
}

contract::Op<domain::PeerStatus> Client::restart(Target target) const {
  return detail::post_value<StatusResp>(*this, "/v1/restart", Body().add("target", target).take());
}

// `host_session` narrows the restart to one session of the target, where `restart` names only the
// peer. `detach_session` narrows `detach` in the same way.
contract::Op<domain::PeerStatus> Client::restart_session(Target target, std::string host_session) const {
  return detail::post_value<StatusResp>(
      *this, "/v1/restartSession", Body().add("target", target).add("host_session", host_session).take());
}

// The success value is the key string itself, read from `api_key`, so callers should handle the
// whole result as a secret.
contract::Op<std::string> Client::reveal_agent_api_key(Target target) const {
  return detail::post_value<AgentApiKeyResp>(*this, "/v1/revealAgentApiKey", Body().add("target", target).take());
}

// Answers with a PeerStatus and does not echo the new key.
contract::Op<domain::PeerStatus> Client::replace_agent_api_key(Target target, std::string api_key) const {
  return detail::post_value<StatusResp>(*this, "/v1/replaceAgentApiKey",
                                        Body().add("target", target).add("api_key", api_key).take());
}

// The parameter ends in an underscore because `template` is a C++ keyword; the JSON key has no
// underscore and must stay `template`.
contract::Op<domain::PeerStatus> Client::save_runtime_template(Target target, RuntimeTemplateOpts template_) const {
  return detail::post_value<StatusResp>(*this, "/v1/saveRuntimeTemplate",
                                        Body().add("target", target).add("template", template_).take());
}

// The session to disable is named by `host_session`; the template itself is not sent again.
contract::Op<domain::PeerStatus> Client::disable_runtime_template(Target target, std::string host_session) const {
  return detail::post_value<StatusResp>(*this, "/v1/disableRuntimeTemplate",
                                        Body().add("target", target).add("host_session", host_session).take());
}

// It takes the same options type as `save_runtime_template`, under the same key, but no target. A
// template can therefore be tried before it is tied to a peer. The outcome of the probe is read
// from `result`, separately from an error of the call itself.
contract::Op<contract::RuntimeProbeResult> Client::test_runtime(RuntimeTemplateOpts template_) const {
  return detail::post_value<RuntimeProbeResp>(*this, "/v1/testRuntime", Body().add("template", template_).take());
}

// Sends both an existing target and a full set of EnsureOpts, where `ensure_peer` has only the
// options to go by. `force` is passed along unchanged, with no confirmation step here.
contract::Op<domain::PeerStatus> Client::attach(Target target, EnsureOpts opts, bool force) const {
  return detail::post_value<StatusResp>(*this, "/v1/attach",
                                        Body().add("target", target).add("opts", opts).add("force", force).take());
}

// The peer goes under `inviter`, not under the usual `target`, although it has the same type.
// Renaming the key to match the other calls would change the wire format without any compile
// error.
contract::Op<contract::InviteOutcome> Client::invite(Target inviter, std::string session_id, std::string room,
                                                     bool force) const {
  return detail::post_value<InviteResp>(
      *this, "/v1/invite",
      Body().add("inviter", inviter).add("session_id", session_id).add("room", room).add("force", force).take());
}

// Names the peer alone; use `detach_session` to single out one host session.
contract::Op<void> Client::detach(Target target) const {
  return post_unit("/v1/detach", Body().add("target", target).take());
}

contract::Op<void> Client::detach_session(Target target, std::string host_session) const {
  return post_unit("/v1/detachSession", Body().add("target", target).add("host_session", host_session).take());
}

contract::Op<std::vector<domain::HostSessionView>> Client::list_sessions(Target target) const {
  return detail::post_value<SessionsResp>(*this, "/v1/listSessions", Body().add("target", target).take());
}

// Returns a list from `permissions`, while `decide_runtime_permission` reads one record from the
// singular `permission`. The two aliases differ in both key and type.
contract::Op<std::vector<domain::RuntimePermissionRecord>> Client::runtime_permissions(Target target) const {
  return detail::post_value<RuntimePermissionsResp>(*this, "/v1/runtimePermissions",
                                                    Body().add("target", target).take());
}

// `id` says which request is being decided, so it would normally come from a record returned by
// `runtime_permissions` for the same target. The record in the answer shows the state after the
// decision.
contract::Op<domain::RuntimePermissionRecord> Client::decide_runtime_permission(
    Target target, std::string id, domain::RuntimePermissionOutcome outcome) const {
  return detail::post_value<RuntimePermissionResp>(
      *this, "/v1/decideRuntimePermission", Body().add("target", target).add("id", id).add("outcome", outcome).take());
}

contract::Op<std::vector<domain::PeerStatus>> Client::list() const {
  return detail::get_value<ListResp>(*this, "/v1/list");
}

// Works on a whole profile instead of one target and returns rows, so a success can still hold
// findings that the caller has to read.
contract::Op<std::vector<domain::ReconcileRow>> Client::reconcile(std::string profile) const {
  return detail::post_value<ReconcileResp>(*this, "/v1/reconcile", Body().add("profile", profile).take());
}

// The one call in this file whose result is a stream: the Op yields a Receiver of strings, and the
// lines are then read from that. `follow` is part of the request, while the token stays on this
// side and is moved into `logs_with_body`, so the caller must keep its own copy in order to cancel
// later.
contract::Op<contract::Receiver<std::string>> Client::logs(Target target, bool follow,
                                                           contract::CancellationToken token) const {
  return logs_with_body(Body().add("target", target).add("follow", follow).take(), std::move(token));
}

contract::Op<domain::PeerStatus> Client::status(Target target) const {
  return detail::post_value<StatusResp>(*this, "/v1/status", Body().add("target", target).take());
}

}  // namespace zarn::client
