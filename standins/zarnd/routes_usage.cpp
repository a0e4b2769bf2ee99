/*
 * Answers requests about token usage, agent activity and updates from the shared State. Handlers
 * that need input decode the body through Args or check it with expect_null, and bad input leaves
 * by way of fail, which throws. Most results are wrapped by envelope under a single field name.
 * The activity log links two of the handlers: activity_report puts entries at its front and
 * activity reads it from there, so answers come newest first. add_usage_routes binds each handler
 * to its method and path.
 */
#include <zarn/contract/usage_request.hpp>

#include "state.hpp"

namespace zarnd {

namespace {

// Usage, activity and updates.

std::string date_of(const std::optional<std::string>& text) {
  // An absent date becomes an empty string, which State::usage_rows takes as no bound on that
  // side.
  if (!text) return {};
  auto d = *text;
  // The compact form gets its dashes here: 20240305 is cut into 2024, 03 and 05 and becomes
  // 2024-03-05.
  if (d.size() == 8 && d.find('-') == std::string::npos) d = d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6);
  // Checked after the rewrite, so both forms must end up as ten characters with digits around the
  // dashes. usage_rows compares dates as strings, which matches date order only at this fixed
  // width.
  bool valid = d.size() == 10 && d[4] == '-' && d[7] == '-';
  for (std::size_t i = 0; valid && i < d.size(); ++i)
    if (i != 4 && i != 7 && (d[i] < '0' || d[i] > '9')) valid = false;
  if (!valid) fail(400, "invalid date `" + *text + "`: expected YYYY-MM-DD or YYYYMMDD");
  return d;
}

std::string usage_report(State& s, std::string_view body) {
  Args a(body);
  auto req = a.get<contract::UsageReportRequest>("req");
  auto since = date_of(req.since);
  auto until = date_of(req.until);
  domain::UsageReport report;
  if (req.kind == domain::UsageReportKind::Blocks) {
    // A block report carries the daily rows too; the block itself is left out when no usage day is
    // recorded.
    report.rows = s.usage_rows(domain::UsageReportKind::Daily, since, until);
    if (auto b = s.active_block()) report.blocks.push_back(*b);
  } else {
    report.rows = s.usage_rows(req.kind, since, until);
  }
  report.totals = s.totals_of(report.rows);
  return envelope("report", report);
}

std::string usage_active_block(State& s, std::string_view) { return envelope("block", s.active_block()); }

std::string usage_sessions(State& s, std::string_view body) {
  Args a(body);
  auto req = a.get<contract::UsageSessionsRequest>("req");
  date_of(req.since);
  date_of(req.until);
  domain::UsageSessionsReport report;
  std::map<std::string, domain::AgentCost> agents;
  for (const auto& session : s.usage_sessions) {
    if (req.session_id && session.session_id != *req.session_id) continue;
    // Null for a session without attribution; otherwise it points into the session held by the
    // state.
    const auto* who = session.attribution ? &*session.attribution : nullptr;
    // The filter may give an agent id, a peer id or a peer name. With a filter set, sessions
    // without attribution are dropped.
    if (req.agent && (!who || (who->agent_id.value != *req.agent && who->peer_id != *req.agent &&
                               who->peer_name != *req.agent)))
      continue;
    report.sessions.push_back(session);
    // Usage is summed per peer id, and sessions without attribution share the empty key.
    auto& agent = agents[who ? who->peer_id : ""];
    if (who) {
      agent.agent_id = who->agent_id;
      agent.peer_id = who->peer_id;
      agent.peer_name = who->peer_name;
    }
    ++agent.session_count;
    agent.input_tokens += session.input_tokens;
    agent.output_tokens += session.output_tokens;
    agent.cache_creation_tokens += session.cache_creation_tokens;
    agent.cache_read_tokens += session.cache_read_tokens;
    agent.total_cost += session.total_cost;
    agent.last_activity = session.last_activity;
    report.totals.input_tokens += session.input_tokens;
    report.totals.output_tokens += session.output_tokens;
    report.totals.cache_creation_tokens += session.cache_creation_tokens;
    report.totals.cache_read_tokens += session.cache_read_tokens;
    report.totals.total_cost += session.total_cost;
  }
  // The map hands out its groups in key order, so the group without attribution comes first.
  for (auto& [key, agent] : agents) report.agents.push_back(std::move(agent));
  return envelope("report", report);
}

std::string usage_refresh(State& s, std::string_view body) {
  expect_null(body);
  domain::UsageRefreshOutcome outcome;
  for (auto& session : s.usage_sessions) {
    // Sessions archived earlier are not counted again, so repeating the call straight away reports
    // zero sessions and zero cost.
    if (session.archived) continue;
    session.archived = true;
    ++outcome.archived_sessions;
    outcome.archived_cost += session.total_cost;
  }
  return envelope("outcome", outcome);
}

std::string activity_report(State& s, std::string_view body) {
  Args a(body);
  auto report = a.get<domain::ActivityReport>("report");
  domain::ActivityLogEntry entry;
  entry.report = report;
  for (auto& [key, p] : s.peers) {
    for (auto& hs : p.status.peer.host_sessions) {
      // An empty session id or a pid of 0 means the report does not give that value. Without these
      // guards it would match host sessions that lack it as well.
      bool same = (!report.agent_session_id.empty() && hs.agent_session_id == report.agent_session_id) ||
                  (report.host_pid != 0 && hs.host_pid == report.host_pid);
      if (!same) continue;
      entry.peer_id = key;
      entry.session = hs.id;
      entry.room = hs.room;
      hs.last_activity_at = report.at_epoch_ms;
    }
  }
  // A report that matches no host session is still logged, with an empty peer_id, but sends no
  // events.
  s.activity.insert(s.activity.begin(), entry);
  if (!entry.peer_id.empty()) {
    s.emit(entry.peer_id, EventKind{EventKind::Activity{{entry.session}, {entry.room}, report}});
    s.emit(entry.peer_id, EventKind{EventKind::PeerActivity{report.at_epoch_ms}});
  }
  return ok();
}

std::string activity(State& s, std::string_view body) {
  Args a(body);
  auto q = a.get<domain::ActivityQuery>("query");
  // A limit of 0 means 100, and larger requests are capped at 1000.
  std::size_t limit = q.limit == 0 ? 100 : std::min<std::size_t>(q.limit, 1000);
  std::vector<domain::ActivityLogEntry> out;
  for (const auto& e : s.activity) {
    // The limit counts entries that passed the filters, not entries looked at.
    if (out.size() == limit) break;
    if (q.peer && e.peer_id != *q.peer) continue;
    if (q.session_uuid && e.report.agent_session_id != *q.session_uuid) continue;
    out.push_back(e);
  }
  return envelope("entries", out);
}

std::string update(State& s, std::string_view) { return envelope("update", s.update); }

std::string update_check(State& s, std::string_view body) {
  expect_null(body);
  s.update.checked_at = now_ms() / 1000;
  // No lookup takes place: the current version is taken as the latest, so the state is up to date
  // by construction. checked_at is in seconds, hence the division.
  s.update.latest = s.update.current;
  s.update.state = domain::UpdateState::UpToDate;
  return envelope("update", s.update);
}

std::string ping(State& s, std::string_view) {
  return "{\"version\":" + json::serialize(s.version) + ",\"update\":" + json::serialize(s.update) + "}";
}

}  // namespace

void add_usage_routes(Routes& routes) {
  enter(routes, {
      {"GET /v1/ping", ping},
      {"POST /v1/usageReport", usage_report},
      {"GET /v1/usageActiveBlock", usage_active_block},
      {"POST /v1/usageSessions", usage_sessions},
      {"POST /v1/usageRefresh", usage_refresh},
      {"POST /v1/activityReport", activity_report},
      {"POST /v1/activity", activity},
      {"GET /v1/update", update},
      {"POST /v1/updateCheck", update_check},
  });
}

}  // namespace zarnd
