/*
 * Covers a type read as a command argument, RuntimeTemplateOpts, and one decoded from answer text,
 * RuntimeProbeResult. Template rows go through the argument reader, so their failures carry no
 * position; probe rows go through deserialize, and theirs end in a line and column. A helper
 * builds the smallest valid template and can append further members to it. Other tests pin the
 * exact JSON written for both types, default values included, and the descriptions they register.
 */
#include <zarn/contract/runtime_template.hpp>

#include <gtest/gtest.h>

#include <zarn/testing/expect.hpp>

#include <ostream>
#include <string>

#include <zarn/contract/body.hpp>

#include "support.hpp"

namespace json = zarn::json;

namespace zarn::contract::runtime_template_test {
namespace {

// The four required members without braces, so that others can follow. Two of them are empty
// strings: a required member has to be present but need not hold text.
constexpr std::string_view four = R"("host_session":"","provider":"codex","transport":"acp","spawn_command":"")";

// The comma is added only when something follows, since a dangling one would make the object
// invalid. more must be JSON members with no leading comma, such as a spawn_cwd key with its
// value.
std::string with_four(std::string_view more = {}) {
  return "{" + std::string(four) + (more.empty() ? "" : ",") + std::string(more) + "}";
}

struct Case {
  std::string_view name;
  // Owns its text, because with_four returns a temporary string and a view of it would dangle.
  std::string text;
  std::string_view want;  // reader text, or "<read>"
};

// Absent members are reported in declaration order: the empty object names host_session, and one
// holding only that names provider. Keys in camel case are skipped as unknown, so spawnCommand
// leaves spawn_command missing. Optional members may be left out but not sent as null. In array
// form four elements are enough, because the five members after them have defaults; three fail at
// index 3, spawn_command, and a tenth has no member to go to.
const Case template_cases[] = {
    {"empty_object", "{}", "missing field `host_session`"},
    {"host_session_only", R"({"host_session":"default"})", "missing field `provider`"},
    {"four_required", with_four(), "<read>"},
    {"camel_case_keys_ignored",
     R"({"hostSession":"h","provider":"p","transport":"t","spawnCommand":"c"})", "missing field `host_session`"},
    {"camel_spawn_command_ignored", R"({"host_session":"","provider":"p","transport":"t","spawnCommand":"c"})",
     "missing field `spawn_command`"},
    {"spawn_args_null", with_four(R"("spawn_args":null)"), "invalid type: null, expected a sequence"},
    {"spawn_args_with_number", with_four(R"("spawn_args":["a",3])"), "invalid type: integer `3`, expected a string"},
    {"spawn_cwd_null", with_four(R"("spawn_cwd":null)"), "invalid type: null, expected a string"},
    {"env_allowlist_string", with_four(R"("env_allowlist":"HOME")"),
     "invalid type: string \"HOME\", expected a sequence"},
    {"array_of_four", R"(["","codex","acp",""])", "<read>"},
    {"array_of_nine", R"(["h","p","t","c",["a"],"/d",["HOME"],"inherit","1"])", "<read>"},
    {"array_of_three", R"(["","codex","acp"])", "invalid length 3, expected struct RuntimeTemplateOpts with 9 elements"},
    {"array_of_ten", R"(["h","p","t","c",["a"],"/d",["HOME"],"inherit","1","x"])",
     "invalid length 10, expected fewer elements in array"},
    {"null_template", "null", "invalid type: null, expected struct RuntimeTemplateOpts"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TemplateArgument : public ::testing::TestWithParam<Case> {};
TEST_P(TemplateArgument, ReadsOrFails) {
  EXPECT_EQ(support::reason_of(support::read_arg<RuntimeTemplateOpts>("test_runtime", "template", GetParam().text)),
            GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(Table, TemplateArgument, ::testing::ValuesIn(template_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RuntimeTemplateOpts, EmptyTemplateNamesHostSessionForThePage) {
  auto got = support::read_arg<RuntimeTemplateOpts>("save_runtime_template", "template", "{}");
  ASSERT_FALSE(got.has_value());
  // The whole message is compared here, with the part that names argument and command, which the
  // table rows leave out.
  EXPECT_EQ(got.error().message(),
            "invalid args `template` for command `save_runtime_template`: missing field `host_session`");
}

TEST(RuntimeTemplateOpts, RequiredOnlyWrittenWithAllNineAndNoDefaultFilledIn) {
  auto t = support::read_arg<RuntimeTemplateOpts>("test_runtime", "template", with_four());
  ASSERT_TRUE(t.has_value()) << t.error().message();
  // host_session and spawn_command were sent empty, which equals the struct's defaults, so only
  // the other two are named.
  EXPECT_EQ(*t, (RuntimeTemplateOpts{.provider = "codex", .transport = "acp"}));
  // An empty host_session means "default", but it is written back empty: that replacement is not
  // made by reading or writing.
  EXPECT_EQ(json::serialize(*t),
            R"({"host_session":"","provider":"codex","transport":"acp","spawn_command":"","spawn_args":[],)"
            R"("spawn_cwd":"","env_allowlist":[],"auth_mode":"","runtime_version":""})");
}

TEST(RuntimeTemplateOpts, RoundTripAndMemberForm) {
  // Each member holds something other than its default, so one lost in either direction would fail
  // the comparison. The quote inside the second argument also has to be escaped and restored.
  const RuntimeTemplateOpts full{"hs", "claude-code", "pty", "claude", {"-p", "x\"y"}, "/w", {"HOME"}, "inherit", "2.0"};
  auto once = json::serialize(full);
  auto back = support::read_arg<RuntimeTemplateOpts>("test_runtime", "template", once);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, full);
  EXPECT_EQ(json::serialize(*back), once);

  std::string body;
  json::Writer w(body);
  w.begin_object();
  // write_member gives both key and value, so it needs an open object around it. As the first
  // member it must get no comma in front.
  zarn::contract::write_member(w, "template", RuntimeTemplateOpts{});
  w.end_object();
  EXPECT_EQ(body,
            R"({"template":{"host_session":"","provider":"","transport":"","spawn_command":"","spawn_args":[],)"
            R"("spawn_cwd":"","env_allowlist":[],"auth_mode":"","runtime_version":""}})");
}

TEST(RuntimeTemplateOpts, GoldenDescription) {
  json::Registry reg;
  json::type_definition<RuntimeTemplateOpts>(reg);
  const auto* t = reg.find("zarn_contract::RuntimeTemplateOpts");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->doc,
            " Parked owned-runtime template of a local peer: how the daemon launches the local coding-agent "
            "runtime once a room binding exists. The peer keeps its own Tavlo identity and API key; the template "
            "holds neither.");
  // The four members without a mark are those in the shortest accepted template; the five marked
  // default=true may be absent.
  EXPECT_EQ(support::dump_members(*t),
            "host_session: std::string::String\n"
            "provider: std::string::String\n"
            "transport: std::string::String\n"
            "spawn_command: std::string::String\n"
            "spawn_args: std::vec::Vec<std::string::String> [default=true]\n"
            "spawn_cwd: std::string::String [default=true]\n"
            "env_allowlist: std::vec::Vec<std::string::String> [default=true]\n"
            "auth_mode: std::string::String [default=true]\n"
            "runtime_version: std::string::String [default=true]\n");
  // Index 0 is host_session and index 7 is auth_mode, so a member added before either one moves
  // its check.
  EXPECT_EQ(t->definition.members[0].doc, " Stable id of the host-session template; empty means \"default\".");
  EXPECT_EQ(t->definition.members[7].doc, " Authentication mode: `inherit`, `subscription` or `api_key`.");
}

// The answer's "result" member, read from the daemon's text.
struct ProbeCase {
  std::string_view name;
  std::string_view text;
  std::string_view want;  // error text, or "<read>"
  // The value a successful row must give. Failing rows leave it at its default, and it is not
  // compared for them.
  RuntimeProbeResult read{};
};

// Columns count from 1. A value of the wrong type or range is reported at its last character:
// 2147483648 fills columns 38 to 47, so 47. A missing member is reported at the closing brace and
// a repeated key at the end of that key. A comma right before a closing brace or bracket is a
// trailing comma, reported at that closing character. Text after a complete value fails, as x does
// at column 41, while blanks there are accepted. child_pid may be negative.
const ProbeCase probe_cases[] = {
    {"object", R"({"ok":true,"message":"spawned","child_pid":4242})", "<read>", {true, "spawned", 4242}},
    {"extra_member", R"({"ok":false,"extra":[1,{"x":null}],"message":"no","child_pid":0})", "<read>",
     {false, "no", 0}},
    {"whitespace", " {\n \"child_pid\" : -1 , \"message\":\"\", \"ok\":false }\n", "<read>", {false, "", -1}},
    {"array", R"([true,"m",7])", "<read>", {true, "m", 7}},
    {"child_pid_missing", R"({"ok":true,"message":"m"})", "missing field `child_pid` at line 1 column 25"},
    {"child_pid_too_large", R"({"ok":true,"message":"m","child_pid":2147483648})",
     "invalid value: integer `2147483648`, expected i32 at line 1 column 47"},
    {"child_pid_null", R"({"ok":true,"message":"m","child_pid":null})",
     "invalid type: null, expected i32 at line 1 column 41"},
    {"ok_as_string", R"({"ok":"true","message":"m","child_pid":1})",
     "invalid type: string \"true\", expected a boolean at line 1 column 12"},
    {"duplicate", R"({"ok":true,"ok":false,"message":"m","child_pid":1})",
     "duplicate field `ok` at line 1 column 15"},
    {"trailing_comma_object", R"({"ok":true,"message":"m","child_pid":1,})", "trailing comma at line 1 column 40"},
    {"array_short", R"([true,"m"])", "invalid length 2, expected struct RuntimeProbeResult with 3 elements at line 1 column 10"},
    {"array_trailing_comma", R"([true,"m",1,])", "trailing comma at line 1 column 13"},
    {"array_fourth_element", R"([true,"m",1,2])", "trailing characters at line 1 column 13"},
    {"trailing_text", R"({"ok":true,"message":"m","child_pid":1} x)", "trailing characters at line 1 column 41"},
    {"string", R"("ok")", "invalid type: string \"ok\", expected struct RuntimeProbeResult at line 1 column 4"},
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class ProbeText : public ::testing::TestWithParam<ProbeCase> {};
TEST_P(ProbeText, ReadsOrFailsWithPosition) {
  const auto& c = GetParam();
  auto got = json::deserialize<RuntimeProbeResult>(c.text);
  // The row's value is passed on only when a read is expected; otherwise nullopt stands for no
  // value and want is the error text.
  zarn::testing::expect_result(got, c.want == "<read>" ? std::optional(c.read) : std::nullopt, c.want);
}
INSTANTIATE_TEST_SUITE_P(Table, ProbeText, ::testing::ValuesIn(probe_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RuntimeProbeResult, WrittenForThePageInOrder) {
  // A default result still writes all three members, so false, empty text and 0 are sent and not
  // left out.
  EXPECT_EQ(json::serialize(RuntimeProbeResult{}), R"({"ok":false,"message":"","child_pid":0})");
  EXPECT_EQ(json::serialize(RuntimeProbeResult{true, "done \"ok\"", -1}),
            R"({"ok":true,"message":"done \"ok\"","child_pid":-1})");
}

TEST(RuntimeProbeResult, Description) {
  json::Registry reg;
  json::type_definition<RuntimeProbeResult>(reg);
  const auto* t = reg.find("zarn_contract::RuntimeProbeResult");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->doc, " Result of a runtime probe run by the daemon.");
  EXPECT_EQ(support::dump_members(*t),
            "ok: bool\n"
            "message: std::string::String\n"
            "child_pid: i32\n");
  // The member name is added to the failure text, since the loop alone would not tell which
  // description is empty.
  for (const auto& m : t->definition.members) EXPECT_FALSE(m.doc.empty()) << m.name;
}

}  // namespace
}  // namespace zarn::contract::runtime_template_test
