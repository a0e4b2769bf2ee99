/*
 * Runs page calls through a Dispatcher over a fake app and compares the success flag and JSON text
 * of what comes back. A call is built around an Answers collector, invoke tells whether the
 * dispatcher took it, and the collector yields the reply, with a wait where the handler runs on a
 * worker. Handlers have to be registered before a call, and the state managed before a command
 * that needs it. Two tables cover the connection commands and the reading of arguments; the other
 * tests cover threads, the list of names, the window lookup and double registration.
 */
#include <zarn/desktop/commands.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <zarn/desktop/runtime.hpp>
#include <zarn/desktop/state.hpp>
#include <zarn/testing/env_var.hpp>
#include <zarn/testing/temp_dir.hpp>

#include "calls.hpp"
#include "fake_app.hpp"

namespace zarn::desktop::commands {
namespace {

using testing::Answer;
using testing::Answers;
using testing::make_call;

class DispatcherTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the workers stop while the app and the dispatcher
  // still exist.
  void TearDown() override { runtime.stop(); }
  testing::FakeApp app;
  Runtime runtime{2, 1};
  // The dispatcher hands an asynchronous handler's coroutine to this function, which puts it on
  // the runtime. The lambda reaches runtime through this, so runtime is declared first and
  // outlives the dispatcher.
  Dispatcher dispatcher{app, [this](boost::asio::awaitable<void> task) { runtime.spawn(std::move(task)); }};
};

// One row of the first table. The string views point at literals, so rows can be copied freely.
struct CommandCase {
  std::string_view name;
  std::string_view command;
  // JSON text of the arguments, or the bare word bytes for a call that carries a bytes payload
  // instead of JSON.
  std::string_view args;
  bool managed;
  // Status sent to the state before the call. Empty leaves the state's first value, which the rows
  // expect to be Connecting.
  std::optional<ipc::ConnStatus> published;
  // What invoke must return. It is true for a name in the catalogue even when no handler is
  // registered, as the whoami row shows.
  bool known;
  std::vector<Answer> want;
  // GoogleTest finds this by argument lookup and prints the row's name in failures, not a dump of
  // its bytes.
  friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
};

// The outer quotes belong to the value, since an answer is compared as JSON text. It stands above
// the table because both are initialised at run time in file order and the table copies it.
const std::string state_text =
    R"("state not managed for field `state` on command `connection_status`. You must call `.manage()` before using this command")";

// Names match exactly: App_version and app_version with a trailing blank are both unknown. A
// missing state is an error of connection_status alone; app_version answers without one.
const CommandCase command_cases[] = {
    {"before_setup", "connection_status", "{}", false, std::nullopt, true, {{false, state_text}}},
    {"connecting_at_start", "connection_status", "{}", true, std::nullopt, true, {{true, R"({"state":"Connecting"})"}}},
    {"online", "connection_status", "{}", true, ipc::ConnStatus::online("0.3.11"), true,
     {{true, R"({"state":"Online","version":"0.3.11"})"}}},
    {"offline", "connection_status", "{}", true, ipc::ConnStatus::offline(), true, {{true, R"({"state":"Offline"})"}}},
    // A command without arguments never looks at them.
    {"no_arguments_null", "connection_status", "null", true, std::nullopt, true, {{true, R"({"state":"Connecting"})"}}},
    {"no_arguments_bytes", "connection_status", "bytes", true, std::nullopt, true,
     {{true, R"({"state":"Connecting"})"}}},
    {"no_arguments_extra", "connection_status", R"({"x":1})", true, std::nullopt, true,
     {{true, R"({"state":"Connecting"})"}}},
    {"app_version_before_setup", "app_version", "{}", false, std::nullopt, true, {{true, R"("0.3.11")"}}},
    {"app_version_no_object", "app_version", "null", false, std::nullopt, true, {{true, R"("0.3.11")"}}},
    {"catalogue_command_without_handler", "whoami", R"({"profile":"p"})", true, std::nullopt, true,
     {{false, R"("Command whoami is not available in this build yet")"}}},
    {"unknown_left_to_the_shell", "no_such_command", "{}", true, std::nullopt, false, {}},
    {"case_differs", "App_version", "{}", true, std::nullopt, false, {}},
    {"trailing_blank", "app_version ", "{}", true, std::nullopt, false, {}},
    {"empty_name", "", "{}", true, std::nullopt, false, {}},
};

class Commands : public DispatcherTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(Commands, AnswerFromTheCatalogue) {
  const auto& c = GetParam();
  if (c.managed) {
    auto state = std::make_shared<state::AppState>(nullptr);
    // Sent before the call, so the handler finds this status as the current one.
    if (c.published) state->conn_status_sender().send(*c.published);
    app.state().manage(state);
  }
  // Only the connection group: the other commands have no handler here.
  register_connection_commands(dispatcher);
  Answers answers;
  auto call = make_call(c.command, answers, c.args);
  EXPECT_EQ(dispatcher.invoke(call), c.known);
  if (!c.known) {
    // An unknown command must leave the reply unused, because the shell still has to answer it.
    EXPECT_FALSE(call.reply.answered()) << "left for the shell";
  }
  // Also right for unknown commands: their want list is empty, so this asks for 0 answers and
  // compares with an empty list.
  EXPECT_EQ(answers.wait(c.want.size()), c.want);
}

// Row names become test names, so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Commands, ::testing::ValuesIn(command_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatcherTest, SynchronousCommandsAnswerInsideTheCallAndAsynchronousOnesOnAWorker) {
  app.state().manage(std::make_shared<state::AppState>(nullptr));
  register_all(dispatcher);
  Answers sync;
  auto version = make_call("app_version", sync);
  ASSERT_TRUE(dispatcher.invoke(version));
  // Read with now, not wait: the answer has to be there as soon as invoke returns.
  EXPECT_EQ(sync.now(), (std::vector<Answer>{{true, R"("0.3.11")"}}));
  EXPECT_EQ(sync.thread(), std::this_thread::get_id());
  Answers async;
  auto status = make_call("connection_status", async);
  ASSERT_TRUE(dispatcher.invoke(status));
  // The wait comes before the thread is asked for, as there is no answering thread until the
  // worker has replied.
  ASSERT_EQ(async.wait(1).size(), 1u);
  EXPECT_NE(async.thread(), std::this_thread::get_id());
}

TEST_F(DispatcherTest, KnowsExactlyTheCatalogue) {
  // Commands without arguments run for real: keep them off the user's files.
  zarn::testing::TempDir home;
  // Set before any command is invoked. The directory is declared first, so it is destroyed after
  // the variables that point into it.
  zarn::testing::EnvVar home_var("HOME", home.path.native());
  zarn::testing::EnvVar state_var("ZARN_INSTALL_STATE_DIR", (home.path / "state").native());
  zarn::testing::EnvVar config_var("ZARN_CONFIG_DIR", (home.path / "config").native());
  register_all(dispatcher);
  auto names = Dispatcher::names();
  // Compares the order as well as the names.
  EXPECT_EQ(names, std::vector<std::string_view>(catalogue::names.begin(), catalogue::names.end()));
  // One collector for all calls: async handlers answer after the loop has moved on.
  Answers answers;
  for (auto name : names) {
    // A required parameter cannot be read from a bytes payload, so such a command answers with an
    // error before its handler's body runs. The call object ends with this turn of the loop, while
    // its answer may come later.
    auto call = make_call(name, answers, "bytes");
    EXPECT_TRUE(dispatcher.invoke(call)) << name;
  }
  EXPECT_EQ(answers.wait(names.size()).size(), names.size());
  EXPECT_TRUE(dispatcher.has_handler("app_version"));
  EXPECT_TRUE(dispatcher.has_handler("connection_status"));
  EXPECT_FALSE(dispatcher.has_handler("nope"));
  // This dispatcher drops the tasks it is given. That is enough here, since it is asked about
  // handlers and never invoked.
  Dispatcher bare{app, [](boost::asio::awaitable<void>) {}};
  register_connection_commands(bare);
  EXPECT_TRUE(bare.has_handler("app_version"));
  // whoami is in the catalogue, but the connection group registers no handler for it: being known
  // and having a handler are separate facts.
  EXPECT_FALSE(bare.has_handler("whoami"));
}

// The allow-list that the build wrote into the program's isolation hook names
// the catalogue's commands, which are the dispatcher's.
TEST(AllowList, IsTheCatalogueAndTheDispatcher) {
  std::ifstream in(ZARN_GENERATED_HOOK, std::ios::binary);
  ASSERT_TRUE(in) << ZARN_GENERATED_HOOK;
  std::stringstream text;
  text << in.rdbuf();
  auto hook = text.str();
  auto begin = hook.find("Object.freeze([");
  // If the opening text was not found, begin is npos and this search fails too. Both assertions
  // must pass before begin is used as an offset below.
  auto end = hook.find("])", begin);
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  // These views point into hook, which has to stay alive and unchanged until the comparisons.
  std::vector<std::string_view> listed;
  std::string_view list(hook.data() + begin, end - begin);
  // Takes quotes in pairs. In Object.freeze(["ab","c" the first pair is at 15 and 18, giving the 2
  // characters from 16; at then moves to 18, so the search resumes at 19 and finds the opening
  // quote at 20, not the closing one again.
  for (std::size_t at = list.find('"'); at != std::string_view::npos; at = list.find('"', at + 1)) {
    auto close = list.find('"', at + 1);
    listed.push_back(list.substr(at + 1, close - at - 1));
    at = close;
  }
  EXPECT_EQ(listed, Dispatcher::names());
  EXPECT_EQ(listed, std::vector<std::string_view>(catalogue::names.begin(), catalogue::names.end()));
}

// Handlers that stand in for the groups' commands, to show how parameters are read.
class Parameters : public DispatcherTest {
 protected:
  // The state is managed first because three of the handlers take it as a parameter. Those
  // handlers put what they read into an error message, so a row can check the parsed values from
  // the answer's text.
  void SetUp() override {
    app.state().manage(std::make_shared<state::AppState>(nullptr));
    dispatcher.add<"peer_status">(
        [](std::shared_ptr<state::AppState>,
           contract::Target target) -> boost::asio::awaitable<std::expected<domain::PeerStatus, ipc::IpcError>> {
          if (target.profile == "missing") co_return std::unexpected(ipc::IpcError::not_found());
          co_return std::unexpected(ipc::IpcError::internal("read " + target.profile + "/" + target.scope));
        });
    // Tells an absent chat from a given one: without a chat it succeeds, and a void success is
    // answered as null.
    dispatcher.add<"set_active_chat">(
        [](std::shared_ptr<state::AppState>,
           std::optional<std::string> chat) -> boost::asio::awaitable<std::expected<void, ipc::IpcError>> {
          if (chat) co_return std::unexpected(ipc::IpcError::conflict("chat " + *chat));
          co_return std::expected<void, ipc::IpcError>{};
        });
    // With chat c, page 1 and size 100 the message is "c 1 100", which would show swapped or
    // misread numbers.
    dispatcher.add<"chat_history">(
        [](std::shared_ptr<state::AppState>, contract::Target, std::string chat, std::uint32_t page,
           std::uint32_t size) -> boost::asio::awaitable<std::expected<std::vector<domain::ChatMessage>, ipc::IpcError>> {
          co_return std::unexpected(
              ipc::IpcError::internal(chat + " " + std::to_string(page) + " " + std::to_string(size)));
        });
    // Returns its result directly, not as an awaitable, so it runs inside invoke and dark_seen can
    // be read right after.
    dispatcher.add<"set_window_background">([this](App&, AppWindow&, bool dark) -> std::expected<void, ipc::IpcError> {
      dark_seen = dark;
      return {};
    });
  }
  // Empty means the handler has not run, which a plain bool could not tell from a false argument.
  std::optional<bool> dark_seen;
};

// Like CommandCase, but with exactly one answer, since each row names a registered command.
struct ParamCase {
  std::string_view name;
  std::string_view command;
  std::string_view args;
  Answer want;
  friend void PrintTo(const ParamCase& c, std::ostream* os) { *os << c.name; }
};

// Two shapes of error appear: a failed parameter gives a plain JSON string, while an error
// returned by the handler gives an object with a kind. A target may be an object or an array in
// member order. In {"page":"x"} the target is missing and page has the wrong type, yet only the
// target is reported.
const ParamCase param_cases[] = {
    {"target_object", "peer_status", R"({"target":{"profile":"p","scope":"s","handle":""}})",
     {false, R"({"kind":"Internal","message":"read p/s"})"}},
    {"target_array", "peer_status", R"({"target":["p","s","h"]})", {false, R"({"kind":"Internal","message":"read p/s"})"}},
    {"not_found_error", "peer_status", R"({"target":["missing","s","h"]})", {false, R"({"kind":"NotFound"})"}},
    {"target_missing", "peer_status", R"({})",
     {false, R"("invalid args `target` for command `peer_status`: command peer_status missing required key target")"}},
    {"target_string", "peer_status", R"({"target":"p/s"})",
     {false,
      R"("invalid args `target` for command `peer_status`: invalid type: string \"p/s\", expected struct Target")"}},
    {"bytes_payload", "peer_status", "bytes",
     {false,
      R"("invalid args `target` for command `peer_status`: command peer_status expected a value for key target but the IPC call used a bytes payload")"}},
    {"optional_left_out", "set_active_chat", R"({})", {true, "null"}},
    {"optional_null", "set_active_chat", R"({"chatId":null})", {true, "null"}},
    {"optional_given", "set_active_chat", R"({"chatId":"c1"})", {false, R"({"kind":"Conflict","message":"chat c1"})"}},
    {"optional_snake_key_not_read", "set_active_chat", R"({"chat_id":"c1"})", {true, "null"}},
    {"camel_keys", "chat_history", R"({"target":["p","s",""],"chatId":"c","page":1,"pageSize":100})",
     {false, R"({"kind":"Internal","message":"c 1 100"})"}},
    {"u32_refuses_negative", "chat_history", R"({"target":["p","s",""],"chatId":"c","page":-1,"pageSize":100})",
     {false, R"("invalid args `page` for command `chat_history`: invalid value: integer `-1`, expected u32")"}},
    {"first_failing_parameter_ends_the_call", "chat_history", R"({"page":"x"})",
     {false,
      R"("invalid args `target` for command `chat_history`: command chat_history missing required key target")"}},
    {"window_without_dark", "set_window_background", R"({})",
     {false,
      R"("invalid args `dark` for command `set_window_background`: command set_window_background missing required key dark")"}},
    {"window_dark", "set_window_background", R"({"dark":true})", {true, "null"}},
};

class ParameterCases : public Parameters, public ::testing::WithParamInterface<ParamCase> {};

// The key comes from the parameter's camel form: chatId is read, while chat_id is ignored and
// leaves the optional empty, hence null.
TEST_P(ParameterCases, AreReadInOrderUnderCamelCaseKeys) {
  const auto& c = GetParam();
  Answers answers;
  auto call = make_call(c.command, answers, c.args);
  ASSERT_TRUE(dispatcher.invoke(call));
  EXPECT_EQ(answers.wait(1), std::vector<Answer>{c.want});
}

INSTANTIATE_TEST_SUITE_P(Table, ParameterCases, ::testing::ValuesIn(param_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Parameters, WindowCommandRunsOnTheCallingWindowOnly) {
  Answers answers;
  auto call = make_call("set_window_background", answers, R"({"dark":false})");
  ASSERT_TRUE(dispatcher.invoke(call));
  // True only if the handler ran and saw false; an empty optional does not equal false.
  EXPECT_EQ(dark_seen, false);
  app.has_window = false;
  // Cleared so that a handler run by the second call would be noticed.
  dark_seen.reset();
  Answers none;
  auto lost = make_call("set_window_background", none, R"({"dark":true})");
  // A missing window still counts as handled: invoke returns true and the error is already in the
  // collector.
  ASSERT_TRUE(dispatcher.invoke(lost));
  EXPECT_EQ(none.now(),
            (std::vector<Answer>{{false, R"("window `main` not found for command `set_window_background`")"}}));
  EXPECT_FALSE(dark_seen);
}

// The block runs in a child process, so its exit does not end the test program. The message is
// matched against the child's error output, and app_version is the first name to clash.
TEST(DispatcherDeath, SecondHandlerForOneCommandStopsStartUp) {
  EXPECT_EXIT(
      {
        testing::FakeApp app;
        Dispatcher d(app, [](boost::asio::awaitable<void>) {});
        register_connection_commands(d);
        register_connection_commands(d);
      },
      ::testing::ExitedWithCode(101), "a second handler for command app_version");
}

// An underscore is dropped and the next letter raised, so page_size gives pageSize; a name without
// one stays as it is.
TEST(CamelKey, TurnsParameterNamesIntoThePagesKeys) {
  EXPECT_EQ(catalogue::camel_key("host_session"), "hostSession");
  EXPECT_EQ(catalogue::camel_key("recipient_ids"), "recipientIds");
  EXPECT_EQ(catalogue::camel_key("page_size"), "pageSize");
  EXPECT_EQ(catalogue::camel_key("msg_id"), "msgId");
  EXPECT_EQ(catalogue::camel_key("target"), "target");
}

}  // namespace
}  // namespace zarn::desktop::commands
