/*
 * Turns a method, path and body into a Reply by looking up a route function and running it on the
 * shared State. Route functions return only a 200 body; they signal errors by throwing Failure,
 * which becomes an error reply here. Held inbox waits and log streams bypass the table, since the
 * transport has to drive them over time: begin_wait, then poll_wait until it answers, then
 * end_wait at the limit.
 */
#include "api.hpp"

#include "state.hpp"

namespace zarnd {

namespace {

const Routes& routes() {
  static const Routes table = [] {
    Routes r;
    add_peer_routes(r);
    add_account_routes(r);
    add_message_routes(r);
    add_room_routes(r);
    add_board_routes(r);
    add_archive_routes(r);
    add_usage_routes(r);
    return r;
  }();
  return table;
}

}  // namespace

// ---------------------------------------------------------------- Api

Api::Api(Data data, std::string version) : m_state(std::make_unique<State>()) {
  m_state->version = version;
  m_state->update.current = version;
  m_state->update.channel = domain::InstallChannel::AppBundle;
  if (data == Data::Demo) {
    m_state->demo();
    m_state->update.latest = version;
    m_state->update.state = domain::UpdateState::UpToDate;
    m_state->update.checked_at = now_ms() / 1000;
  }
}

Api::~Api() = default;

void Api::on_event(std::function<void(const domain::Event&)> publish) { m_state->publish = std::move(publish); }

Reply Api::handle(std::string_view method, std::string_view path, std::string_view body) {
  std::string route = std::string(method) + " " + std::string(path);
  // The whole string must match, so a path with a query string finds no route and gets 404.
  auto it = routes().find(route);
  if (it == routes().end()) return error_reply(404, "no such endpoint: " + route);
  try {
    return {200, it->second(*m_state, body)};
  } catch (const Failure& f) {
    return error_reply(f.status, f.message);
  } catch (const std::exception& e) {
    return error_reply(500, std::string("internal error: ") + e.what());
  }
}

std::variant<InboxWait, Reply> Api::begin_wait(std::string_view body) {
  try {
    Args a(body);
    auto t = a.get<contract::Target>("target");
    InboxWait wait;
    wait.chat_id = a.get<std::string>("chat_id");
    a.get<std::int32_t>("host_pid");
    // Clamped below while still unsigned: a huge value such as 2^64-1 becomes 86400 instead of
    // turning negative as signed seconds.
    auto secs = a.get<std::uint64_t>("timeout_secs");
    // A day at most: the stand-in holds nothing longer.
    wait.limit = std::chrono::seconds(std::min<std::uint64_t>(secs, 86400));
    wait.peer = m_state->running(t).first;
    return wait;
  } catch (const Failure& f) {
    return error_reply(f.status, f.message);
  }
}

// Looks the peer up by key on each call, because it may disappear while the request is held; that
// ends the wait with 404.
std::optional<Reply> Api::poll_wait(const InboxWait& wait) {
  auto it = m_state->peers.find(wait.peer);
  if (it == m_state->peers.end()) return error_reply(404, "no running worker for `" + wait.peer + "`");
  auto messages = of_room(it->second, wait.chat_id);
  if (messages.empty()) return std::nullopt;
  return Reply{200, envelope("messages", messages)};
}

// Polls once more, so a message queued after the last poll is still delivered at the limit.
Reply Api::end_wait(const InboxWait& wait) {
  if (auto reply = poll_wait(wait)) return *reply;
  return {200, R"({"messages":[]})"};
}

std::variant<LogFollow, Reply> Api::logs(std::string_view body) {
  try {
    Args a(body);
    auto t = a.get<contract::Target>("target");
    auto follow = a.get<bool>("follow");
    return LogFollow{m_state->peer(t).log, follow};
  } catch (const Failure& f) {
    return error_reply(f.status, f.message);
  }
}

}  // namespace zarnd
