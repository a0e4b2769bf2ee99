/*
 * Checks the generated output against the real catalogue: the descriptions, the TypeScript
 * rendered from them, the allow-list and the JSON samples. Most tests read one shared Bindings
 * value through all() and command(), built on first use and constant afterwards. Names, counts and
 * type spellings are written out by hand here, so a change to the catalogue has to be matched in
 * the name list, the totals and the rows. The self-reference test is apart from this: it describes
 * a type of its own in a registry of its own.
 */
#include "describe.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "allow_list.hpp"
#include "samples.hpp"
#include "samples_all.hpp"
#include "typescript.hpp"

namespace zarn::bindings {
namespace {

// The function-local static runs describe_all once, on the first call, and lives until the program
// ends. References into it can therefore be kept across a test.
const Bindings& all() {
  static const Bindings bindings = describe_all();
  return bindings;
}

// Searches linearly and throws when nothing matches, so a misspelled name fails the calling test
// with a message instead of handing back an invalid reference. The result points into the value
// held by all().
const CommandDesc& command(std::string_view name) {
  for (const auto& c : all().commands)
    if (c.name == name) return c;
  throw std::runtime_error("no command " + std::string(name));
}

// Compares the order twice: the catalogue's own name array against the list, then the described
// commands against the same list. A command added, dropped or moved fails here first by name.
TEST(Catalogue, HoldsTheCommandsInTheOrderOfThePage) {
  const std::vector<std::string_view> want = {
      "list_peers", "accounts", "whoami", "add_account", "sign_in", "cancel_sign_in", "sign_out_account",
      "delete_local_account_data", "delete_account", "open_in_tavlo", "peer_status", "ensure_peer", "stop_peer",
      "restart_peer", "restart_session", "detach_session", "list_sessions", "reveal_agent_api_key",
      "replace_agent_api_key", "save_runtime_template", "disable_runtime_template", "test_runtime",
      "runtime_permissions", "decide_runtime_permission", "inbox", "send", "reply", "ack", "chats", "chat_history",
      "participants", "peers", "rooms", "room_messages", "room_participants", "room_send", "create_room",
      "room_peers", "add_room_participant", "remove_room_participant", "room_org", "set_room_org", "room_plan",
      "set_plan", "set_diagram", "clear_plan", "refresh_plan", "plan_focus", "plan_status", "plan_unfocus",
      "list_work_items", "work_item_history", "dashboard_stats", "usage_report", "usage_sessions", "activity_list",
      "usage_active_block", "set_work_items", "get_room_board", "room_task_create", "room_task_take",
      "room_task_set_status", "room_task_remove", "start_chat", "add_participant", "remove_participant",
      "archive_peer", "archives", "purge_archive", "start_logs", "stop_logs", "connection_status", "daemon_health",
      "app_version", "cli_version", "install_cli", "uninstall_cli", "daemon_autostart_status",
      "set_daemon_autostart", "reload_daemon_autostart", "install_claude_plugin", "cli_resolution",
      "update_status", "update_check", "set_active_chat", "set_window_background"};
  ASSERT_EQ(catalogue::size, 86u);
  EXPECT_EQ(std::vector<std::string_view>(catalogue::names.begin(), catalogue::names.end()), want);
  // The loop below indexes the commands by position, so a wrong size has to end the test here.
  ASSERT_EQ(all().commands.size(), 86u);
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(all().commands[i].name, want[i]);
  for (auto name : want) {
    // The bounds are met exactly: "ack" has 3 characters and "decide_runtime_permission" has 25.
    EXPECT_GE(name.size(), 3u) << name;
    EXPECT_LE(name.size(), 25u) << name;
    // The lengths skip 22: "set_window_background" has 21 characters and "remove_room_participant"
    // has 23.
    EXPECT_NE(name.size(), 22u) << name;
  }
}

TEST(Catalogue, OnlyAppVersionAndSetWindowBackgroundAreSynchronous) {
  std::vector<std::string> sync;
  for (const auto& c : all().commands)
    if (!c.async) sync.push_back(c.name);
  // The whole list is compared, in catalogue order, so a third synchronous command fails as surely
  // as a missing one.
  EXPECT_EQ(sync, (std::vector<std::string>{"app_version", "set_window_background"}));
}

TEST(Catalogue, TwelveCommandsCarryNoDocumentation) {
  std::vector<std::string> empty;
  for (const auto& c : all().commands)
    if (c.doc.empty()) empty.push_back(c.name);
  // Equality works in both directions: documenting one of these commands fails the test, and so
  // does losing the text of any other.
  EXPECT_EQ(empty, (std::vector<std::string>{"list_work_items", "usage_report", "usage_sessions", "activity_list",
                                             "usage_active_block", "set_work_items", "get_room_board",
                                             "room_task_create", "room_task_take", "room_task_set_status",
                                             "room_task_remove", "install_claude_plugin"}));
  // Stored like a documentation comment: each line begins with one blank.
  EXPECT_EQ(command("list_peers").doc, " Status of every persisted peer.");
  EXPECT_EQ(command("cancel_sign_in").doc,
            " Cancel the active desktop sign-in attempt, if one is waiting for the hosted\n OAuth/device flow.");
}

TEST(Catalogue, SeventySevenCommandsCanFailWithThirtySevenResultDescriptions) {
  std::set<std::string> results;
  std::size_t fallible = 0;
  for (const auto& c : all().commands) {
    if (!c.fallible) continue;
    ++fallible;
    // The set is keyed by the printed type, so commands with equal results collapse: open_in_tavlo
    // and start_logs both add "std::result::Result<null, zarn_ipc::error::IpcError>" and count as
    // one.
    results.insert(c.result.to_string());
    // Argument 0 is the success type and argument 1 the error type, as result_type passes them.
    // at() throws if a result marked fallible has fewer than two.
    EXPECT_EQ(c.result.args.at(1).to_string(), "zarn_ipc::error::IpcError") << c.name;
  }
  EXPECT_EQ(fallible, 77u);
  EXPECT_EQ(results.size(), 37u);
}

// Describe::run filters parameters by type, while this test looks at names. A page argument that
// happened to be called state, app or window would fail it too.
TEST(Catalogue, ShellSuppliedParametersAreNeverArguments) {
  std::size_t without = 0;
  for (const auto& c : all().commands) {
    for (const auto& a : c.arguments) {
      EXPECT_NE(a.name, "state") << c.name;
      EXPECT_NE(a.name, "app") << c.name;
      EXPECT_NE(a.name, "window") << c.name;
    }
    // A command whose parameters all come from the shell counts here as well, since its argument
    // list ends up empty.
    if (c.arguments.empty()) ++without;
  }
  // 5 + 1 + 10 commands take nothing from the page.
  EXPECT_EQ(without, 16u);
}

// What one command's description should look like. Types are spelled as TypeExpr::to_string prints
// them, with full paths, and not as the TypeScript module writes them.
struct Row {
  std::string_view name;
  std::vector<std::string> args;  // "key: type"
  std::string result;
  // True when the result is wrapped in Result; the rows with false expect the bare type.
  bool fallible;
  bool documented;
};

// Joins the page-side key to the described type: recipient_ids becomes "recipientIds:
// std::vec::Vec<std::string::String>".
std::string described(const Argument& a) { return lower_camel(a.name) + ": " + a.type.to_string(); }

// The rows cover the forms that are easy to get wrong: a success without a value, which prints as
// null, optional arguments and results, lists, bare results outside Result, and commands without
// documentation. Argument order within a row matters, because the vectors are compared whole.
const Row tricky_rows[] = {
    {"sign_in",
     {"profile: std::string::String", "baseUrl: std::string::String", "device: bool"},
     "std::result::Result<zarn_desktop::commands::SignInResult, zarn_ipc::error::IpcError>",
     true,
     true},
    {"send",
     {"target: zarn_contract::Target", "chatId: std::string::String", "content: std::string::String",
      "recipientIds: std::vec::Vec<std::string::String>"},
     "std::result::Result<zarn_domain::result::SendResult, zarn_ipc::error::IpcError>",
     true,
     true},
    {"chat_history",
     {"target: zarn_contract::Target", "chatId: std::string::String", "page: u32", "pageSize: u32"},
     "std::result::Result<std::vec::Vec<zarn_domain::chat::ChatMessage>, zarn_ipc::error::IpcError>",
     true,
     true},
    {"set_active_chat",
     {"chatId: Option<std::string::String>"},
     "std::result::Result<null, zarn_ipc::error::IpcError>",
     true,
     true},
    {"usage_active_block",
     {},
     "std::result::Result<Option<zarn_domain::usage::BillingBlock>, zarn_ipc::error::IpcError>",
     true,
     false},
    {"install_claude_plugin",
     {"action: zarn_desktop::commands::ClaudePluginAction", "source: Option<std::string::String>"},
     "zarn_desktop::commands::ClaudePluginInstall",
     false,
     false},
    {"open_in_tavlo", {"url: std::string::String"}, "std::result::Result<null, zarn_ipc::error::IpcError>", true, true},
    {"start_logs", {"target: zarn_contract::Target"}, "std::result::Result<null, zarn_ipc::error::IpcError>", true,
     true},
    {"set_window_background", {"dark: bool"}, "std::result::Result<null, zarn_ipc::error::IpcError>", true, true},
    {"app_version", {}, "std::string::String", false, true},
    {"cli_version", {}, "Option<std::string::String>", false, true},
    {"install_cli", {"scope: Option<zarn_desktop::cli_install::CliInstallScope>"},
     "zarn_desktop::cli_install::CliInstall", false, true},
    {"list_work_items",
     {"target: zarn_contract::Target", "room: Option<zarn_domain::ids::ChatId>"},
     "std::result::Result<std::vec::Vec<zarn_domain::workitem::WorkItem>, zarn_ipc::error::IpcError>",
     true,
     false},
    {"decide_runtime_permission",
     {"target: zarn_contract::Target", "id: std::string::String",
      "outcome: zarn_domain::permission::RuntimePermissionOutcome"},
     "std::result::Result<zarn_domain::permission::RuntimePermissionRecord, zarn_ipc::error::IpcError>",
     true,
     true},
};

class TrickyRows : public ::testing::TestWithParam<Row> {};

TEST_P(TrickyRows, DescribeTheirArgumentsAndResult) {
  const auto& row = GetParam();
  const auto& c = command(row.name);
  std::vector<std::string> args;
  for (const auto& a : c.arguments) args.push_back(described(a));
  EXPECT_EQ(args, row.args);
  EXPECT_EQ(c.result.to_string(), row.result);
  EXPECT_EQ(c.fallible, row.fallible);
  EXPECT_EQ(!c.doc.empty(), row.documented);
}

// The command's name becomes the suffix of the test's name, as in ".../sign_in". GoogleTest wants
// these suffixes unique and made of letters, digits and underscores, so a command can have only
// one row.
INSTANTIATE_TEST_SUITE_P(Table, TrickyRows, ::testing::ValuesIn(tricky_rows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Registry, EachNamedTypeIsEnteredOnce) {
  std::map<std::string, int> count;
  // The key is the full path, so two types with one short name in different modules would pass
  // here; typescript() is what rejects those.
  for (const auto& e : all().registry.entries()) ++count[e->path()];
  for (const auto& [path, n] : count) EXPECT_EQ(n, 1) << path;
  for (const auto& e : all().registry.entries()) EXPECT_TRUE(e->complete) << e->path();
  // Referred to by every fallible command, described once.
  EXPECT_NE(all().registry.find("zarn_ipc::error::IpcError"), nullptr);
  EXPECT_NE(all().registry.find("std::result::Result"), nullptr);
  // The five verdicts come with the resolution.
  for (auto path : {"zarn_setup::cli::CliResolution", "zarn_setup::cli::TerminalCliVerdict",
                    "zarn_setup::claude::HookCliVerdict", "zarn_setup::claude::AgentTeamsVerdict",
                    "zarn_setup::claude::TeamCreateVerdict", "zarn_setup::claude::CurrentClaudeSessionVerdict"})
    EXPECT_NE(all().registry.find(path), nullptr) << path;
}

TEST(Registry, DescriptionsCarryTheMarkersOfTheirJsonForms) {
  const auto* health = all().registry.find("zarn_desktop::daemon::DaemonHealth");
  ASSERT_NE(health, nullptr);
  // Looks for one marker with both this key and this value. Position and further markers make no
  // difference.
  auto has = [](const json::Markers& m, std::string_view key, std::string_view value) {
    return std::any_of(m.begin(), m.end(), [&](const auto& x) { return x.key == key && x.value == value; });
  };
  EXPECT_TRUE(has(health->markers, json::marker::tag, "kind"));
  EXPECT_TRUE(has(health->markers, json::marker::rename_all_serialize, "camelCase"));
  // Variant 1 is read below by index, so the count is asserted and not merely expected.
  ASSERT_EQ(health->definition.variants.size(), 3u);
  EXPECT_TRUE(has(health->definition.variants[1].markers, json::marker::rename_all_fields, "camelCase"));
  // The description keeps the snake_case name; the camelCase spelling is carried by the marker
  // checked above.
  EXPECT_EQ(health->definition.variants[1].members.at(0).name, "running_version");
  const auto* conn = all().registry.find("zarn_ipc::conn::ConnStatus");
  ASSERT_NE(conn, nullptr);
  EXPECT_TRUE(has(conn->markers, json::marker::tag, "state"));
  EXPECT_TRUE(has(conn->markers, json::marker::content, "version"));
  EXPECT_EQ(conn->doc, " The connection status the UI renders.");
  const auto* resync = all().registry.find("zarn_desktop::events::ResyncEvent");
  ASSERT_NE(resync, nullptr);
  // With no members, its samples are plain null, which the test of the samples confirms.
  EXPECT_TRUE(resync->definition.members.empty());
  const auto* line = all().registry.find("zarn_desktop::events::LogLine");
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->definition.unnamed);
}

// This is the order of the list in describe_all. The generated module orders the same events by
// accessor instead, so the two orders must not be confused.
TEST(Events, SevenInRegistrationOrder) {
  std::vector<std::string> names;
  for (const auto& e : all().events) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"daemon-event", "conn-event", "log-line", "open-chat", "resync-event",
                                             "daemon-health-event", "sign-in-event"}));
}

// A type that holds itself.
struct Tree {
  std::string label;
  std::vector<Tree> children;
  // Puts the recursion behind two containers at once. Its empty value is null, whereas that of
  // children is [].
  std::optional<std::vector<Tree>> spare;
  // Name and module together give the registry path "fixture::Tree".
  static constexpr json::TypeInfo info = json::type_info("Tree", "fixture", json::doc("A tree."));
  // The order given here is the order of the members in the description, in the TypeScript type
  // and in the JSON.
  static constexpr auto fields() {
    return json::Pack{json::field("label", &Tree::label), json::field("children", &Tree::children),
                      json::field("spare", &Tree::spare)};
  }
};

// Each stage has to stop on a type that contains itself. In the samples, collect stops at a path
// already in seen, and populated stops filling at max_depth; without either one, Tree would
// recurse without end.
TEST(SelfReference, DescriptionSamplesAndModuleEnd) {
  Bindings b;
  auto ref = json::type_definition<Tree>(b.registry);
  EXPECT_EQ(ref.to_string(), "fixture::Tree");
  const auto* t = b.registry.find("fixture::Tree");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->definition.members.size(), 3u);
  EXPECT_EQ(t->definition.members[1].type.to_string(), "std::vec::Vec<fixture::Tree>");
  auto module = typescript(b);
  ASSERT_TRUE(module) << module.error();
  EXPECT_NE(module->find("export type Tree = {\n  label: string;\n  children: Tree[];\n  spare: Tree[] | null;\n};"),
            std::string::npos)
      << *module;
  Samples samples;
  std::set<std::string> seen;
  sample::collect<Tree>(samples, seen);
  // One populated and one empty sample. Further ones are added only for the alternatives of a
  // tagged enumeration, which Tree is not.
  ASSERT_EQ(samples["Tree"].size(), 2u);
  EXPECT_EQ(samples["Tree"][1], R"({"label":"","children":[],"spare":null})");
  // The root is filled at depth 0, its children vector at 1 and the child at 2, so that child's
  // label is "text". The grandchild arrives at depth 4, equal to max_depth, and stays empty with
  // the label "".
  EXPECT_NE(samples["Tree"][0].find(R"("children":[{"label":"text")"), std::string::npos) << samples["Tree"][0];
}

// Matches fragments of the generated text exactly, so indentation and line breaks count. Fallible
// commands go through call with two type arguments, bare ones through invoke with one.
TEST(Module, CommandsUnwrapFallibleResultsAndPassBareOnes) {
  auto module = typescript(all());
  ASSERT_TRUE(module) << module.error();
  const auto& m = *module;
  EXPECT_NE(m.find("  async listPeers(): Promise<Result<PeerStatus[], IpcError>> {\n"
                   "    return call<PeerStatus[], IpcError>(\"list_peers\");\n  },"),
            std::string::npos);
  EXPECT_NE(m.find("  async appVersion(): Promise<string> {\n    return invoke<string>(\"app_version\");\n  },"),
            std::string::npos);
  EXPECT_NE(m.find("  async send(target: Target, chatId: string, content: string, recipientIds: string[]): "
                   "Promise<Result<SendResult, IpcError>> {"),
            std::string::npos);
  EXPECT_NE(m.find("call<SendResult, IpcError>(\"send\", { target, chatId, content, recipientIds })"),
            std::string::npos);
  EXPECT_NE(m.find("  async usageActiveBlock(): Promise<Result<BillingBlock | null, IpcError>> {"),
            std::string::npos);
  EXPECT_NE(m.find("  async cliVersion(): Promise<string | null> {"), std::string::npos);
  EXPECT_NE(m.find("export type ConnStatus =\n  | {\n  /**\n   * No daemon reachable"), std::string::npos) << m;
  // An enumeration with a single variant comes out as one string literal without a leading bar.
  EXPECT_NE(m.find("export type CliInstallScope = \"userLocal\";"), std::string::npos);
  EXPECT_NE(m.find("  connEvent: defineEvent<ConnEvent>(\"conn-event\"),"), std::string::npos);
  // The events in the byte order of their accessors.
  auto daemon_event = m.find("  daemonEvent: defineEvent");
  auto daemon_health = m.find("  daemonHealthEvent: defineEvent");
  auto sign_in = m.find("  signInEvent: defineEvent");
  // After the shared "daemon", 'E' sorts before 'H', so daemonEvent precedes daemonHealthEvent.
  // connEvent comes first although describe_all lists it second.
  EXPECT_LT(m.find("  connEvent: defineEvent"), daemon_event);
  EXPECT_LT(daemon_event, daemon_health);
  EXPECT_LT(daemon_health, sign_in);
}

// Where a binding starts and where the next one does.
std::string_view binding_of(std::string_view module, std::string_view accessor) {
  // The parenthesis ends the name, so an accessor that is the beginning of a longer one does not
  // match the longer one.
  auto begin = module.find("  async " + std::string(accessor) + "(");
  // An empty view means that the accessor is absent; the caller asserts on it.
  if (begin == std::string_view::npos) return {};
  // Two blanks of indentation mark the end of a binding, so a brace nested deeper does not cut it
  // short.
  auto end = module.find("\n  },\n", begin);
  // Without a terminator, npos as the count takes the rest of the module. The view points into the
  // caller's text, which has to outlive it.
  return module.substr(begin, end == std::string_view::npos ? end : end - begin);
}

TEST(Module, FallibleCommandsShareOneCallHelper) {
  auto module = typescript(all());
  ASSERT_TRUE(module) << module.error();
  const auto& m = *module;
  // One try/catch in the whole module: the helper's.
  auto helper =
      m.find("async function call<T, E>(cmd: string, args?: Record<string, unknown>): Promise<Result<T, E>> {");
  ASSERT_NE(helper, std::string::npos) << m;
  // The first "try {" of the module equals the first one at or after the helper, so none stands
  // before it. The next line rules out a second one behind it.
  EXPECT_EQ(m.find("try {"), m.find("try {", helper));
  EXPECT_EQ(m.find("try {", m.find("try {") + 1), std::string::npos);
  for (const auto& c : all().commands) {
    // Cutting out one binding keeps a match in a neighbouring command from satisfying the checks
    // below.
    auto body = binding_of(m, lower_camel(c.name));
    ASSERT_FALSE(body.empty()) << c.name;
    // The parenthesis and both quotes delimit the name: ("send" is not found inside ("room_send".
    auto quoted = "(\"" + c.name + "\"";
    if (c.fallible)
      EXPECT_NE(body.find("return call<"), std::string_view::npos) << body;
    else
      EXPECT_NE(body.find("return invoke<"), std::string_view::npos) << body;
    EXPECT_NE(body.find(quoted), std::string_view::npos) << body;
  }
}

TEST(Module, NamesTheCommandsThatCannotFail) {
  auto module = typescript(all());
  ASSERT_TRUE(module) << module.error();
  // The block is rebuilt from the descriptions, then searched for as one piece, so the order and
  // the closing line are checked along with the names.
  std::string want = "export const infallibleCommands = [\n";
  for (const auto& c : all().commands)
    if (!c.fallible) want += "  \"" + lower_camel(c.name) + "\",\n";
  want += "] as const satisfies readonly (keyof typeof commands)[];\n";
  EXPECT_NE(module->find(want), std::string::npos) << *module;
  // These checks look at the expected text itself, so a mistake in building it cannot go unnoticed
  // when the module shares it.
  EXPECT_NE(want.find("  \"appVersion\",\n  \"cliVersion\",\n  \"installCli\",\n"), std::string::npos) << want;
  EXPECT_EQ(want.find("listPeers"), std::string::npos);
  // 86 commands, 77 of which can fail.
  EXPECT_EQ(std::count(want.begin(), want.end(), '\n'), 9 + 2);
}

TEST(AllowList, NamesTheCatalogueInOrder) {
  auto hook = fill_allow_list("const A = Object.freeze(__ZARN_ALLOWED_COMMANDS__);\n");
  ASSERT_TRUE(hook) << hook.error();
  std::vector<std::string> names;
  // Reads the quotes in pairs: at stands on the opening one and end on the closing one. Setting at
  // to end makes the next search start behind the pair. This relies on the hook text having no
  // quotes of its own and on names without escaped quotes.
  for (std::size_t at = hook->find('"'); at != std::string::npos; at = hook->find('"', at + 1)) {
    auto end = hook->find('"', at + 1);
    // For "list_peers" the closing quote is 11 behind the opening one, which leaves 10 characters.
    names.push_back(hook->substr(at + 1, end - at - 1));
    at = end;
  }
  EXPECT_EQ(names, std::vector<std::string>(catalogue::names.begin(), catalogue::names.end()));
  // No marker and two markers are both refused, since either count differs from one.
  EXPECT_FALSE(fill_allow_list("no marker"));
  EXPECT_FALSE(fill_allow_list("__ZARN_ALLOWED_COMMANDS__ __ZARN_ALLOWED_COMMANDS__"));
}

TEST(Samples, EveryDescribedTypeHasSamples) {
  auto samples = all_samples();
  for (const auto& e : all().registry.entries()) {
    auto p = e->path();
    // Standard entries such as Result are generic forms and get no samples of their own.
    if (p.starts_with("std::")) continue;
    // operator[] enters an empty list for a missing name, so an absent type fails the check
    // instead of throwing.
    EXPECT_FALSE(samples[e->name].empty()) << p;
  }
  // One null for the populated value and one for the empty value.
  EXPECT_EQ(samples["ResyncEvent"], (std::vector<std::string>{"null", "null"}));
  // Indexes 0 and 1 hold the populated and the empty value, and the alternatives follow in
  // declared order. Index 2 is therefore the first alternative and index 3 the second, here with
  // its message filled in.
  EXPECT_EQ(samples["IpcError"].at(2), R"({"kind":"NotFound"})");
  EXPECT_EQ(samples["IpcError"].at(3), R"({"kind":"NotRunning","message":"text"})");
}

}  // namespace
}  // namespace zarn::bindings
