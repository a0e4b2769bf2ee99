// Starts the shell on the test page with a given data directory, writes or
// reads one local-storage value, prints it and exits: one run of the program.
//
//   zarn-shell-storage-probe DATA_DIR write VALUE
//   zarn-shell-storage-probe DATA_DIR read

#include "page.hpp"

#include <zarn/shell/shell.hpp>
#include <zarn/testing/main_loop.hpp>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace {

using zarn::testing::pump_until;

struct Eval {
  bool done = false;
  std::string value;
};

std::string run_js(WebKitWebView* view, const std::string& body) {
  Eval eval;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* e = static_cast<Eval*>(data);
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (v) {
          g_autofree char* s = jsc_value_to_string(v);
          e->value = s ? s : "";
          g_object_unref(v);
        } else {
          e->value = std::string("error: ") + error->message;
          g_error_free(error);
        }
        e->done = true;
      },
      &eval);
  if (!pump_until([&] { return eval.done; })) return "error: timeout";
  return eval.value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string mode = argv[2];
  auto shell = zarn::shell::Shell::create(zarn::shell::testing::test_options(argv[1]));
  if (!shell) {
    std::fprintf(stderr, "%s\n", shell.error().c_str());
    return 1;
  }
  WebKitWebView* view = (*shell)->window("main")->native_web_view();
  // Scripts run in whatever document is current: wait for the real page, not
  // the blank one the web view starts with.
  if (!pump_until([&] {
        const char* uri = webkit_web_view_get_uri(view);
        return uri && std::string_view(uri).starts_with("zarn:") && !webkit_web_view_is_loading(view);
      })) {
    std::fprintf(stderr, "page did not load\n");
    return 1;
  }
  std::string ready = run_js(view, "while (!window.moduleRan) await new Promise(r => setTimeout(r, 10)); return 'ok';");
  if (ready != "ok") {
    std::fprintf(stderr, "page not ready: %s\n", ready.c_str());
    return 1;
  }
  std::string out;
  if (mode == "write" && argc > 3) {
    out = run_js(view, "localStorage.setItem('zarn-probe', " + zarn::ipc::json_string(argv[3]) +
                           "); return localStorage.getItem('zarn-probe');");
  } else {
    out = run_js(view, "return String(localStorage.getItem('zarn-probe'));");
  }
  std::printf("%s\n", out.c_str());
  std::fflush(stdout);
  shell->reset();
  return 0;
}
