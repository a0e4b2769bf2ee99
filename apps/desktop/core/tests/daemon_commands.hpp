#pragma once

// The page's daemon-backed commands called through the real dispatcher, with
// every group registered, against a stand-in daemon that records each request.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <zarn/client/client.hpp>
#include <zarn/desktop/commands.hpp>
#include <zarn/desktop/runtime.hpp>
#include <zarn/desktop/state.hpp>
#include <zarn/testing/standin.hpp>
#include <zarn/testing/temp_dir.hpp>

#include "calls.hpp"
#include "fake_app.hpp"

namespace zarn::desktop::commands::testing_support {

using namespace std::chrono_literals;
using desktop::testing::Answer;
using desktop::testing::Answers;
using desktop::testing::make_call;
using zarn::testing::StandInDaemon;
using zarn::testing::StandInOptions;

// The target of the demo data's peer work/api, as the page writes it and as
// the client sends it.
inline constexpr std::string_view api = R"({"profile":"work","scope":"api","handle":""})";

inline std::string with_api(std::string_view rest = "") {
  return "{\"target\":" + std::string(api) + (rest.empty() ? "" : ",") + std::string(rest) + "}";
}

// The request line and the body of a recorded request.
struct Sent {
  std::string line;
  std::string body;
  bool operator==(const Sent&) const = default;
  friend void PrintTo(const Sent& s, std::ostream* os) { *os << s.line << " " << s.body; }
};

inline Sent split(const std::string& raw) {
  auto eol = raw.find("\r\n");
  auto head_end = raw.find("\r\n\r\n");
  std::string line = raw.substr(0, eol);
  if (auto version = line.rfind(" HTTP/"); version != std::string::npos) line.resize(version);
  return {line, head_end == std::string::npos ? std::string() : raw.substr(head_end + 4)};
}

// One valid call of a daemon-backed command.
struct ValidCall {
  std::string_view command;
  std::string args;
};

// The dispatcher with every group registered, a state whose client reaches
// the stand-in daemon, and the page's side of the calls.
class DaemonCommands : public ::testing::Test {
 protected:
  void SetUp() override { register_all(dispatcher); }
  void TearDown() override { runtime.stop(); }

  // A daemon of its own (recording every request) and the state that reaches it.
  void start(StandInOptions options = {}, std::chrono::milliseconds timeout = 10s) {
    daemon.emplace(options);
    manage(daemon->socket(), timeout);
  }
  void manage(const std::filesystem::path& socket, std::chrono::milliseconds timeout = 10s) {
    state = std::make_shared<state::AppState>(std::make_shared<client::Client>(socket, timeout));
    app.state().manage(state);
  }

  Answer call(std::string_view command, std::string_view args) {
    Answers answers;
    auto c = make_call(command, answers, args);
    EXPECT_TRUE(dispatcher.invoke(c)) << command;
    auto got = answers.wait(1);
    return got.empty() ? Answer{false, "<no answer>"} : got.front();
  }

  // Every call, with nothing listening on the socket, fails as DaemonOffline.
  void expect_daemon_offline(const std::vector<ValidCall>& calls) {
    zarn::testing::TempDir dir;
    manage(dir.path / "zarn.sock");
    for (const auto& c : calls) {
      auto got = call(c.command, c.args);
      EXPECT_FALSE(got.resolved) << c.command;
      EXPECT_TRUE(got.json.starts_with(R"({"kind":"DaemonOffline","message":"dialing daemon: )"))
          << c.command << " " << got.json;
    }
  }

  std::vector<Sent> sent() const {
    std::vector<Sent> out;
    for (const auto& raw : daemon->requests()) out.push_back(split(raw));
    return out;
  }

  // Waits, with a deadline, until every task of the runtime has ended by itself.
  bool runtime_settles() {
    std::mutex mutex;
    std::condition_variable done;
    bool joined = false;
    std::thread joiner([&] {
      runtime.join();
      std::lock_guard lock(mutex);
      joined = true;
      done.notify_all();
    });
    bool settled;
    {
      std::unique_lock lock(mutex);
      settled = done.wait_for(lock, 20s, [&] { return joined; });
    }
    if (!settled) runtime.stop();
    joiner.join();
    return settled;
  }

  testing::FakeApp app;
  Runtime runtime{2, 1};
  Dispatcher dispatcher{app, [this](boost::asio::awaitable<void> task) { runtime.spawn(std::move(task)); }};
  std::optional<StandInDaemon> daemon;
  std::shared_ptr<state::AppState> state;
};

// The frame's reason for a missing argument.
inline std::string missing(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

// A call the frame refuses before anything reaches the daemon.
struct ArgCase {
  std::string_view name;
  std::string_view command;
  std::string args;
  std::string reason;  // after "invalid args `KEY` for command `COMMAND`: "
  std::string_view key;
  friend void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }
};

// The page's answer to such a call.
inline Answer refused(const ArgCase& c) {
  return {false, "\"invalid args `" + std::string(c.key) + "` for command `" + std::string(c.command) + "`: " +
                     c.reason + "\""};
}

// What one call sends.
struct BodyCase {
  std::string_view name;
  std::string_view command;
  std::string args;
  Sent want;
  friend void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }
};

}  // namespace zarn::desktop::commands::testing_support
