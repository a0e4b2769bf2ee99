#pragma once

// The shell's shared state and the pieces of it that the plugin handlers and
// the command channel both use. Main thread only unless said otherwise.

#include <zarn/ipc/call.hpp>
#include <zarn/ipc/state.hpp>
#include <zarn/ipc/worker_pool.hpp>
#include <zarn/shell/isolation.hpp>
#include <zarn/shell/shell.hpp>

#include "detail/outbox.hpp"
#include "detail/unseal.hpp"

#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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

using detail::Delivery;
using detail::Outbox;

// Runs `task` on the main thread, later. Any thread.
void post_main(std::move_only_function<void()> task);

// The scheme of a URI ("zarn" of "zarn://localhost/"); empty without one.
[[nodiscard]] std::string scheme_of(const char* uri);

struct Listener {
  std::uint32_t id;
  std::uint32_t handler;
};

// Per-window state of the channel. Main thread only.
struct Page {
  // Documents committed in the view; a message counts only for the document
  // that posted it.
  std::uint64_t document = 0;
  // The committed document's bridge has not reported ready yet: only its
  // first "ready" counts, any later one is a page script's.
  bool awaiting_ready = false;
  bool ready = false;
  // Page loads whose bridge reported ready; answers of earlier ones are dropped.
  std::uint64_t generation = 0;
  // A main-frame load has started and not committed.
  bool provisional = false;
  // Events held until the page is ready, or while the page still runs
  // earlier deliveries; bounded.
  Outbox pending;
  // Delivery scripts sent to the page and not finished yet, counted for the
  // page's current `script_epoch` (a new document or an ended web process
  // starts a new one; completions of an earlier one are ignored).
  unsigned in_flight = 0;
  // What those scripts carry, against the page's delivery window.
  std::size_t in_flight_events = 0;
  std::size_t in_flight_bytes = 0;
  std::uint64_t script_epoch = 0;
  // Events were dropped while the page was not ready: it gets one
  // "resync-event" once it listens for it.
  bool resync_owed = false;
  std::map<std::string, std::vector<Listener>, std::less<>> listeners;
  std::uint32_t next_listener = 1;
  // When the page's web process ended lately, oldest first.
  std::vector<std::chrono::steady_clock::time_point> crashes;
  // The app's page of the window, loaded again after a crash or a navigation away.
  std::string start_url;
};

struct Shell::Core : std::enable_shared_from_this<Shell::Core> {
  ShellOptions options;
  WebKitWebContext* context = nullptr;
  std::vector<std::unique_ptr<Window>> windows;
  std::map<WebKitWebView*, Page> pages;
  InvokeHandler invoke_handler;
  LogSink log_sink;
  ipc::StateRegistry states;
  // Numbers the frame pages served and admits each sealed call once.
  ReplayGuard replay;

  std::mutex queue_mutex;
  Outbox queue;
  bool drain_scheduled = false;
  // The main thread found the lock taken and asks the next push to hand the
  // queue's deliveries over in `handed` (owned; taken by the main thread).
  std::atomic<bool> take_wanted = false;
  std::atomic<std::vector<Delivery>*> handed = nullptr;
  // How many deliveries the last drain took. Main thread.
  std::size_t last_drained = 0;

  // The compiled reader of a page string's length, and its script context.
  GPtr<JSCContext> length_context;
  GPtr<JSCValue> length_of;
  [[nodiscard]] std::optional<std::uint64_t> string_length(JSCValue* value);

  // Sealed arguments (base64) this long or shorter are read on the main
  // thread: some microseconds, against a hand-off to the unsealing thread
  // and back.
  static constexpr std::size_t read_here_limit = 4096;
  // Calls handed to the unsealing thread whose turn on the main thread has
  // not come yet; a call read on the main thread meanwhile would overtake
  // them. Main thread.
  std::size_t unsealing = 0;

  // Reads the arguments of larger calls off the main thread, one call after
  // the other, so that calls keep their order. Last member: joined first.
  ipc::WorkerPool unsealer{1};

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

  // A record of the shell's own for the log sink (levels as the page's).
  void log(int level, std::string_view message);
  // Hands a web address the page asked a new window for to the opener; a
  // refusal is logged. Main thread.
  void open_external(const std::string& url);

  // Any thread.
  void push(Delivery d);
  void schedule_drain();
  void drain();
  // Hands deliveries taken from the queue to the pages. Main thread.
  void deliver(std::vector<Delivery> batch);
  // Puts a delivery in the page's outbox; sends what is held when it is
  // full enough.
  void hold(WebKitWebView* view, Page& page, Delivery d);
  // Sends what the page's outbox holds, unless the page still runs earlier
  // scripts and `now` is not set, or it would pass the page's delivery window.
  void flush(WebKitWebView* view, Page& page, bool now = false);
  // A delivery script of `epoch`, carrying `events` and `bytes`, finished in
  // the page: the page has taken them.
  void delivered(WebKitWebView* view, std::uint64_t epoch, std::size_t events, std::size_t bytes);
  void serve(WebKitURISchemeRequest* request);

  // The command channel: a message of the page's `document`, then, once its
  // arguments are read, the call itself.
  void on_message(WebKitWebView* view, std::uint64_t document, JSCValue* message);
  void run_call(WebKitWebView* view, std::uint64_t document, ipc::Call call, SealedArguments sealed,
                Unsealed arguments);
  void handle_plugin(Window& window, ipc::Call& call);

  // The page's life: loads, a web process that ended, a window gone off the app.
  void on_load_changed(WebKitWebView* view, WebKitLoadEvent event);
  void recover(WebKitWebView* view, WebKitWebProcessTerminationReason reason);
  void return_to_app(WebKitWebView* view);
};

}  // namespace zarn::shell
