#include "detail/outbox.hpp"

#include <zarn/ipc/events.hpp>

#include <gtest/gtest.h>

namespace zarn::shell::detail {
namespace {

Delivery event(std::string name, std::string json = "1") {
  return {Delivery::Kind::Event, {}, 0, 0, std::move(name), std::move(json)};
}

Delivery answer(std::uint32_t callback) { return {Delivery::Kind::Answer, "main", 1, callback, {}, "null"}; }

// "e:NAME" for an event, "a:CALLBACK" for an answer.
std::vector<std::string> names(std::vector<Delivery> items) {
  std::vector<std::string> out;
  for (const auto& d : items)
    out.push_back(d.kind == Delivery::Kind::Event ? "e:" + d.event : "a:" + std::to_string(d.callback));
  return out;
}

static_assert(resync_event == ipc::events::ResyncEvent::name);

TEST(Outbox, KeepsOrderWithinItsLimits) {
  Outbox box({3, 1000});
  box.push(event("x"));
  box.push(answer(7));
  box.push(event("y"));
  box.push(event("z"));
  EXPECT_EQ(box.events(), 3u);
  EXPECT_FALSE(box.holds_resync());
  EXPECT_EQ(names(box.take()), (std::vector<std::string>{"e:x", "a:7", "e:y", "e:z"}));
  EXPECT_TRUE(box.empty());
  EXPECT_EQ(box.bytes(), 0u);
}

TEST(Outbox, EventsPastTheCountBecomeOneResync) {
  Outbox box({3, 1u << 20});
  for (int i = 0; i < 1000; ++i) box.push(event("e" + std::to_string(i % 10)));
  EXPECT_LE(box.events(), 3u);
  auto held = names(box.take());
  ASSERT_FALSE(held.empty());
  EXPECT_EQ(std::count(held.begin(), held.end(), "e:resync-event"), 1) << ::testing::PrintToString(held);
  // What came after the last gap is kept, in order.
  EXPECT_EQ(held.back(), "e:e9");
}

TEST(Outbox, AnswersSurviveAnOverflow) {
  Outbox box({2, 1u << 20});
  box.push(event("a"));
  box.push(answer(1));
  box.push(event("b"));
  box.push(event("c"));
  box.push(answer(2));
  EXPECT_EQ(names(box.take()), (std::vector<std::string>{"a:1", "e:resync-event", "e:c", "a:2"}));
}

// The page shows the connection and the sign-in step and reads neither back
// on a resync: the latest of each stays, in its place, with the answers.
TEST(Outbox, TheLatestStateEventsSurviveAnOverflow) {
  Outbox box({5, 1u << 20});
  box.push(event("conn-event", "1"));
  box.push(event("x"));
  box.push(event("sign-in-event", "1"));
  box.push(answer(1));
  box.push(event("x"));
  box.push(event("x"));
  box.push(event("x"));  // over: conn 1 and sign-in 1 stay
  box.push(event("conn-event", "2"));
  box.push(event("x"));  // over again: sign-in 1 and conn 2 stay
  EXPECT_LE(box.events(), 5u);
  auto held = box.take();
  EXPECT_EQ(names(held), (std::vector<std::string>{"e:sign-in-event", "a:1", "e:conn-event", "e:resync-event", "e:x"}));
  EXPECT_EQ(held[2].json, "2");
}

static_assert(kept_events[0] == ipc::events::ConnEvent::name);
static_assert(kept_events[1] == ipc::events::SignInEvent::name);

TEST(Outbox, BytesAreBoundedToo) {
  Outbox box({100000, 1000});
  for (int i = 0; i < 100; ++i) box.push(event("big", std::string(300, 'x')));
  EXPECT_LE(box.bytes(), 1000u);
  EXPECT_TRUE(box.holds_resync());
}

// An event written for the page's script counts with its payload's own size.
TEST(Outbox, WrittenPayloadsCountTheirOwnSize) {
  Outbox box({100000, 1000});
  Delivery written = event("big", std::string(600, '"'));
  written.literal = true;
  written.size = 300;
  box.push(written);
  box.push(written);
  // Counted by the written form, the second would not have fitted.
  EXPECT_EQ(box.bytes(), 606u);
  EXPECT_FALSE(box.holds_resync());
  box.push(written);
  box.push(written);
  EXPECT_TRUE(box.holds_resync());
}

TEST(Outbox, TakingIntoRoomKeepsOrderAndTheRoom) {
  Outbox box({3, 1000});
  box.push(event("x"));
  box.push(answer(7));
  std::vector<Delivery> room;
  room.reserve(64);
  room.push_back(event("stale"));
  EXPECT_EQ(names(box.take(std::move(room))), (std::vector<std::string>{"e:x", "a:7"}));
  EXPECT_TRUE(box.empty());
  EXPECT_EQ(box.bytes(), 0u);
  box.push(event("y"));
  auto next = box.take();
  EXPECT_EQ(names(next), (std::vector<std::string>{"e:y"}));
  // The room went on as the outbox's storage.
  EXPECT_GE(next.capacity(), 64u);
}

TEST(Outbox, AResyncIsNeverDoubled) {
  Outbox box({2, 1u << 20});
  box.push(resync_delivery());
  box.push(resync_delivery());
  for (int i = 0; i < 10; ++i) box.push(event("x"));
  auto held = names(box.take());
  EXPECT_EQ(std::count(held.begin(), held.end(), "e:resync-event"), 1) << ::testing::PrintToString(held);
}

}  // namespace
}  // namespace zarn::shell::detail
