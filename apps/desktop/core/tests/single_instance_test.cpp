/*
 * Exercises SingleInstance::claim by playing several launches of the program inside one process,
 * against a SessionBus that the test holds for its duration. The first claim of the name becomes
 * Primary, and a claim made while it lives ends as HandedOver. Later launches run on a second
 * thread while the test thread iterates the default main context, through which the primary hears
 * of them.
 */
#include <zarn/desktop/single_instance.hpp>

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <thread>

#include <zarn/testing/env_var.hpp>

#include "session_bus.hpp"

namespace zarn::desktop {
namespace {

using testing::SessionBus;

constexpr const char* name = "com.kestova.zarn.test";

// Iterates the default main context until `done` holds or 10 s pass.
template <class Fn>
bool pump_until(Fn done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // FALSE makes the iteration return at once when nothing is ready, so the deadline is still
    // checked on an idle bus; the sleep below keeps the loop from spinning.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(SingleInstance, ObjectPathFollowsTheName) { EXPECT_EQ(object_path_for("com.kestova.zarn"), "/com/kestova/zarn"); }

TEST(SingleInstance, LaterLaunchHandsOverItsArgumentsAndWorkingDirectory) {
  SessionBus bus;
  std::vector<std::string> first_args{"zarn-desktop"};
  auto first = SingleInstance::claim(name, first_args, "/");
  ASSERT_EQ(first.outcome, SingleInstance::Outcome::Primary) << first.error;

  std::vector<std::pair<std::vector<std::string>, std::string>> received;
  first.instance->set_handler([&](std::vector<std::string> args, std::string cwd) {
    received.emplace_back(std::move(args), std::move(cwd));
  });

  SingleInstance::Claim second;
  std::thread later([&] {
    // The last argument ends in 0xff, which is not valid UTF-8. It is expected to arrive as the
    // replacement character U+FFFD, bytes ef bf bd, with the other arguments unchanged.
    std::vector<std::string> args{"zarn-desktop", "--tray", "--config-dir", "/other", "bad\xff"};
    second = SingleInstance::claim(name, args, "/work/dir");
  });
  ASSERT_TRUE(pump_until([&] { return !received.empty(); }));
  // The handler can fire before the later claim has returned, so `second` may be read only after
  // the join.
  later.join();
  EXPECT_EQ(second.outcome, SingleInstance::Outcome::HandedOver);
  EXPECT_EQ(second.error, "");
  EXPECT_EQ(second.instance, nullptr);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].first,
            (std::vector<std::string>{"zarn-desktop", "--tray", "--config-dir", "/other", "bad\xef\xbf\xbd"}));
  EXPECT_EQ(received[0].second, "/work/dir");
}

TEST(SingleInstance, HandOversBeforeTheHandlerAreKeptInOrder) {
  SessionBus bus;
  auto first = SingleInstance::claim(name, std::vector<std::string>{"a"}, "/");
  ASSERT_EQ(first.outcome, SingleInstance::Outcome::Primary);
  int done = 0;
  std::thread later([&] {
    for (auto arg : {"one", "two"}) {
      std::vector<std::string> args{"zarn-desktop", arg};
      auto c = SingleInstance::claim(name, args, "/");
      EXPECT_EQ(c.outcome, SingleInstance::Outcome::HandedOver);
    }
    done = 2;
  });
  ASSERT_TRUE(pump_until([&] { return done == 2; }));
  later.join();
  std::vector<std::string> seen;
  // Both launches have finished by now and the context is not pumped again, so the kept ones must
  // be delivered inside set_handler itself, oldest first.
  first.instance->set_handler([&](std::vector<std::string> args, std::string) { seen.push_back(args.at(1)); });
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
}

TEST(SingleInstance, NameIsFreeAgainWhenThePrimaryGoes) {
  SessionBus bus;
  {
    auto first = SingleInstance::claim(name, std::vector<std::string>{"a"}, "/");
    ASSERT_EQ(first.outcome, SingleInstance::Outcome::Primary);
  }
  // The first claim, with the instance it owns, went out of scope with the block above.
  auto next = SingleInstance::claim(name, std::vector<std::string>{"b"}, "/");
  EXPECT_EQ(next.outcome, SingleInstance::Outcome::Primary) << next.error;
}

TEST(SingleInstance, WithoutABusTheProcessRunsAlone) {
  auto claim = [] {
    zarn::testing::EnvVar bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zarn-bus");
    return SingleInstance::claim(name, std::vector<std::string>{"a"}, "/");
  }();
  EXPECT_EQ(claim.outcome, SingleInstance::Outcome::NoBus);
  EXPECT_FALSE(claim.error.empty());
  EXPECT_EQ(claim.instance, nullptr);
}

}  // namespace
}  // namespace zarn::desktop
