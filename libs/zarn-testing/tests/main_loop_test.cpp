/*
 * Drives pump_until with GLib idle sources that set the flag its condition reads, first on the
 * default context and then on one pushed as the thread default. The last case holds the condition
 * false, so only the 50 ms limit ends the wait.
 */
#include <zarn/testing/main_loop.hpp>

#include <gtest/gtest.h>

#include <glib.h>

namespace zarn::testing {
namespace {

using namespace std::chrono_literals;

TEST(PumpUntil, DispatchesTheLoopUntilTheConditionHolds) {
  bool ran = false;
  g_idle_add(
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return gboolean(G_SOURCE_REMOVE);
      },
      &ran);
  EXPECT_TRUE(pump_until([&] { return ran; }));
}

TEST(PumpUntil, RunsTheContextTheTestPushed) {
  GMainContext* own = g_main_context_new();
  g_main_context_push_thread_default(own);
  bool ran = false;
  GSource* idle = g_idle_source_new();
  g_source_set_callback(
      idle,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return gboolean(G_SOURCE_REMOVE);
      },
      &ran, nullptr);
  g_source_attach(idle, own);
  // The attached source is now held by the context, so the test's own reference can go.
  g_source_unref(idle);
  EXPECT_TRUE(pump_until([&] { return ran; }));
  g_main_context_pop_thread_default(own);
  g_main_context_unref(own);
}

TEST(PumpUntil, GivesUpAtTheLimit) {
  EXPECT_FALSE(pump_until([] { return false; }, 50ms));
}

}  // namespace
}  // namespace zarn::testing
