/*
 * Turns the thread's default GLib context until a condition holds or time runs out, checking the
 * condition once before the first iteration and again after each.
 */
#include <zarn/testing/main_loop.hpp>

#include <glib.h>

namespace zarn::testing {

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  GMainContext* context = g_main_context_ref_thread_default();
  // Wakes each blocking iteration, so that the deadline is looked at.
  GSource* tick = g_timeout_source_new(10);
  g_source_set_callback(
      tick, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr, nullptr);
  g_source_attach(tick, context);
  bool held = done();
  while (!held && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(context, TRUE);
    held = done();
  }
  // Unref alone would leave the source attached, as the context holds its own reference.
  g_source_destroy(tick);
  g_source_unref(tick);
  g_main_context_unref(context);
  return held;
}

}  // namespace zarn::testing
