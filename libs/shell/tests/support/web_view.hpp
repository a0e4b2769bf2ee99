#pragma once

// Driving a web view from a test on the main thread: pumping the main loop
// until a condition holds, and running a script in the page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>

namespace zarn::shell::testing {

// Runs the real main loop until `done` holds or the deadline passes.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
  auto end = std::chrono::steady_clock::now() + deadline;
  // A tick wakes the blocking iteration so that the deadline is noticed.
  guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      ok = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return ok;
}

// Runs `body` as an async function in the page and returns JSON.stringify
// of its result, or "error: ..." when it throws.
inline std::string run_js(WebKitWebView* view, const std::string& body) {
  struct State {
    bool done = false;
    std::string value;
  } state;
  std::string wrapped = "try { const r = await (async () => {" + body +
                        "})(); return JSON.stringify(r === undefined ? null : r); } "
                        "catch (e) { return 'error: ' + (typeof e === 'string' ? e : String(e)); }";
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<State*>(data);
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (v) {
          g_autofree char* text = jsc_value_to_string(v);
          s->value = text ? text : "";
          g_object_unref(v);
        } else {
          s->value = std::string("error: ") + error->message;
          g_error_free(error);
        }
        s->done = true;
      },
      &state);
  if (!pump_until([&] { return state.done; })) return "error: timeout";
  return state.value;
}

}  // namespace zarn::shell::testing
