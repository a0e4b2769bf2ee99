#include <zarn/ipc/dispatch.hpp>

#include <zarn/ipc/result.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace zarn::ipc {
namespace {

struct Answer {
  bool resolved;
  std::string json;
};

class Recorder : public Responder {
 public:
  explicit Recorder(std::vector<Answer>& out) : m_out(out) {}
  void resolve(std::string json) override { m_out.push_back({true, std::move(json)}); }
  void reject(std::string json) override { m_out.push_back({false, std::move(json)}); }

 private:
  std::vector<Answer>& m_out;
};

Call make_call(std::string name, std::vector<Answer>& out) {
  Call call{std::move(name), "{}", "main", {}};
  call.reply = Reply(std::make_unique<Recorder>(out), call.command);
  return call;
}

struct AppState {
  int peers = 2;
};

struct Fixture {
  std::vector<Dispatcher::Task> spawned;
  StateRegistry states;
  Dispatcher dispatcher{[this](Dispatcher::Task t) { spawned.push_back(std::move(t)); }};
  Fixture() {
    dispatcher.add_sync("app_version", [](Call c) { c.reply.resolve(json_string("0.3.11")); });
    dispatcher.add_async("list_peers", [this](Call c) {
      auto state = state_param<AppState>(c, states);
      if (!state) return;
      c.reply.resolve(std::to_string(state->peers));
    });
    dispatcher.add_async("fails", [](Call c) { answer(c.reply, std::unexpected(IpcError::not_found())); });
  }
  void run_spawned() {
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
  for (std::string name : {"App_version", "app_version ", "", "list_peer", "app_versionx"}) {
    std::vector<Answer> out;
    {
      Call call = make_call(name, out);
      EXPECT_FALSE(f.dispatcher.dispatch(call)) << name;
      EXPECT_FALSE(call.reply.answered());
      call.reply.reject_text(command_not_found(call.command));
    }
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
  EXPECT_FALSE(f.states.manage(std::make_shared<AppState>()));
  Call after = make_call("list_peers", out);
  ASSERT_TRUE(f.dispatcher.dispatch(after));
  f.run_spawned();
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
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(out[0].resolved);
  EXPECT_EQ(out[0].json, "\"command list_peers ended without an answer\"");
}

TEST(ArgumentTextTest, Texts) {
  EXPECT_EQ(invalid_args("target", "peer_status", missing_key("peer_status", "target")),
            "invalid args `target` for command `peer_status`: command peer_status missing required key target");
}

}  // namespace
}  // namespace zarn::ipc
