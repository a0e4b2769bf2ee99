// The notifier's rules, without a notification service.
#include <zarn/desktop/notify.hpp>

#include <gtest/gtest.h>

#include <zarn/desktop/state.hpp>

#include <zarn/testing/cases.hpp>

#include "fake_app.hpp"

namespace zarn::desktop::notify {
namespace {

using namespace std::chrono_literals;
using domain::WorkStatus;

// Appends whole pieces, so repeating "é" 140 times gives 280 bytes of UTF-8 but 140 code points.
// The cut cases below rely on that difference. A count of zero or less gives an empty string.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct BodyCase {
  std::string name;
  std::string text;
  std::string want;
  // GoogleTest finds this by argument-dependent lookup and prints the case name on failure instead
  // of dumping the struct's bytes.
  friend void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }
};
class Body : public ::testing::TestWithParam<BodyCase> {};
TEST_P(Body, CollapsedAndCut) { EXPECT_EQ(notification_body(GetParam().text), GetParam().want); }
// The limit is 140 code points, counted after blanks are collapsed and controls dropped, and the
// "…" comes on top of it. 140 x's, two blanks and a "y" collapse to 142, so the first 140 stay and
// "…" follows. Without the "y" the trailing blank goes first, exactly 140 remain and nothing is
// added. With 139 x's and " yz" the blank is code point 140, so it stays in front of the "…".
INSTANTIATE_TEST_SUITE_P(
    Table, Body,
    ::testing::Values(BodyCase{"WhiteSpaceRuns", "  a\n\n  b\tc  ", "a b c"}, BodyCase{"Empty", "", ""},
                      BodyCase{"OnlyBlanks", " \t\n", ""},
                      BodyCase{"UnicodeBlanks", "a\u3000\u00a0b\u2028c\vd\u0085e", "a b c d e"},
                      BodyCase{"Exactly140", repeat("é", 140), repeat("é", 140)},
                      BodyCase{"CodePointsNotBytes141", repeat("é", 141), repeat("é", 140) + "…"},
                      BodyCase{"BlankAfter140", repeat("x", 140) + "  y", repeat("x", 140) + "…"},
                      BodyCase{"TrailingBlankAfter140", repeat("x", 140) + "  ", repeat("x", 140)},
                      BodyCase{"BlankCountsAs139And140", repeat("x", 139) + " yz", repeat("x", 139) + " …"},
                      BodyCase{"BadBytesReplaced", "a\xff b", "a\uFFFD b"},
                      // A NUL no longer ends the body; controls that are not white space go.
                      BodyCase{"Nul", std::string("before\0after", 12), "beforeafter"},
                      BodyCase{"C0AndDel", "a\x1b[31mb\x07" "c\x7f\x01" "d", "a[31mbcd"},
                      BodyCase{"C1", "a\u0080b\u009bc\u009fd", "abcd"},
                      BodyCase{"BidiFormatting", "a\u202Eb\u202Ac\u2066d\u2069e\u200Ff\u061Cg\u200Eh",
                               "abcdefgh"},
                      BodyCase{"ControlsDoNotCountTowards140", repeat("x\x07", 141), repeat("x", 140) + "…"}),
    zarn::testing::case_name);

TEST(EscapeMarkup, OnlyTheThreeMarkupCharacters) {
  EXPECT_EQ(escape_markup("<b>Tom & \"Jerry\"</b> 'x'"), "&lt;b&gt;Tom &amp; \"Jerry\"&lt;/b&gt; 'x'");
  // An ampersand is escaped without looking at what follows it, so text that is already escaped
  // gets escaped again. Callers must therefore apply this once.
  EXPECT_EQ(escape_markup("&amp;"), "&amp;amp;");
}

struct TaskModeCase {
  std::string name;
  const char* value;
  std::uint8_t want;
  friend void PrintTo(const TaskModeCase& c, std::ostream* os) { *os << c.name; }
};
class TaskMode : public ::testing::TestWithParam<TaskModeCase> {};
// The second argument is the word that selects mode 1. "off" selects 2, and a word that is not
// known here, such as "user", falls back to 0. Letter case and surrounding white space, vertical
// tabs included, do not matter.
TEST_P(TaskMode, FromValue) { EXPECT_EQ(mode_from_value(GetParam().value, "done"), GetParam().want); }
INSTANTIATE_TEST_SUITE_P(Table, TaskMode,
                         ::testing::Values(TaskModeCase{"Done", "\tDONE ", 1}, TaskModeCase{"Off", "off", 2},
                                           TaskModeCase{"UserIsNotATaskWord", "user", 0},
                                           TaskModeCase{"VerticalTabTrimmed", "\voff\v", 2}),
                         zarn::testing::case_name);

// Both name and handle are set, so a title test can clear one and see the other used. Being
// addressed to the user by default lets the message pass mode 1 as well.
domain::Message message(std::string chat, std::string content = "hi", bool to_user = true) {
  domain::Message m;
  m.chat_id = {std::move(chat)};
  m.sender_name = "Ann";
  m.sender_handle = "ann/dev";
  m.content = std::move(content);
  m.addressed_to_user = to_user;
  return m;
}

const domain::PeerKey peer{"work/main"};

// One message reaching the gate.
struct Arrival {
  // An offset from the case's start, not from the arrival before it, so a list can also run
  // backwards in time.
  std::chrono::milliseconds at;
  std::string chat;
  bool to_user = true;
  // Suppression needs this together with the chat being the active one; neither alone holds a
  // pop-up back.
  bool focused = false;
};

struct GateCase {
  std::string name;
  std::uint8_t mode;
  std::optional<std::string> active;
  std::vector<Arrival> arrivals;
  // One entry for each arrival, in the same order.
  std::vector<bool> shown;
  friend void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }
};
class Gate : public ::testing::TestWithParam<GateCase> {};
TEST_P(Gate, DecidesInOrder) {
  const auto& c = GetParam();
  // One notifier takes the whole list, because each decision depends on what was shown before. The
  // first argument is the mode for messages, the second the mode for tasks.
  Notifier notifier(c.mode, 0);
  notifier.set_active_chat(c.active);
  // The time is handed in, not read from a clock, so the 3 s boundary is tested to the millisecond
  // without sleeping.
  Clock::time_point t0{1000s};
  std::vector<bool> shown;
  for (const auto& a : c.arrivals)
    shown.push_back(notifier.message_notification(a.focused, t0 + a.at, peer, message(a.chat, "x", a.to_user))
                        .has_value());
  EXPECT_EQ(shown, c.shown);
}
// A chat is shown again once 3 s have passed since its last shown pop-up, and a declined one
// leaves that time alone. With arrivals at 0, 2, 3, 5 and 6 s, the one at 3 s is measured from 0
// and shown, and 5 s is just 2 s later and declined. Had the decline at 2 s counted, 3 s would be
// declined too. A time before the last shown one gives a negative gap, which is also under 3 s.
INSTANTIATE_TEST_SUITE_P(
    Table, Gate,
    ::testing::Values(
        GateCase{"OneChatOneSecondApart", 0, {}, {{0ms, "c"}, {1s, "c"}, {3500ms, "c"}}, {true, false, true}},
        GateCase{"Boundary2999And3000", 0, {}, {{0ms, "c"}, {2999ms, "c"}, {3000ms, "c"}}, {true, false, true}},
        GateCase{"DeclinedDoNotMoveTheClock", 0, {}, {{0ms, "c"}, {2s, "c"}, {3s, "c"}, {5s, "c"}, {6s, "c"}},
                 {true, false, true, false, true}},
        GateCase{"TwoChatsSameMoment", 0, {}, {{0ms, "a"}, {0ms, "b"}}, {true, true}},
        GateCase{"ClockBeforeLastShown", 0, {}, {{10s, "c"}, {0ms, "c"}}, {true, false}},
        GateCase{"ModeOff", 2, {}, {{0ms, "c"}}, {false}},
        GateCase{"ModeUserSkipsOthersWithoutTouchingTheClock", 1, {},
                 {{0ms, "c", false}, {1s, "c", true}, {2s, "c", false}}, {false, true, false}},
        GateCase{"ActiveChatWhileFocused", 0, "c", {{0ms, "c", true, true}, {0ms, "d", true, true}}, {false, true}},
        GateCase{"ActiveChatWhileNotFocused", 0, "c", {{0ms, "c", true, false}}, {true}},
        GateCase{"FocusedSuppressionKeepsNoTime", 0, "c", {{0ms, "c", true, true}, {1s, "c", true, false}},
                 {false, true}}),
    zarn::testing::case_name);

TEST(Gate, TitleFromHandleElseName) {
  Notifier notifier(0, 0);
  Clock::time_point t{1000s};
  auto m = message("c1", "  hello\n world ");
  EXPECT_EQ(notifier.message_notification(false, t, peer, m),
            (Notification{"zarn — message from ann/dev", "hello world"}));
  // Every message here arrives at the same moment, so each needs a chat of its own. In the same
  // chat the gate would decline it and there would be no value to take the title from.
  m.chat_id = {"c2"};
  m.sender_handle.clear();
  EXPECT_EQ(notifier.message_notification(false, t, peer, m)->title, "zarn — message from Ann");
  m.chat_id = {"c3"};
  m.sender_name.clear();
  EXPECT_EQ(notifier.message_notification(false, t, peer, m)->title, "zarn — message from ");
}

domain::WorkItem item(std::string id, WorkStatus status, std::string subject = {}) {
  domain::WorkItem w;
  w.id = std::move(id);
  w.status = status;
  // The default subject is built from w.id because id has already been moved from. It is also why
  // the expected bodies read "task 1".
  w.subject = subject.empty() ? "task " + w.id : std::move(subject);
  return w;
}

struct DiffCase {
  std::string name;
  std::uint8_t task_mode;
  // Each inner list is the room's full state at one moment, not a set of changes.
  std::vector<std::vector<domain::WorkItem>> lists;
  // The bodies of the last list's pop-ups.
  std::vector<std::string> want;
  friend void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }
};
class Differ : public ::testing::TestWithParam<DiffCase> {};
TEST_P(Differ, LastListAgainstThePrevious) {
  const auto& c = GetParam();
  Notifier notifier(0, c.task_mode);
  std::vector<Notification> got;
  // The result is overwritten on each round, so the pop-ups of the last list are the ones
  // compared; earlier lists just set the stage.
  for (const auto& list : c.lists) got = notifier.task_notification(false, peer, {"room"}, list);
  std::vector<std::string> bodies;
  for (const auto& n : got) {
    EXPECT_EQ(n.title, "zarn — work/main");
    bodies.push_back(n.body);
  }
  EXPECT_EQ(bodies, c.want);
}
// Listed in order of progress. A move forward can be announced, a move back is not.
const auto P = WorkStatus::Pending;
const auto R = WorkStatus::InProgress;
const auto D = WorkStatus::Completed;
// The first list of a room is a baseline and announces nothing, even when it is empty; the next
// list is then compared with it. At most two changes are named and the rest are counted in one
// line: five finished tasks give two names and "+3 more task updates", three give two names and
// "+1 more task update".
INSTANTIATE_TEST_SUITE_P(
    Table, Differ,
    ::testing::Values(
        DiffCase{"BaselineEvenWhenAllDone", 0, {{item("1", D), item("2", D)}}, {}},
        DiffCase{"Started", 0, {{item("1", P)}, {item("1", R, " fix\n the  build ")}}, {"▶ Started: fix the build"}},
        DiffCase{"DoneModeSkipsStarted", 1, {{item("1", P)}, {item("1", R)}}, {}},
        DiffCase{"DoneModeKeepsDone", 1, {{item("1", R)}, {item("1", D)}}, {"✓ Done: task 1"}},
        DiffCase{"PendingStraightToDone", 0, {{item("1", P)}, {item("1", D)}}, {"✓ Done: task 1"}},
        DiffCase{"NewItems", 0, {{}, {item("1", R), item("2", D), item("3", P)}},
                 {"▶ Started: task 1", "✓ Done: task 2"}},
        DiffCase{"NothingChanged", 0, {{item("1", R), item("2", D)}, {item("1", R), item("2", D)}}, {}},
        DiffCase{"BackwardsGivesNothing", 0, {{item("1", D), item("2", R)}, {item("1", R), item("2", P)}}, {}},
        DiffCase{"VanishedGiveNothing", 0, {{item("1", R)}, {}}, {}},
        DiffCase{"FiveDone", 0,
                 {{item("1", R), item("2", R), item("3", R), item("4", R), item("5", R)},
                  {item("1", D), item("2", D), item("3", D), item("4", D), item("5", D)}},
                 {"✓ Done: task 1", "✓ Done: task 2", "+3 more task updates"}},
        DiffCase{"ThreeDone", 0,
                 {{item("1", R), item("2", R), item("3", R)}, {item("1", D), item("2", D), item("3", D)}},
                 {"✓ Done: task 1", "✓ Done: task 2", "+1 more task update"}},
        DiffCase{"EachListAgainstTheOneBefore", 0, {{item("1", P)}, {item("1", R)}, {item("1", R)}}, {}}),
    zarn::testing::case_name);

TEST(Differ, PeersAndRoomsAreKeptApart) {
  Notifier notifier(0, 0);
  EXPECT_TRUE(notifier.task_notification(false, peer, {"a"}, {item("1", P)}).empty());
  // A new room and a new peer each start with a baseline.
  EXPECT_TRUE(notifier.task_notification(false, peer, {"b"}, {item("1", R)}).empty());
  EXPECT_TRUE(notifier.task_notification(false, {"other/x"}, {"a"}, {item("1", R)}).empty());
  // Room "a" of this peer still holds task 1 as pending, since the lists for room "b" and for the
  // other peer were stored elsewhere. The start is therefore news here.
  EXPECT_EQ(notifier.task_notification(false, peer, {"a"}, {item("1", R)}).size(), 1u);
}

TEST(Differ, FocusedRoomStoresTheListButShowsNothing) {
  Notifier notifier(0, 0);
  notifier.set_active_chat("room");
  (void)notifier.task_notification(true, peer, {"room"}, {item("1", P)});
  EXPECT_TRUE(notifier.task_notification(true, peer, {"room"}, {item("1", R)}).empty());
  // The stored list moved on, so the same change is not announced later.
  EXPECT_TRUE(notifier.task_notification(false, peer, {"room"}, {item("1", R)}).empty());
  // A later change is announced as usual once the window has lost focus, even though the room is
  // still the active chat.
  EXPECT_EQ(notifier.task_notification(false, peer, {"room"}, {item("1", D)}).size(), 1u);
}

// Whatever the daemon's strings hold, a pop-up carries text only: the
// sender, the peer key and the bodies of every kind.
TEST(NotificationText, NoControlCharactersInAnyPopUp) {
  using namespace std::string_literals;
  testing::FakeApp app;
  // The entry points look up the managed AppState, so this has to come before the first of them.
  app.state().manage(std::make_shared<state::AppState>(nullptr));
  // The s suffix keeps the NUL and everything after it; built from a plain literal, the string
  // would end at "hi".
  auto m = message("c1", "hi\0\x1b]0;title\x07 \u202Egnp.exe"s);
  // CR and LF count as white space and become two blanks. A title is not collapsed or trimmed as a
  // body is, so both are still there at its end.
  m.sender_handle = "ann\u202E\0/dev\r\n"s;
  notify_inbound(app, {"work/main"}, m);
  // This first list is the baseline and gives no pop-up. The next call has to pass the same raw
  // peer key to be compared with it.
  notify_tasks(app, {"work\u2066/\x1b" "main"}, {"room"}, {item("1", P)});
  notify_tasks(app, {"work\u2066/\x1b" "main"}, {"room"}, {item("1", R, "a\u009b31mb")});
  show_notification(app, "t\x7f", "b\0\u0085c"s);
  EXPECT_EQ(app.notifications(), (std::vector<std::pair<std::string, std::string>>{
                                     {"zarn — message from ann/dev  ", "hi]0;title gnp.exe"},
                                     {"zarn — work/main", "▶ Started: a31mb"},
                                     {"t", "b c"}}));
}

// The gate remembers a bounded number of chats: room is made from chats past
// their 3 s, and a flood of new chats within 3 s gets no more pop-ups.
TEST(Gate, RemembersABoundedNumberOfChats) {
  Notifier notifier(0, 0);
  Clock::time_point t{1000s};
  for (std::size_t i = 0; i < max_gated_chats; ++i)
    ASSERT_TRUE(notifier.message_notification(false, t, peer, message("c" + std::to_string(i))));
  // At 2 s no remembered chat has reached its 3 s, so there is no room and a chat never shown
  // before is declined.
  EXPECT_FALSE(notifier.message_notification(false, t + 2s, peer, message("new")));
  EXPECT_EQ(notifier.gated_chats(), max_gated_chats);
  // One chat again at 2 s keeps its place; the rest are forgotten at 3 s.
  EXPECT_FALSE(notifier.message_notification(false, t + 2s, peer, message("c0")));
  EXPECT_TRUE(notifier.message_notification(false, t + 3s, peer, message("new")));
  // A count of 1 means "c0" is gone as well: its declined arrival at 2 s did not restart its 3 s.
  EXPECT_EQ(notifier.gated_chats(), 1u);
  EXPECT_FALSE(notifier.message_notification(false, t + 4s, peer, message("new")));
}

TEST(HealthNotices, EachShownOnce) {
  Notifier notifier(0, 0);
  EXPECT_TRUE(notifier.health_notice_is_new(HealthNotice::stop_blocked()));
  EXPECT_FALSE(notifier.health_notice_is_new(HealthNotice::stop_blocked()));
  EXPECT_TRUE(notifier.health_notice_is_new(HealthNotice::foreign_daemon("0.3.9")));
  EXPECT_TRUE(notifier.health_notice_is_new(HealthNotice::foreign_daemon("0.3.10")));
  // Every notice shown is remembered, not just the latest, and the version is part of what makes
  // one new. Going back to 0.3.9 after 0.3.10 is therefore no news.
  EXPECT_FALSE(notifier.health_notice_is_new(HealthNotice::foreign_daemon("0.3.9")));
  EXPECT_EQ(health_notification(HealthNotice::foreign_daemon("0.3.9")),
            (Notification{"zarn — daemon",
                          "A different zarn (v0.3.9) is running, managed by the zarn CLI background service. Run `zarn "
                          "daemon uninstall` and relaunch zarn."}));
  EXPECT_EQ(health_notification(HealthNotice::stop_blocked()).body,
            "Couldn't stop zarn — a background service keeps it alive. Run `zarn daemon uninstall` to remove it.");
}

TEST(NotifyEntryPoints, WithoutAppStateTheProcessEnds) {
  testing::FakeApp app;
  // The statement runs in a child process, so its exit does not end the test program. The last
  // argument is matched against what the child writes to stderr.
  EXPECT_EXIT(notify_inbound(app, peer, message("c")), ::testing::ExitedWithCode(101), "AppState is not managed");
}

}  // namespace
}  // namespace zarn::desktop::notify
