#include <zarn/desktop/commands.hpp>

#include <gtest/gtest.h>

#include <zarn/desktop/state.hpp>

namespace zarn::desktop {
namespace {

struct Answer {
  bool resolved;
  std::string json;
  bool operator==(const Answer&) const = default;
};

class Recorder : public ipc::Responder {
 public:
  explicit Recorder(std::vector<Answer>& out) : m_out(out) {}
  void resolve(std::string json) override { m_out.push_back({true, std::move(json)}); }
  void reject(std::string json) override { m_out.push_back({false, std::move(json)}); }

 private:
  std::vector<Answer>& m_out;
};

struct CommandCase {
  std::string_view name;
  std::string_view command;
  bool managed;
  std::optional<ipc::ConnStatus> published;
  bool known;
  std::vector<Answer> want;
  friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
};

const CommandCase command_cases[] = {
    {"before_setup", "connection_status", false, std::nullopt, true,
     {{false,
       R"("state not managed for field `state` on command `connection_status`. You must call `.manage()` before using this command")"}}},
    {"connecting_at_start", "connection_status", true, std::nullopt, true, {{true, R"({"state":"Connecting"})"}}},
    {"online", "connection_status", true, ipc::ConnStatus::online("0.3.11"), true,
     {{true, R"({"state":"Online","version":"0.3.11"})"}}},
    {"unknown_left_to_the_shell", "no_such_command", true, std::nullopt, false, {}},
};

class Commands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(Commands, AnswerFromAppState) {
  const auto& c = GetParam();
  ipc::StateRegistry states;
  if (c.managed) {
    auto state = std::make_shared<state::AppState>(nullptr);
    if (c.published) state->conn_status_sender().send(*c.published);
    states.manage(state);
  }
  Runtime runtime(1, 1);
  auto dispatcher = make_dispatcher(runtime);
  register_commands(dispatcher, states);
  std::vector<Answer> answers;
  ipc::Call call;
  call.command = std::string(c.command);
  call.window = "main";
  call.reply = ipc::Reply(std::make_unique<Recorder>(answers), call.command);
  EXPECT_EQ(dispatcher.dispatch(call), c.known);
  // Answered on the calling thread, before dispatch returns.
  EXPECT_EQ(answers, c.want);
  runtime.stop();
}

INSTANTIATE_TEST_SUITE_P(Table, Commands, ::testing::ValuesIn(command_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zarn::desktop
