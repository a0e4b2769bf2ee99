/*
 * Reads EnsureOpts from JSON in object and array form, writes it back and checks the type
 * description. Two builders supply the table inputs: one makes the smallest valid object and
 * applies changes to it, the other an array of a chosen length. Both tables go through the
 * argument reader and compare the outcome with a failure text or the mark for a successful read.
 * Separate tests look at the values read, the exact bytes written and a round trip over awkward
 * texts and extreme pids. Member order matters, since array positions, output and missing-field
 * reports follow it.
 */
#include <zarn/contract/ensure.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <zarn/contract/body.hpp>

#include "support.hpp"

namespace json = zarn::json;

namespace zarn::contract::ensure_test {
namespace {

using Members = std::vector<std::pair<std::string_view, std::string_view>>;

// Given as a member's value to leave that member out. It is not valid JSON, so it can't clash with
// a value a table wants to send.
constexpr std::string_view absent = "<absent>";

// The eleven required members, then `changes` applied: a new value replaces the
// old one in place, `absent` drops it, an unknown key is appended.
std::string opts_object(const Members& changes = {}) {
  // Values are JSON text already, so strings bring their own quotes and host_pid has none.
  // agent_description is not listed because it has a default.
  Members members = {{"profile", R"("p")"},
                     {"scope", R"("s")"},
                     {"cwd", R"("/w")"},
                     {"agent_name", R"("a")"},
                     {"host", R"("generic")"},
                     {"team_name", R"("")"},
                     {"teammate_name", R"("")"},
                     {"host_pid", "0"},
                     {"agent_session_provider", R"("")"},
                     {"agent_session_id", R"("")"},
                     {"agent_session_path", R"("")"}};
  // Changes are applied in turn, so a key given twice keeps the later value. A dropped member
  // stays in the list with the mark as its value until the writing loop skips it.
  for (const auto& [key, value] : changes) {
    bool found = false;
    for (auto& m : members)
      if (m.first == key) {
        m.second = value;
        found = true;
      }
    if (!found) members.emplace_back(key, value);
  }
  std::string out = "{";
  for (const auto& [key, value] : members) {
    if (value == absent) continue;
    // A length over 1 means a member already follows the brace. Testing the text and not the
    // position avoids a leading comma when profile, the first member, is absent.
    if (out.size() > 1) out += ',';
    out += '"' + std::string(key) + "\":" + std::string(value);
  }
  return out + "}";
}

// The first `count` elements of an array form, each of its field's type.
std::string opts_array(std::size_t count) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ',';
    // Positions 8, 12, 18 and 20 are host_pid, auto_session and the two string lists; the others
    // are strings that carry their own index, so a value shows which position it came from. A
    // count of 24 ends with v23, one element past the 23 members.
    if (i == 8) out += "7";
    else if (i == 12) out += "true";
    else if (i == 18 || i == 20) out += R"(["x"])";
    else out += "\"v" + std::to_string(i) + "\"";
  }
  return out + "]";
}

// Fixes the command and argument names for both tables. The result they compare is the reader's
// own text, without the part that names command and argument, or the read mark on success.
std::string reason_of(const std::string& opts) {
  return support::reason_of(support::read_arg<EnsureOpts>("ensure_peer", "opts", opts));
}

// What must be written after opts_object() is read: the eleven values as sent, and the twelve
// optional members at their declared places as empty text, false or an empty list.
constexpr std::string_view required_only_written =
    R"({"profile":"p","scope":"s","cwd":"/w","agent_name":"a","agent_description":"","host":"generic",)"
    R"("team_name":"","teammate_name":"","host_pid":0,"agent_session_provider":"","agent_session_id":"",)"
    R"("agent_session_path":"","auto_session":false,"room":"","host_session":"","runtime_mode":"",)"
    R"("runtime_transport":"","runtime_spawn_command":"","runtime_spawn_args":[],"runtime_spawn_cwd":"",)"
    R"("runtime_env_allowlist":[],"runtime_auth_mode":"","runtime_version":""})";

TEST(EnsureOpts, RequiredMembersOnlyReadWithDefaultsAndWriteAll23) {
  auto opts = support::read_arg<EnsureOpts>("ensure_peer", "opts", opts_object());
  ASSERT_TRUE(opts.has_value()) << opts.error().message();
  // Only the five non-empty values are named. The other required members were sent as empty text
  // or 0, which equals what the struct holds by default.
  EXPECT_EQ(*opts, (EnsureOpts{.profile = "p", .scope = "s", .cwd = "/w", .agent_name = "a", .host = "generic"}));
  EXPECT_EQ(json::serialize(*opts), required_only_written);
}

TEST(EnsureOpts, EveryMemberWrittenInDeclarationOrder) {
  // Positional values in declaration order. Each text differs from the others, so two members
  // swapped in the struct or in the writer would show in the output.
  const EnsureOpts full{"pr", "sc", "/cwd", "an", "ad", "claudecode", "tn", "mn", -42, "asp", "asi", "/t.jsonl",
                        true, "room-1", "hs", "owned", "acp", "codex-acp", {"--a", "b c"}, "/rc", {"HOME", "PATH"},
                        "api_key", "1.2.3"};
  EXPECT_EQ(json::serialize(full),
            R"({"profile":"pr","scope":"sc","cwd":"/cwd","agent_name":"an","agent_description":"ad",)"
            R"("host":"claudecode","team_name":"tn","teammate_name":"mn","host_pid":-42,)"
            R"("agent_session_provider":"asp","agent_session_id":"asi","agent_session_path":"/t.jsonl",)"
            R"("auto_session":true,"room":"room-1","host_session":"hs","runtime_mode":"owned",)"
            R"("runtime_transport":"acp","runtime_spawn_command":"codex-acp","runtime_spawn_args":["--a","b c"],)"
            R"("runtime_spawn_cwd":"/rc","runtime_env_allowlist":["HOME","PATH"],"runtime_auth_mode":"api_key",)"
            R"("runtime_version":"1.2.3"})");
  std::string body;
  json::Writer w(body);
  w.begin_object();
  w.key("target");
  // Raw text counts as the value of target, so the writer must still put a comma before opts, and
  // another before force once write_member is done.
  w.raw(R"({"profile":"p","scope":"s","handle":""})");
  zarn::contract::write_member(w, "opts", EnsureOpts{});
  w.key("force");
  w.boolean(true);
  w.end_object();
  EXPECT_EQ(body, R"({"target":{"profile":"p","scope":"s","handle":""},"opts":)" +
                      json::serialize(EnsureOpts{}) + R"(,"force":true})");
}

// One set of edits to the smallest valid object and the outcome it must have. The views point at
// string literals, which outlive the table.
struct Case {
  std::string_view name;
  Members changes;
  std::string_view want;  // reader text, or "<read>"
};

// Rows with two faults fix which one is reported. Present members are checked before absent ones,
// so host 7 wins over a missing profile. They are taken in key order, not text order: auto_session
// is appended after host_pid, yet its error comes first. Missing fields are named in declaration
// order, scope before host. host_pid reads from -2147483648 to 2147483647; one step beyond is an
// invalid value, while 12.0 is an invalid type although it is whole. An explicit null fails even
// for members that have a default.
const Case object_cases[] = {
    {"scope_and_host_missing", {{"scope", absent}, {"host", absent}}, "missing field `scope`"},
    {"agent_name_in_camel_case", {{"agent_name", absent}, {"agentName", R"("a")"}}, "missing field `agent_name`"},
    {"unknown_members_ignored", {{"agentName", R"("a")"}, {"zzz", "[{}]"}}, "<read>"},
    {"host_pid_minus_one", {{"host_pid", "-1"}}, "<read>"},
    {"host_pid_smallest", {{"host_pid", "-2147483648"}}, "<read>"},
    {"host_pid_largest", {{"host_pid", "2147483647"}}, "<read>"},
    {"host_pid_2_pow_31", {{"host_pid", "2147483648"}}, "invalid value: integer `2147483648`, expected i32"},
    {"host_pid_below_range", {{"host_pid", "-2147483649"}}, "invalid value: integer `-2147483649`, expected i32"},
    {"host_pid_12_0", {{"host_pid", "12.0"}}, "invalid type: floating point `12.0`, expected i32"},
    {"host_pid_string", {{"host_pid", R"("12")"}}, "invalid type: string \"12\", expected i32"},
    {"host_pid_null", {{"host_pid", "null"}}, "invalid type: null, expected i32"},
    {"profile_null", {{"profile", "null"}}, "invalid type: null, expected a string"},
    {"room_null", {{"room", "null"}}, "invalid type: null, expected a string"},
    {"auto_session_string", {{"auto_session", R"("true")"}}, "invalid type: string \"true\", expected a boolean"},
    {"auto_session_null", {{"auto_session", "null"}}, "invalid type: null, expected a boolean"},
    {"auto_session_sorts_before_host_pid", {{"host_pid", "true"}, {"auto_session", "1"}},
     "invalid type: integer `1`, expected a boolean"},
    {"present_host_before_absent_profile", {{"profile", absent}, {"host", "7"}},
     "invalid type: integer `7`, expected a string"},
    {"spawn_args_empty", {{"runtime_spawn_args", "[]"}}, "<read>"},
    {"spawn_args_second_not_string", {{"runtime_spawn_args", R"(["a",2])"}},
     "invalid type: integer `2`, expected a string"},
    {"spawn_args_null", {{"runtime_spawn_args", "null"}}, "invalid type: null, expected a sequence"},
    {"allowlist_object", {{"runtime_env_allowlist", "{}"}}, "invalid type: map, expected a sequence"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case; a
// failure then shows the row name instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class EnsureObject : public ::testing::TestWithParam<Case> {};
TEST_P(EnsureObject, ReadsOrFails) { EXPECT_EQ(reason_of(opts_object(GetParam().changes)), GetParam().want); }
// Row names become test names, so each must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, EnsureObject, ::testing::ValuesIn(object_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EnsureOpts, HostPidAndAutoSessionValues) {
  auto opts = support::read_arg<EnsureOpts>("ensure_peer", "opts",
                                            opts_object({{"host_pid", "-1"}, {"auto_session", "true"}, {"zzz", "1"}}));
  ASSERT_TRUE(opts.has_value()) << opts.error().message();
  EXPECT_EQ(opts->host_pid, -1);
  EXPECT_TRUE(opts->auto_session);
  // The comma in the search text pins the whole number, so -10 would not match. zzz is accepted on
  // reading but not kept, so it must not appear in the output.
  EXPECT_NE(json::serialize(*opts).find(R"("host_pid":-1,)"), std::string::npos);
  EXPECT_EQ(json::serialize(*opts).find("zzz"), std::string::npos);
}

struct ArrayCase {
  std::size_t count;
  std::string_view want;
};

// The length reported is the index of the first required member that has no element, not the
// number of elements. With 4 elements, index 4 is agent_description, which takes its default;
// index 5, host, is then missing, hence length 5. From 12 elements on, all required members are
// there and the rest take defaults. 24 fails with another text, since one element is left over
// after all 23 members.
const ArrayCase array_cases[] = {
    {0, "invalid length 0, expected struct EnsureOpts with 23 elements"},
    {3, "invalid length 3, expected struct EnsureOpts with 23 elements"},
    {4, "invalid length 5, expected struct EnsureOpts with 23 elements"},
    {5, "invalid length 5, expected struct EnsureOpts with 23 elements"},
    {11, "invalid length 11, expected struct EnsureOpts with 23 elements"},
    {12, "<read>"},
    {17, "<read>"},
    {23, "<read>"},
    {24, "invalid length 24, expected fewer elements in array"},
};

void PrintTo(const ArrayCase& c, std::ostream* os) { *os << c.count << " elements"; }

class EnsureArray : public ::testing::TestWithParam<ArrayCase> {};
TEST_P(EnsureArray, CountsTheFirstMissingRequiredPosition) {
  EXPECT_EQ(reason_of(opts_array(GetParam().count)), GetParam().want);
}
// The count alone tells the tests apart, so two rows with the same count would clash.
INSTANTIATE_TEST_SUITE_P(Table, EnsureArray, ::testing::ValuesIn(array_cases),
                         [](const auto& info) { return "n" + std::to_string(info.param.count); });

TEST(EnsureOpts, TwelveElementsTakeTheRestAsDefaults) {
  auto opts = support::read_arg<EnsureOpts>("ensure_peer", "opts", opts_array(12));
  ASSERT_TRUE(opts.has_value()) << opts.error().message();
  // Index 4 has an element here, so agent_description takes v4 and not its default. Index 11 is
  // the last required member; those from index 12 on stay false or empty.
  EXPECT_EQ(opts->agent_description, "v4");
  EXPECT_EQ(opts->host_pid, 7);
  EXPECT_EQ(opts->agent_session_path, "v11");
  EXPECT_FALSE(opts->auto_session);
  EXPECT_TRUE(opts->runtime_spawn_args.empty());
  EXPECT_EQ(opts->runtime_version, "");
  auto full = support::read_arg<EnsureOpts>("ensure_peer", "opts", opts_array(23));
  ASSERT_TRUE(full.has_value()) << full.error().message();
  // Index 20 holds the one-element list and index 22, the last, holds v22, so the array was read
  // to its end without a shift.
  EXPECT_EQ(full->runtime_env_allowlist, std::vector<std::string>{"x"});
  EXPECT_EQ(full->runtime_version, "v22");
}

TEST(EnsureOpts, RoundTripAnyTextsPidsAndLists) {
  // Quotes, backslashes, control characters and non-ASCII letters exercise the escaping. The last
  // text would close its string and add a second host_pid if its quotes were written unescaped.
  const std::vector<std::string> texts = {"", "plain", "q\"uo\\te", "line\nfeed\ttab\u0001", "ünïcödé ✓",
                                          R"(","host_pid":1,")"};
  const std::int32_t pids[] = {std::numeric_limits<std::int32_t>::min(), -1, 0, 1,
                               std::numeric_limits<std::int32_t>::max()};
  std::size_t k = 0;
  for (std::int32_t pid : pids) {
    for (const auto& text : texts) {
      const auto& other = texts[k++ % texts.size()];
      // In C++ -1 % 2 is -1, so the comparison is with 0 and not 1. auto_session is thus true for
      // -1, 1 and the largest pid, and false for 0 and the smallest.
      EnsureOpts opts{text, other, text, other, text, other, text, other, pid, text, other, text,
                      pid % 2 != 0, other, text, other, text, other, {text, other, ""}, text, {},
                      other, text};
      auto once = json::serialize(opts);
      auto back = support::read_arg<EnsureOpts>("ensure_peer", "opts", once);
      ASSERT_TRUE(back.has_value()) << back.error().message() << " in " << once;
      EXPECT_EQ(*back, opts);
      // Equal values must also give equal bytes, so reading and writing again leaves the text
      // unchanged.
      EXPECT_EQ(json::serialize(*back), once);
    }
  }
  // Non-ASCII text stays raw UTF-8.
  EXPECT_NE(json::serialize(EnsureOpts{.cwd = "/home/ünï"}).find("\"/home/ünï\""), std::string::npos);
}

TEST(EnsureOpts, GoldenDescription) {
  json::Registry reg;
  // This call also adds the definition to reg, so it has to come before the lookup by name.
  EXPECT_EQ(json::type_definition<EnsureOpts>(reg).to_string(), "zarn_contract::EnsureOpts");
  const auto* t = reg.find("zarn_contract::EnsureOpts");
  // Ends the test on a null pointer, since the lines below dereference t.
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->doc,
            " Parameters of `Control::ensure_peer`. `scope` defaults to a hash of `cwd`; `host` defaults to "
            "`generic`.");
  EXPECT_TRUE(t->markers.empty());
  // The twelve members marked default=true are those an object may omit; the eleven unmarked ones
  // are those opts_object starts with. Giving a member a default, or taking one away, changes this
  // text and the expected results in the tables.
  EXPECT_EQ(support::dump_members(*t),
            "profile: std::string::String\n"
            "scope: std::string::String\n"
            "cwd: std::string::String\n"
            "agent_name: std::string::String\n"
            "agent_description: std::string::String [default=true]\n"
            "host: std::string::String\n"
            "team_name: std::string::String\n"
            "teammate_name: std::string::String\n"
            "host_pid: i32\n"
            "agent_session_provider: std::string::String\n"
            "agent_session_id: std::string::String\n"
            "agent_session_path: std::string::String\n"
            "auto_session: bool [default=true]\n"
            "room: std::string::String [default=true]\n"
            "host_session: std::string::String [default=true]\n"
            "runtime_mode: std::string::String [default=true]\n"
            "runtime_transport: std::string::String [default=true]\n"
            "runtime_spawn_command: std::string::String [default=true]\n"
            "runtime_spawn_args: std::vec::Vec<std::string::String> [default=true]\n"
            "runtime_spawn_cwd: std::string::String [default=true]\n"
            "runtime_env_allowlist: std::vec::Vec<std::string::String> [default=true]\n"
            "runtime_auth_mode: std::string::String [default=true]\n"
            "runtime_version: std::string::String [default=true]\n");
  for (const auto& m : t->definition.members) {
    // Each member text begins with a space, as the text of the type does, and must be longer than
    // 10 characters, so an empty or one-word description fails.
    EXPECT_EQ(m.doc.substr(0, 1), " ") << m.name;
    EXPECT_GT(m.doc.size(), 10u) << m.name;
  }
  // Index 5 is host; a member inserted before it would move this check to another one.
  EXPECT_EQ(t->definition.members[5].doc, " Host adapter: `generic` or `claudecode`; empty means `generic`.");
}

}  // namespace
}  // namespace zarn::contract::ensure_test
