#pragma once

// The shell's shared state and the pieces of it that the plugin handlers and
// the command channel both use. Main thread only unless said otherwise.

#include <zarn/ipc/call.hpp>
#include <zarn/ipc/state.hpp>
#include <zarn/shell/shell.hpp>

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::shell {

template <class T>
struct GObjectDeleter {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectDeleter<T>>;

// What the main-thread FIFO carries to the pages.
struct Delivery {
  enum class Kind { Answer, Event };
  Kind kind;
  std::string window;           // Answer: the calling window
  std::uint64_t generation{};   // Answer: the page load that called
  std::uint32_t callback{};     // Answer: the page callback to run
  std::string event;            // Event: its name
  std::string json;
};

struct Listener {
  std::uint32_t id;
  std::uint32_t handler;
};

// Per-window state of the channel. Main thread only.
struct Page {
  bool ready = false;
  std::uint64_t generation = 0;
  std::vector<Delivery> pending;
  std::map<std::string, std::vector<Listener>, std::less<>> listeners;
  std::uint32_t next_listener = 1;
};

struct Shell::Core : std::enable_shared_from_this<Shell::Core> {
  ShellOptions options;
  WebKitWebContext* context = nullptr;
  std::vector<std::unique_ptr<Window>> windows;
  std::map<WebKitWebView*, Page> pages;
  InvokeHandler invoke_handler;
  LogSink log_sink;
  ipc::StateRegistry states;

  std::mutex queue_mutex;
  std::vector<Delivery> queue;
  bool drain_scheduled = false;

  ~Core();

  Window* window_of(WebKitWebView* view) {
    for (auto& w : windows)
      if (w->m_view == view) return w.get();
    return nullptr;
  }
  Window* window_by_label(std::string_view label) {
    for (auto& w : windows)
      if (w->m_label == label) return w.get();
    return nullptr;
  }

  void push(Delivery d);
  void drain();
  void flush(WebKitWebView* view, Page& page);
  void on_message(WebKitWebView* view, JSCValue* message);
  void handle_plugin(Window& window, ipc::Call& call);
  void serve(WebKitURISchemeRequest* request);
};

}  // namespace zarn::shell
