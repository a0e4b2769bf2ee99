// The daemon's answers read into the domain's own records and written back, on
// three inputs (make_peers, make_page and make_rich_page say what each holds):
// 200 `PeerStatus`, a `RoomMessagePage` of 500 short messages, and one of 500
// long messages with non-ASCII text and escapes. Peers fill the same records:
// simdjson's on-demand reader (when the build found it) and nlohmann::json's
// typed conversion in this program, and serde_json in a program of its own
// (bench/serde_peer, --peer=PATH; see `make bench`). With --write_inputs=DIR
// this program only writes the texts it reads, for that peer.
//
// Every figure is CPU time per iteration, measured in rounds (rounds.hpp): each
// round measures each figure, the peer program included, in turn; each ratio is
// the median over the rounds, printed with its range and its target.
//   --rounds=N (7)  --slice=SECONDS (0.3, per figure and round)
//   --peer=PATH     serde_json's peer; --no_peer=REASON says why there is none
//   --only=REGEX    only the figures (sources) it matches, as --benchmark_filter
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <ios>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if ZARN_BENCH_SIMDJSON
#include <simdjson.h>
#endif

#include <zarn/domain/event.hpp>
#include <zarn/domain/roommsg.hpp>
#include <zarn/domain/status.hpp>

#include "event_lines.hpp"
#include "rounds.hpp"

namespace json = zarn::json;
using namespace zarn::domain;

namespace {

// ---------------------------------------------------------------- the texts

// 200 peers as `list_peers` answers them: short ASCII texts, a quoted agent
// name, two host sessions each (one with an owned runtime), every fifth peer
// degraded with a two-line warning; about 240 KiB.
std::vector<PeerStatus> make_peers() {
  std::vector<PeerStatus> peers;
  for (int i = 0; i < 200; ++i) {
    PeerStatus s;
    auto n = std::to_string(i);
    s.peer.scope = "scope-" + n;
    // Peers 0, 3, 6 and so on get "home", the others "work".
    s.peer.profile = i % 3 ? "work" : "home";
    s.peer.cwd = "/home/dana/src/project-" + n;
    s.peer.agent_id = "ag-7f3c2a1e-" + n;
    // The quotes have to be escaped in the JSON text, so every peer has at least one string that a
    // reader cannot copy over unchanged.
    s.peer.agent_name = "Api \"" + n + "\" agent";
    s.peer.handle = "dana/api-" + n;
    s.peer.host = "claudecode";
    s.peer.started_at = 1718000000000 + i;
    for (int k = 0; k < 2; ++k) {
      HostSessionView h;
      h.id = "hs-" + n + "-" + std::to_string(k);
      h.room = "c-" + n;
      h.provider = "claudecode";
      h.agent_session_id = "0f6c2d5e-8d1b-4c1e-9a63-2f0c1d7e9b1" + std::to_string(k);
      h.host_pid = 4000 + i;
      h.presence = k ? SessionPresence::Disconnected : SessionPresence::Live;
      h.binding = SessionBinding::Bound;
      // Only the first session (k = 0) gets a time; the second leaves the optional empty, so both
      // cases occur in every peer.
      if (!k) h.last_activity_at = 1718000001000 + i;
      // The second session fills in the runtime and its spawn command; the first keeps the
      // defaults of those records.
      if (k) {
        h.runtime.mode = HostRuntime::Owned;
        h.runtime.transport = HostTransport::Acp;
        h.runtime.spawn.command = "claude";
        h.runtime.spawn.args = {"--print", "--verbose"};
        h.runtime.spawn.env_allowlist = {"PATH", "HOME"};
      }
      s.peer.host_sessions.push_back(std::move(h));
    }
    // The same test picks the state and the warning below, so the two agree: peers 0, 5, up to
    // 195, 40 of the 200, are degraded and carry a warning.
    s.state = i % 5 ? PeerState::Connected : PeerState::Degraded;
    s.running = true;
    s.warning = i % 5 ? "" : "token expires in 2 days\nrenew it";
    peers.push_back(std::move(s));
  }
  return peers;
}

// 500 short messages: ASCII sentences of about 90 bytes; every fourth is a
// tool's output with line breaks, quotes and one check mark (U+2713), every
// seventh a tool call; about 130 KiB.
RoomMessagePage make_page() {
  RoomMessagePage page;
  page.page = 1;
  page.total_pages = 3;
  for (int i = 0; i < 500; ++i) {
    RoomMessage m;
    auto n = std::to_string(i);
    m.id = "m-" + n;
    m.chat_id.value = "c-1f2e3d4c";
    // A remainder of zero picks the tool output, so messages 0, 4, 8 and so on hold the line
    // breaks, quotes and the three-byte check mark.
    m.content = i % 4 ? "Looks good to me, merge it once the checks pass on " + n + " and the notes are updated."
                      : "Ran `cargo test`:\n  212 passed\n  \"ok\" \xe2\x9c\x93";
    m.message_type = i % 7 ? "text" : "tool_call";
    m.sender_id = "u-9";
    m.sender_name = "Dana";
    m.sender_type = i % 2 ? "User" : "Agent";
    // Seconds below ten get a leading zero: i = 65 gives 2024-06-10T08:01:05Z. The minute is
    // fixed, so the times repeat every 60 messages.
    m.inserted_at = "2024-06-10T08:01:" + std::string(i % 60 < 10 ? "0" : "") + std::to_string(i % 60) + "Z";
    // Matches the message_type test above, so exactly the "tool_call" messages carry a tool name
    // and call id. The other messages leave both optionals empty.
    if (i % 7 == 0) {
      m.tool_name = "Bash";
      m.tool_call_id = "toolu_" + n;
    }
    page.messages.push_back(std::move(m));
  }
  return page;
}

// Long messages as people and agents write them: prose in several scripts
// (accented Latin, Greek, Cyrillic, CJK, emoji), quotes, code blocks with
// backslashes and tabs, line breaks, now and then a control character;
// 200 B to 4 KiB each, about 1 MiB in all.
RoomMessagePage make_rich_page() {
  // The pieces are stored as UTF-8 and appended whole, so no character is ever cut in half. In the
  // piece with the control character, the space after \x01 matters: a hex escape takes every hex
  // digit that follows, and the b of "byte" is one.
  static constexpr std::string_view pieces[] = {
      "Zusammenfassung: die Prüfung ist grün, aber die Übersetzung für „Größe“ fehlt noch. ",
      "Ναι, το έλεγξα — η αλλαγή είναι σωστή. ",
      "Проверил на стенде: всё работает, кроме экспорта в «CSV». ",
      "テストは全部通りました。次はドキュメントを更新します。 ",
      "已经合并到主分支，请检查一下部署日志。 ",
      "Ship it 🚀 — the flaky test is fixed ✅, coverage 87 % 📈. ",
      "He said \"run it again\" and it passed; C:\\Users\\dana\\build\\out.log has the rest.\n",
      "```bash\n\tcargo test --workspace -- --nocapture\n\techo \"done\" \\\n\t  && ls -la\n```\n",
      "Café naïve résumé — señor Ørsted's façade. ",
      "Error: unexpected \x01 byte at offset 12\r\n",
      "A plain sentence in English about the plan for the next release, with nothing special in it. ",
  };
  RoomMessagePage page;
  page.page = 2;
  page.total_pages = 9;
  // A fixed seed makes the page the same on every run and in every process, so figures from
  // different runs are taken on equal text.
  std::uint32_t seed = 12345;
  auto next = [&] {
    // A linear congruential step; unsigned overflow wraps modulo 2^32, which is intended. The low
    // bits of such a sequence repeat after short periods, so the lowest eight are dropped. The
    // first call turns 12345 into 87628868 and returns 342300.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  static constexpr std::string_view names[] = {"Zoë Ångström", "李雷", "Дана", "api agent", "José Núñez"};
  for (int i = 0; i < 500; ++i) {
    RoomMessage m;
    auto n = std::to_string(i);
    m.id = "msg-7f3c2a1e-" + n;
    m.chat_id.value = "c-1f2e3d4c-9a8b";
    // Gives 200 to 4099 bytes as the least length. For the first message, 342300 % 3900 is 3000,
    // so its length is 3200. The draws for length, pieces, sender id and sender name share one
    // sequence, so adding or moving a draw changes all the text after it.
    std::size_t length = 200 + next() % 3900;
    while (m.content.size() < length) m.content += pieces[next() % std::size(pieces)];
    m.message_type = i % 6 ? "text" : "tool_result";
    m.sender_id = "u-" + std::to_string(next() % 40);
    m.sender_name = names[next() % std::size(names)];
    m.sender_type = i % 3 ? "User" : "Agent";
    // Minutes count up with i / 60 and seconds with i % 60, each padded to two digits: i = 125
    // gives 08:02:05.123456Z.
    m.inserted_at = "2024-06-10T08:" + std::string(i / 60 % 60 < 10 ? "0" : "") + std::to_string(i / 60 % 60) + ":" +
                    std::string(i % 60 < 10 ? "0" : "") + std::to_string(i % 60) + ".123456Z";
    // Same test as message_type above: the "tool_result" messages are the ones with a tool name
    // and call id.
    if (i % 6 == 0) {
      m.tool_name = "Bash";
      m.tool_call_id = "toolu_01" + n;
    }
    page.messages.push_back(std::move(m));
  }
  return page;
}

// Each of these accessors builds its value on the first call and then returns the same object
// until the program ends. The closures made by reading and writing keep references to these
// objects, and padded_for uses their addresses as keys, so they must stay in place.
const std::vector<PeerStatus>& peers_value() {
  static const auto v = make_peers();
  return v;
}
const RoomMessagePage& page_value() {
  static const auto v = make_page();
  return v;
}
const RoomMessagePage& rich_page_value() {
  static const auto v = make_rich_page();
  return v;
}
// The input text comes from our own writer, so every reader, the peer program's included, is given
// the same bytes for the same records.
const std::string& peers_text() {
  static const auto t = json::serialize(peers_value());
  return t;
}
const std::string& page_text() {
  static const auto t = json::serialize(page_value());
  return t;
}
const std::string& rich_page_text() {
  static const auto t = json::serialize(rich_page_value());
  return t;
}

template <class E>
E enum_from(std::string_view text) {
  // A name that matches no variant gives E{}, the enumerator with value zero, and no error. The
  // nlohmann and simdjson readers both go through here, so they share one way of turning names
  // into enumerators.
  auto v = json::detail::variant_from_name<E>(text);
  return v ? *v : E{};
}

// ---------------------------------------------------------------- nlohmann typed

using nj = nlohmann::json;

template <class E>
void enum_field(const nj& j, const char* key, E& out) {
  // A missing key leaves out as it was. get_ref lends the string held in the DOM instead of
  // copying it, and throws if the value is not a string.
  if (auto it = j.find(key); it != j.end()) out = enum_from<E>(it->get_ref<const std::string&>());
}

}  // namespace

namespace zarn::domain {
// nlohmann::json finds the from_json and to_json overloads by argument-dependent lookup, so they
// must stand in the namespace of the records. Every key is optional in this one: a missing one
// keeps the value the record already has.
void from_json(const nj& j, HostSpawnDescriptor& v) {
  if (auto it = j.find("command"); it != j.end()) it->get_to(v.command);
  if (auto it = j.find("args"); it != j.end()) it->get_to(v.args);
  if (auto it = j.find("cwd"); it != j.end()) it->get_to(v.cwd);
  if (auto it = j.find("env_allowlist"); it != j.end()) it->get_to(v.env_allowlist);
  enum_field(j, "auth_mode", v.auth_mode);
  if (auto it = j.find("runtime_version"); it != j.end()) it->get_to(v.runtime_version);
}
void from_json(const nj& j, HostRuntimeConfig& v) {
  enum_field(j, "mode", v.mode);
  enum_field(j, "transport", v.transport);
  // get_to calls the HostSpawnDescriptor overload above for the nested object.
  if (auto it = j.find("spawn"); it != j.end()) it->get_to(v.spawn);
}
// Keys read with at() are required and throw when missing; those looked up with find() may be
// absent.
void from_json(const nj& j, HostSessionView& v) {
  j.at("id").get_to(v.id);
  j.at("room").get_to(v.room);
  j.at("provider").get_to(v.provider);
  j.at("agent_session_id").get_to(v.agent_session_id);
  j.at("host_pid").get_to(v.host_pid);
  if (auto it = j.find("runtime"); it != j.end()) it->get_to(v.runtime);
  enum_field(j, "presence", v.presence);
  enum_field(j, "binding", v.binding);
  // A null and a missing key are treated alike: the optional is left untouched, which is empty in
  // a new record. Without the null test, get would throw on the null that to_json writes for an
  // empty optional.
  if (auto it = j.find("last_activity_at"); it != j.end() && !it->is_null()) v.last_activity_at = it->get<std::int64_t>();
}
void from_json(const nj& j, PeerView& v) {
  j.at("scope").get_to(v.scope);
  j.at("profile").get_to(v.profile);
  j.at("cwd").get_to(v.cwd);
  j.at("agent_id").get_to(v.agent_id);
  j.at("agent_name").get_to(v.agent_name);
  j.at("handle").get_to(v.handle);
  j.at("host").get_to(v.host);
  j.at("started_at").get_to(v.started_at);
  // The library converts the array itself and calls the HostSessionView overload for each element.
  j.at("host_sessions").get_to(v.host_sessions);
}
void from_json(const nj& j, PeerStatus& v) {
  j.at("peer").get_to(v.peer);
  enum_field(j, "state", v.state);
  j.at("running").get_to(v.running);
  j.at("warning").get_to(v.warning);
}
void from_json(const nj& j, RoomMessage& v) {
  j.at("id").get_to(v.id);
  // The identifier is a plain string in the JSON and a record with a value member here, so the
  // member is filled directly.
  j.at("chat_id").get_to(v.chat_id.value);
  j.at("content").get_to(v.content);
  j.at("message_type").get_to(v.message_type);
  j.at("sender_id").get_to(v.sender_id);
  j.at("sender_name").get_to(v.sender_name);
  j.at("sender_type").get_to(v.sender_type);
  j.at("inserted_at").get_to(v.inserted_at);
  // As with last_activity_at, null and missing both leave the optional as it is.
  if (auto it = j.find("tool_name"); it != j.end() && !it->is_null()) v.tool_name = it->get<std::string>();
  if (auto it = j.find("tool_call_id"); it != j.end() && !it->is_null()) v.tool_call_id = it->get<std::string>();
}
void from_json(const nj& j, RoomMessagePage& v) {
  j.at("messages").get_to(v.messages);
  j.at("page").get_to(v.page);
  j.at("total_pages").get_to(v.total_pages);
}

// The outer braces become a JSON object because each element is a pair whose first half is a
// string; an element of any other shape would turn the whole list into an array.
void to_json(nj& j, const HostSpawnDescriptor& v) {
  j = nj{{"command", v.command}, {"args", v.args}, {"cwd", v.cwd}, {"env_allowlist", v.env_allowlist},
         {"auth_mode", json::detail::variant_name(v.auth_mode)}, {"runtime_version", v.runtime_version}};
}
void to_json(nj& j, const HostRuntimeConfig& v) {
  j = nj{{"mode", json::detail::variant_name(v.mode)}, {"transport", json::detail::variant_name(v.transport)},
         {"spawn", v.spawn}};
}
void to_json(nj& j, const HostSessionView& v) {
  // An empty last_activity_at is written as null, not left out. Both branches are wrapped in nj
  // because the two sides of the conditional need a common type.
  j = nj{{"id", v.id},
         {"room", v.room},
         {"provider", v.provider},
         {"agent_session_id", v.agent_session_id},
         {"host_pid", v.host_pid},
         {"runtime", v.runtime},
         {"presence", json::detail::variant_name(v.presence)},
         {"binding", json::detail::variant_name(v.binding)},
         {"last_activity_at", v.last_activity_at ? nj(*v.last_activity_at) : nj(nullptr)}};
}
void to_json(nj& j, const PeerView& v) {
  // The vector of sessions is converted through the HostSessionView overload, one element at a
  // time.
  j = nj{{"scope", v.scope},       {"profile", v.profile}, {"cwd", v.cwd},   {"agent_id", v.agent_id},
         {"agent_name", v.agent_name}, {"handle", v.handle}, {"host", v.host}, {"started_at", v.started_at},
         {"host_sessions", v.host_sessions}};
}
void to_json(nj& j, const PeerStatus& v) {
  j = nj{{"peer", v.peer}, {"state", json::detail::variant_name(v.state)}, {"running", v.running}, {"warning", v.warning}};
}
void to_json(nj& j, const RoomMessage& v) {
  // Both tool fields are always present, as null when empty, which the null tests in from_json
  // expect.
  j = nj{{"id", v.id},
         {"chat_id", v.chat_id.value},
         {"content", v.content},
         {"message_type", v.message_type},
         {"sender_id", v.sender_id},
         {"sender_name", v.sender_name},
         {"sender_type", v.sender_type},
         {"inserted_at", v.inserted_at},
         {"tool_name", v.tool_name ? nj(*v.tool_name) : nj(nullptr)},
         {"tool_call_id", v.tool_call_id ? nj(*v.tool_call_id) : nj(nullptr)}};
}
void to_json(nj& j, const RoomMessagePage& v) {
  j = nj{{"messages", v.messages}, {"page", v.page}, {"total_pages", v.total_pages}};
}
}  // namespace zarn::domain

namespace {

// ---------------------------------------------------------------- simdjson on-demand

#if ZARN_BENCH_SIMDJSON
namespace od = simdjson::ondemand;

// The view points into the parser's own buffer, which the next document reuses, so the text is
// copied into the record. Converting a failed result throws, here and in the other overloads.
void take(od::value v, std::string& out) { out = std::string_view(v.get_string()); }
template <class E>
void take_enum(od::value v, E& out) {
  out = enum_from<E>(std::string_view(v.get_string()));
}
void take(od::value v, std::vector<std::string>& out) {
  // Emptied first, so the result equals the array whatever out held before.
  out.clear();
  for (auto item : v.get_array()) out.emplace_back(std::string_view(item.get_string()));
}

// The overloads for objects walk the fields once, in the order of the text, and fill whichever
// member the key names. A key not listed is passed over when the loop moves on, and a member whose
// key is missing keeps its default. No lookup by name is needed, so the order of keys in the input
// does not matter to the result.
void take(od::object o, HostSpawnDescriptor& v) {
  for (auto f : o) {
    std::string_view k = f.unescaped_key();
    if (k == "command") take(f.value(), v.command);
    else if (k == "args") take(f.value(), v.args);
    else if (k == "cwd") take(f.value(), v.cwd);
    else if (k == "env_allowlist") take(f.value(), v.env_allowlist);
    else if (k == "auth_mode") take_enum(f.value(), v.auth_mode);
    else if (k == "runtime_version") take(f.value(), v.runtime_version);
  }
}
// The nested spawn object shares the position in the text with this loop, so it has to be read to
// its end before the loop goes on to the next field; the inner take does that.
void take(od::object o, HostRuntimeConfig& v) {
  for (auto f : o) {
    std::string_view k = f.unescaped_key();
    if (k == "mode") take_enum(f.value(), v.mode);
    else if (k == "transport") take_enum(f.value(), v.transport);
    else if (k == "spawn") take(f.value().get_object(), v.spawn);
  }
}
// simdjson reads integers as 64-bit, so host_pid is narrowed to the record's 32 bits with a cast.
// The inputs use 4000 to 4199, which fit.
void take(od::object o, HostSessionView& v) {
  for (auto f : o) {
    std::string_view k = f.unescaped_key();
    if (k == "id") take(f.value(), v.id);
    else if (k == "room") take(f.value(), v.room);
    else if (k == "provider") take(f.value(), v.provider);
    else if (k == "agent_session_id") take(f.value(), v.agent_session_id);
    else if (k == "host_pid") v.host_pid = static_cast<std::int32_t>(std::int64_t(f.value().get_int64()));
    else if (k == "runtime") take(f.value().get_object(), v.runtime);
    else if (k == "presence") take_enum(f.value(), v.presence);
    else if (k == "binding") take_enum(f.value(), v.binding);
    else if (k == "last_activity_at") {
      // The value is held in x because it is looked at twice: first for null, then, if it is not
      // null, as a number.
      auto x = f.value();
      if (x.is_null()) v.last_activity_at.reset();
      else v.last_activity_at = std::int64_t(x.get_int64());
    }
  }
}
// Each session is created at the end of the vector and filled in place, so no finished record has
// to be moved in. The vector is not emptied first, so v must be a new record.
void take(od::object o, PeerView& v) {
  for (auto f : o) {
    std::string_view k = f.unescaped_key();
    if (k == "scope") take(f.value(), v.scope);
    else if (k == "profile") take(f.value(), v.profile);
    else if (k == "cwd") take(f.value(), v.cwd);
    else if (k == "agent_id") take(f.value(), v.agent_id);
    else if (k == "agent_name") take(f.value(), v.agent_name);
    else if (k == "handle") take(f.value(), v.handle);
    else if (k == "host") take(f.value(), v.host);
    else if (k == "started_at") v.started_at = f.value().get_int64();
    else if (k == "host_sessions")
      for (auto h : f.value().get_array()) take(h.get_object(), v.host_sessions.emplace_back());
  }
}
// The nested peer object goes to the PeerView overload; the rest are single values.
void take(od::object o, PeerStatus& v) {
  for (auto f : o) {
    std::string_view k = f.unescaped_key();
    if (k == "peer") take(f.value().get_object(), v.peer);
    else if (k == "state") take_enum(f.value(), v.state);
    else if (k == "running") v.running = f.value().get_bool();
    else if (k == "warning") take(f.value(), v.warning);
  }
}
// chat_id is a plain string in the text and goes into the value member, as in the nlohmann
// conversion.
void take(od::object o, RoomMessage& v) {
  for (auto f : o) {
    std::string_view k = f.unescaped_key();
    if (k == "id") take(f.value(), v.id);
    else if (k == "chat_id") take(f.value(), v.chat_id.value);
    else if (k == "content") take(f.value(), v.content);
    else if (k == "message_type") take(f.value(), v.message_type);
    else if (k == "sender_id") take(f.value(), v.sender_id);
    else if (k == "sender_name") take(f.value(), v.sender_name);
    else if (k == "sender_type") take(f.value(), v.sender_type);
    else if (k == "inserted_at") take(f.value(), v.inserted_at);
    else if (k == "tool_name" || k == "tool_call_id") {
      auto x = f.value();
      // One branch serves both optional strings: the key decides which member slot refers to, and
      // null empties it.
      auto& slot = k == "tool_name" ? v.tool_name : v.tool_call_id;
      if (x.is_null()) slot.reset();
      else slot = std::string(std::string_view(x.get_string()));
    }
  }
}
// Messages are appended in place to v.messages, so v must start empty for whole_page to count 500.
// The page numbers are read as unsigned 64-bit integers and narrowed to 32 bits.
void take(od::object o, RoomMessagePage& v) {
  for (auto f : o) {
    std::string_view k = f.unescaped_key();
    if (k == "messages")
      for (auto m : f.value().get_array()) take(m.get_object(), v.messages.emplace_back());
    else if (k == "page") v.page = static_cast<std::uint32_t>(std::uint64_t(f.value().get_uint64()));
    else if (k == "total_pages") v.total_pages = static_cast<std::uint32_t>(std::uint64_t(f.value().get_uint64()));
  }
}
#endif

// ---------------------------------------------------------------- the figures

using zarn::bench::Pair;
using zarn::bench::Rounds;
using zarn::bench::at_least;
using zarn::bench::cpu_figure;

// One read of `text` into a T that `whole` accepts.
template <class T, class Read, class Whole>
std::function<bool()> reading(const std::string& text, Read read, Whole whole) {
  // Captures the text by reference, so it must outlive the closure; the strings from the accessors
  // above do. The result is false when the reader gives nothing or whole finds the wrong number of
  // records. The records are destroyed before the closure returns, so a call's cost includes
  // freeing them.
  return [&text, read, whole] {
    std::optional<T> v = read(text);
    bool ok = v && whole(*v);
    // Makes the compiler treat the records as used; otherwise it could drop work whose result
    // nobody looks at.
    benchmark::DoNotOptimize(v);
    return ok;
  };
}

template <class T>
std::function<bool()> writing(const T& value, void (*write)(const T&, std::string&)) {
  // out lives in the closure between calls, which is why the lambda is mutable: a writer that
  // appends can reuse the memory of earlier calls. The value is held by reference and must outlive
  // the closure.
  return [&value, write, out = std::string()]() mutable {
    out.clear();
    write(value, out);
    benchmark::DoNotOptimize(out.data());
    // Writing is checked only for having produced something, while reading checks the number of
    // records.
    return !out.empty();
  };
}

template <class T>
std::optional<T> ours(const std::string& text) {
  auto v = json::deserialize<T>(text);
  // Moves the records out of the result, so no copy is added to the time. The error's text is
  // dropped, because reading needs only success or failure.
  return v ? std::optional<T>(std::move(*v)) : std::nullopt;
}

template <class T>
std::optional<T> with_nlohmann(const std::string& text) {
  // Builds the whole DOM and then converts it, so both steps count towards the figure. Bad input
  // throws here; the optional is only there to fit what reading expects.
  return nj::parse(text).get<T>();
}

#if ZARN_BENCH_SIMDJSON
// simdjson reads from a padded copy of its input, made once per input (in the
// warm-up), as a program would keep its buffer padded.
const simdjson::padded_string& padded_for(const std::string& text) {
  // Keyed by the address of the text and not by its content, so a lookup costs a few pointer
  // comparisons. This works because each input is one static string. References into a std::map
  // stay valid as entries are added.
  static std::map<const std::string*, simdjson::padded_string> padded;
  auto it = padded.find(&text);
  if (it == padded.end()) it = padded.emplace(&text, simdjson::padded_string(text)).first;
  return it->second;
}
od::parser& simdjson_parser() {
  // One parser serves every simdjson figure, so its buffers are allocated once and reused. A new
  // iterate call invalidates the document before it, so only one may be in use at a time; both
  // readers below finish theirs before returning.
  static od::parser parser;
  return parser;
}

std::optional<std::vector<PeerStatus>> peers_with_simdjson(const std::string& text) {
  std::vector<PeerStatus> v;
  auto doc = simdjson_parser().iterate(padded_for(text));
  // An input that is not an array, or an element that is not an object, throws out of this loop.
  for (auto item : doc.get_array()) take(item.get_object(), v.emplace_back());
  return v;
}
std::optional<RoomMessagePage> page_with_simdjson(const std::string& text) {
  RoomMessagePage v;
  auto doc = simdjson_parser().iterate(padded_for(text));
  // Copies every string into the record, so the returned page does not depend on the parser or the
  // padded text.
  take(doc.get_object(), v);
  return v;
}
#endif

template <class T>
void write_ours(const T& value, std::string& out) {
  json::serialize(value, out);
}
template <class T>
void write_nlohmann(const T& value, std::string& out) {
  // Builds a DOM from the records and then its text, the reverse of with_nlohmann. The new string
  // replaces out instead of being appended to it.
  out = nj(value).dump();
}

// These counts repeat the loop bounds of make_peers, make_page and make_rich_page; change one and
// the other must follow, or the reads count as failed.
bool whole_peers(const std::vector<PeerStatus>& v) { return v.size() == 200; }
bool whole_page(const RoomMessagePage& v) { return v.messages.size() == 500; }

}  // namespace

namespace {

bool write_file(const std::string& path, std::string_view text) {
  // Binary mode keeps line breaks as they are, so the file holds exactly the bytes that this
  // program measures on.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closed before the check, because buffered bytes may only reach the disk now and a full disk
  // would otherwise go unnoticed.
  out.close();
  if (!out) std::fprintf(stderr, "records_bench: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

// The texts the figures read, and what we write from them, for another program to
// measure itself on and to check its reading against ours: peers.json, page.json,
// page_rich.json, the event lines as the daemon sends them, and each in the page
// form we write.
int write_inputs(const std::string& dir) {
  std::string lines;
  std::string pages;
  for (auto line : zarn::bench::samples) {
    // All sample lines are decoded before any file is written, so a line that fails leaves the
    // folder without new files.
    auto event = Event::deserialize(line);
    if (!event) {
      std::fprintf(stderr, "records_bench: a sample event line does not decode\n");
      return 1;
    }
    // One event per line in both texts, in the same order, so line n of event_pages.jsonl is our
    // writing of line n of event_lines.jsonl.
    lines.append(line) += '\n';
    Event::serialize(*event, pages);
    pages += '\n';
  }
  // Stops at the first file that fails; write_file has already said which one.
  bool ok = write_file(dir + "/peers.json", peers_text()) && write_file(dir + "/page.json", page_text()) &&
            write_file(dir + "/page_rich.json", rich_page_text()) && write_file(dir + "/event_lines.jsonl", lines) &&
            write_file(dir + "/event_pages.jsonl", pages);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view inputs_flag = "--write_inputs=";
  // Recognised only as the sole argument. Next to other options it is left over and ends in the
  // usage message below.
  if (argc == 2 && std::string_view(argv[1]).starts_with(inputs_flag))
    return write_inputs(std::string(std::string_view(argv[1]).substr(inputs_flag.size())));

  using zarn::bench::take_option;
  int rounds = std::stoi(take_option(argc, argv, "rounds").value_or("7"));
  double slice = std::stod(take_option(argc, argv, "slice").value_or("0.3"));
  auto peer = take_option(argc, argv, "peer");
  auto no_peer = take_option(argc, argv, "no_peer");
  auto only = take_option(argc, argv, "only");
  // After the options have been taken, anything still in argv is unknown. Writing !(slice > 0)
  // also turns away NaN, which slice <= 0 would let through.
  if (argc > 1 || rounds < 1 || !(slice > 0)) {
    std::fprintf(stderr,
                 "usage: %s [--rounds=N] [--slice=SECONDS] [--peer=PATH | --no_peer=REASON] [--only=REGEX]\n"
                 "       %s --write_inputs=DIR\n",
                 argv[0], argv[0]);
    return 2;
  }

  Rounds r(rounds, slice);
  if (only) r.only(*only);
  // The record type is spelled out because it appears only inside reading's body and cannot be
  // deduced. Calling the accessors here also builds the inputs before any round starts.
  r.add(cpu_figure("ReadPeers", reading<std::vector<PeerStatus>>(peers_text(), ours<std::vector<PeerStatus>>, whole_peers)));
  r.add(cpu_figure("ReadPage", reading<RoomMessagePage>(page_text(), ours<RoomMessagePage>, whole_page)));
  r.add(cpu_figure("ReadRichPage", reading<RoomMessagePage>(rich_page_text(), ours<RoomMessagePage>, whole_page)));
  // The writers take the records themselves, not the text, so no reading is included in these
  // figures.
  r.add(cpu_figure("WritePeers", writing(peers_value(), write_ours<std::vector<PeerStatus>>)));
  r.add(cpu_figure("WritePage", writing(page_value(), write_ours<RoomMessagePage>)));
  r.add(cpu_figure("WriteRichPage", writing(rich_page_value(), write_ours<RoomMessagePage>)));
#if ZARN_BENCH_SIMDJSON
  // These take the same strings as our own reads; the padded copies are made inside, on the first
  // call for each text.
  r.add(cpu_figure("simdjson.read_peers", reading<std::vector<PeerStatus>>(peers_text(), peers_with_simdjson, whole_peers)));
  r.add(cpu_figure("simdjson.read_page", reading<RoomMessagePage>(page_text(), page_with_simdjson, whole_page)));
  r.add(cpu_figure("simdjson.read_page_rich", reading<RoomMessagePage>(rich_page_text(), page_with_simdjson, whole_page)));
#else
  // The names are still registered, with the reason, so that the pairs below that refer to them
  // can say why they have no ratio.
  for (const char* name : {"simdjson.read_peers", "simdjson.read_page", "simdjson.read_page_rich"})
    r.absent(name, "the build did not find simdjson (Debian package libsimdjson-dev)");
#endif
  // nlohmann gets no figure for the rich page, and the list of pairs below has none for it either.
  r.add(cpu_figure("nlohmann.read_peers", reading<std::vector<PeerStatus>>(peers_text(), with_nlohmann<std::vector<PeerStatus>>, whole_peers)));
  r.add(cpu_figure("nlohmann.read_page", reading<RoomMessagePage>(page_text(), with_nlohmann<RoomMessagePage>, whole_page)));
  r.add(cpu_figure("nlohmann.write_peers", writing(peers_value(), write_nlohmann<std::vector<PeerStatus>>)));
  r.add(cpu_figure("nlohmann.write_page", writing(page_value(), write_nlohmann<RoomMessagePage>)));

  // serde_json reads the inputs this program writes, from a folder of its own.
  zarn::bench::TempFolder inputs;
  // An empty path means there is no folder to write to. The peer is then dropped, and this reason
  // replaces any given with --no_peer.
  if (peer && inputs.path.empty()) {
    no_peer = "no folder for the inputs";
    peer.reset();
  }
  // The files must be complete before the rounds start, since the peer program reads them on its
  // own. If writing fails, the peer is left out and the other figures still run.
  if (peer && write_inputs(inputs.path) != 0) {
    no_peer = "the inputs could not be written";
    peer.reset();
  }
  if (peer)
    r.add(zarn::bench::peer_program("serde_json", {*peer, "bench", "records", inputs.path}));
  else
    r.absent("serde_json", no_peer.value_or("no serde_json peer given (--peer=PATH)"));

  // Tells the rounds how many bytes each figure handles, so times can be shown as speeds. Writers
  // are credited with the size of our text for the same records, whatever the length of their own
  // output, so a longer form earns no higher speed. The first entry names std::pair because the
  // bare braces after it take their type from it.
  for (auto [figure, text] : {std::pair{"ReadPeers", &peers_text()}, {"ReadPage", &page_text()},
                              {"ReadRichPage", &rich_page_text()}, {"WritePeers", &peers_text()},
                              {"WritePage", &page_text()}, {"WriteRichPage", &rich_page_text()},
                              {"serde_json.read_peers", &peers_text()}, {"serde_json.read_page", &page_text()},
                              {"serde_json.read_page_rich", &rich_page_text()}, {"serde_json.write_peers", &peers_text()},
                              {"serde_json.write_page", &page_text()}, {"serde_json.write_page_rich", &rich_page_text()},
                              {"simdjson.read_peers", &peers_text()}, {"simdjson.read_page", &page_text()},
                              {"simdjson.read_page_rich", &rich_page_text()}, {"nlohmann.read_peers", &peers_text()},
                              {"nlohmann.read_page", &page_text()}, {"nlohmann.write_peers", &peers_text()},
                              {"nlohmann.write_page", &page_text()}})
    r.bytes(figure, static_cast<double>(text->size()));
  std::printf("inputs: peers %zu B (200 PeerStatus), page %zu B (500 short messages), rich page %zu B (500 long "
              "messages: non-ASCII, escapes)\n",
              peers_text().size(), page_text().size(), rich_page_text().size());
  // Comes after every figure and its byte count has been registered.
  r.run();

  // Each pair names our figure first and the one it is held against second, spelled exactly as
  // registered above or as the peer program reports it. A target of at_least(0.7) is met when our
  // speed is 0.7 of simdjson's or more. The nlohmann pairs have no target and are there for
  // reference.
  const std::vector<Pair> pairs{
      {"ReadPeers", "serde_json.read_peers", "typed read, 200 PeerStatus, against serde_json", Pair::Show::speed, at_least(1.0)},
      {"ReadPage", "serde_json.read_page", "typed read, page of 500 messages, against serde_json", Pair::Show::speed, at_least(1.0)},
      {"ReadRichPage", "serde_json.read_page_rich", "typed read, page of 500 long non-ASCII messages, against serde_json",
       Pair::Show::speed, at_least(1.0)},
      {"ReadPeers", "simdjson.read_peers", "typed read, 200 PeerStatus, against simdjson on-demand", Pair::Show::speed, at_least(0.7)},
      {"ReadPage", "simdjson.read_page", "typed read, page of 500 messages, against simdjson on-demand", Pair::Show::speed, at_least(0.7)},
      {"ReadRichPage", "simdjson.read_page_rich", "typed read, page of 500 long non-ASCII messages, against simdjson on-demand",
       Pair::Show::speed, at_least(0.7)},
      {"WritePeers", "serde_json.write_peers", "write, 200 PeerStatus, against serde_json", Pair::Show::speed, at_least(1.0)},
      {"WritePage", "serde_json.write_page", "write, page of 500 messages, against serde_json", Pair::Show::speed, at_least(1.0)},
      {"WriteRichPage", "serde_json.write_page_rich", "write, page of 500 long non-ASCII messages, against serde_json",
       Pair::Show::speed, at_least(1.0)},
      {"ReadPeers", "nlohmann.read_peers", "typed read, 200 PeerStatus, against nlohmann typed"},
      {"ReadPage", "nlohmann.read_page", "typed read, page of 500 messages, against nlohmann typed"},
      {"WritePeers", "nlohmann.write_peers", "write, 200 PeerStatus, against nlohmann typed"},
      {"WritePage", "nlohmann.write_page", "write, page of 500 messages, against nlohmann typed"},
  };
  zarn::bench::Verdicts verdicts;
  // Pairs left out by --only are passed over, so a run limited to a few figures is not judged on
  // those nobody asked for.
  for (const auto& p : pairs)
    if (!r.left_out(p)) verdicts.add(r.verdict(p));
  return verdicts.exit_status();
}
