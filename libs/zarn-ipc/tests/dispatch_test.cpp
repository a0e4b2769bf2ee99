/*
 * Tests the path of a command call: Dispatcher looks up the name, runs a sync handler at once or
 * hands an async one to the spawn callback, and the handler settles the call through its Reply.
 * Recorder stands at the end of that path and puts each answer into a vector owned by the test.
 * Async tasks sit in Fixture::spawned until run_spawned, so a test decides when they run.
 */
#include <zarn/ipc/dispatch.hpp>

#include <zarn/ipc/result.hpp>

#include <zarn/contract/target.hpp>
#include <zarn/json/node.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace zarn::ipc {
namespace {

struct Answer {
  bool resolved;
  std::string json;
};

// The Reply owns its Recorder, so answers go to a vector outside it that can be read after the
// Reply is gone. That vector must be declared first so that it outlives the Reply.
class Recorder : public Responder {
 public:
  explicit Recorder(std::vector<Answer>& out) : m_out(out) {}
  void resolve(std::string json) override { m_out.push_back({true, std::move(json)}); }
  void reject(std::string json) override { m_out.push_back({false, std::move(json)}); }

 private:
  std::vector<Answer>& m_out;
};

Call make_call(std::string name, std::vector<Answer>& out) {
  Call call;
  call.command = std::move(name);
  call.window = "main";
  // Reads call.command, since name was moved from above.
  call.reply = Reply(std::make_unique<Recorder>(out), call.command);
  return call;
}

struct AppState {
  int peers = 2;
};

struct Fixture {
  std::vector<Dispatcher::Task> spawned;
  StateRegistry states;
  // Captures this, as does list_peers, so a Fixture must stay where it was built. spawned is
  // declared first, so it exists before the callback can use it.
  Dispatcher dispatcher{[this](Dispatcher::Task t) { spawned.push_back(std::move(t)); }};
  Fixture() {
    dispatcher.add_sync("app_version", [](Call c) { c.reply.resolve(json_string("0.3.11")); });
    dispatcher.add_async("list_peers", [this](Call c) {
      auto state = state_param<AppState>(c, states);
      // state_param has already rejected the call when it returns nothing, so the handler only has
      // to leave.
      if (!state) return;
      c.reply.resolve(std::to_string(state->peers));
    });
    dispatcher.add_async("fails", [](Call c) { answer(c.reply, std::unexpected(IpcError::not_found())); });
  }
  void run_spawned() {
    // Moving the list out empties spawned for the next round and keeps the loop valid if a task
    // spawns another.
    auto tasks = std::move(spawned);
    for (auto& t : tasks) t();
  }
};

TEST(DispatchTest, SyncCommandRunsAtOnce) {
  Fixture f;
  std::vector<Answer> out;
  Call call = make_call("app_version", out);
  ASSERT_TRUE(f.dispatcher.dispatch(call));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].resolved);
  EXPECT_EQ(out[0].json, "\"0.3.11\"");
  EXPECT_TRUE(f.spawned.empty());
}

TEST(DispatchTest, UnknownNamesAreLeftToTheShell) {
  Fixture f;
  // Near misses in case, trailing space, prefix and suffix: a match must be exact.
  for (std::string name : {"App_version", "app_version ", "", "list_peer", "app_versionx"}) {
    std::vector<Answer> out;
    {
      Call call = make_call(name, out);
      EXPECT_FALSE(f.dispatcher.dispatch(call)) << name;
      // A false return leaves the Reply unanswered, and settling it is up to the caller.
      EXPECT_FALSE(call.reply.answered());
      call.reply.reject_text(command_not_found(call.command));
    }
    // Checked after the call is destroyed, so a second answer from the Reply's destructor would be
    // counted.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].json, "\"Command " + name + " not found\"");
  }
}

TEST(DispatchTest, StateCommandIsRefusedUntilStateIsManaged) {
  Fixture f;
  std::vector<Answer> out;
  Call before = make_call("list_peers", out);
  ASSERT_TRUE(f.dispatcher.dispatch(before));
  EXPECT_TRUE(out.empty()) << "async commands run on the pool, not in the dispatcher";
  f.run_spawned();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(out[0].resolved);
  EXPECT_EQ(out[0].json,
            "\"state not managed for field `state` on command `list_peers`. You must call `.manage()` before "
            "using this command\"");

  EXPECT_TRUE(f.states.manage(std::make_shared<AppState>()));
  // A second value of the same type is refused.
  EXPECT_FALSE(f.states.manage(std::make_shared<AppState>()));
  Call after = make_call("list_peers", out);
  ASSERT_TRUE(f.dispatcher.dispatch(after));
  f.run_spawned();
  // out still holds the first rejection, so the new answer is at index 1.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[1].resolved);
  EXPECT_EQ(out[1].json, "2");
}

TEST(DispatchTest, CommandErrorRejectsWithTheErrorObject) {
  Fixture f;
  std::vector<Answer> out;
  Call call = make_call("fails", out);
  ASSERT_TRUE(f.dispatcher.dispatch(call));
  f.run_spawned();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(out[0].resolved);
  EXPECT_EQ(out[0].json, R"({"kind":"NotFound"})");
}

TEST(ReplyTest, AnswersExactlyOnce) {
  std::vector<Answer> out;
  {
    Reply reply(std::make_unique<Recorder>(out), "x");
    reply.resolve("1");
    reply.reject("2");
    reply.resolve("3");
    EXPECT_TRUE(reply.answered());
  }
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].json, "1");
}

TEST(ReplyTest, DroppedReplyRejectsTheCall) {
  std::vector<Answer> out;
  { Reply reply(std::make_unique<Recorder>(out), "list_peers"); }
  // The destructor alone produced this answer; the name given to the Reply ends up in the text.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(out[0].resolved);
  EXPECT_EQ(out[0].json, "\"command list_peers ended without an answer\"");
}

struct ArgCase {
  std::string_view payload;  // JSON text; empty for a bytes payload
  bool resolved;
  std::string_view want;
};

// A handler reads its arguments through the contract's readers; a failure
// rejects the call with the shell's plain-string text and the command does
// not run.
TEST(ArgParamTest, ReadsOrRejects) {
  // The array form is positional: profile, scope, then handle, so p, s, h gives p/s. A plain
  // string is refused even when it reads like profile/scope.
  const ArgCase cases[] = {
      {R"({"target":{"handle":"","profile":"p","scope":"s"}})", true, R"("p/s")"},
      {R"({"target":["p","s","h"]})", true, R"("p/s")"},
      {R"({})", false,
       R"("invalid args `target` for command `peer_status`: command peer_status missing required key target")"},
      {R"({"target":"p/s"})", false,
       R"("invalid args `target` for command `peer_status`: invalid type: string \"p/s\", expected struct Target")"},
      {"", false,
       R"("invalid args `target` for command `peer_status`: command peer_status expected a value for key target but the IPC call used a bytes payload")"},
  };
  for (const ArgCase& c : cases) {
    std::vector<Answer> out;
    // Counts how often the command body is entered, to show that a failed argument stops it.
    int ran = 0;
    {
      Call call = make_call("peer_status", out);
      // An empty payload text selects the bytes payload, whose content does not matter: a named
      // argument cannot be read from it.
      if (c.payload.empty())
        call.payload = BytesPayload{{1, 2}};
      else
        call.payload = json::parse_value(c.payload).value();
      if (auto target = arg_param<contract::Target>(call, "target")) {
        ++ran;
        call.reply.resolve(json_string(target->profile + "/" + target->scope));
      }
    }
    ASSERT_EQ(out.size(), 1u) << c.payload;
    EXPECT_EQ(out[0].resolved, c.resolved) << c.payload;
    EXPECT_EQ(out[0].json, c.want) << c.payload;
    EXPECT_EQ(ran, c.resolved ? 1 : 0);
  }
}

}  // namespace
}  // namespace zarn::ipc
