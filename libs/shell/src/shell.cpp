#include <zarn/shell/shell.hpp>

#include <zarn/ipc/call.hpp>
#include <zarn/json/writer.hpp>
#include <zarn/shell/access.hpp>
#include <zarn/shell/csp.hpp>
#include <zarn/shell/text.hpp>

#include "detail/bridge.hpp"
#include "detail/core.hpp"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace zarn::shell {

namespace {

// GLib's main-loop locking is invisible to ThreadSanitizer (GLib is not built
// with it): what another thread hands to the main loop is marked as released
// there and acquired where the main loop takes it up.
#if defined(__SANITIZE_THREAD__)
void handed_over(void* p) { __tsan_release(p); }
void taken_over(void* p) { __tsan_acquire(p); }
#else
void handed_over(void*) {}
void taken_over(void*) {}
#endif

gboolean drain_cb(gpointer data) {
  taken_over(data);
  if (auto core = static_cast<std::weak_ptr<Shell::Core>*>(data)->lock()) core->drain();
  return G_SOURCE_REMOVE;
}

void delete_weak(gpointer data) { delete static_cast<std::weak_ptr<Shell::Core>*>(data); }

using Task = std::move_only_function<void()>;

gboolean run_task(gpointer data) {
  taken_over(data);
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<Task*>(data); }

// The path of SCHEME://HOST/PATH?QUERY#FRAGMENT, still percent-encoded.
std::string_view url_path(std::string_view uri) {
  auto scheme_end = uri.find("://");
  if (scheme_end != std::string_view::npos) {
    uri.remove_prefix(scheme_end + 3);
    auto slash = uri.find('/');
    uri = slash == std::string_view::npos ? std::string_view() : uri.substr(slash);
  }
  auto end = uri.find_first_of("?#");
  return end == std::string_view::npos ? uri : uri.substr(0, end);
}

// `template` with each marker replaced by its value written as a JSON string.
std::string fill_markers(std::string_view text, std::initializer_list<std::pair<std::string_view, std::string_view>> markers) {
  std::string out(text);
  for (auto [marker, value] : markers)
    for (auto pos = out.find(marker); pos != std::string::npos; pos = out.find(marker, pos)) {
      std::string literal = ipc::json_string(value);
      out.replace(pos, marker.size(), literal);
      pos += literal.size();
    }
  return out;
}

void finish_error(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve_cb(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<Shell::Core*>(data)->serve(request);
}

}  // namespace

void post_main(std::move_only_function<void()> task) {
  auto* handed = new Task(std::move(task));
  handed_over(handed);
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, handed, delete_task);
}

std::string scheme_of(const char* uri) {
  if (!uri) return {};
  std::string_view s(uri);
  auto colon = s.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(s.substr(0, colon));
}

Shell::Core::~Core() {
  for (auto& w : windows)
    if (w->m_window) gtk_widget_destroy(GTK_WIDGET(w->m_window));
  windows.clear();
  if (context) g_object_unref(context);
  delete handed.load();
}

namespace {

void respond(WebKitURISchemeRequest* request, int status, const std::string& mime, std::string body,
             const std::vector<std::pair<const char*, std::string>>& headers) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  gsize size = g_bytes_get_size(bytes);
  g_bytes_unref(bytes);
  GPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  if (!headers.empty()) {
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) soup_message_headers_append(h, name, value.c_str());
    // The response takes over the headers.
    webkit_uri_scheme_response_set_http_headers(response.get(), h);
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void Shell::Core::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string_view path = url_path(uri ? uri : "");
  const IsolationPattern& isolation = *options.isolation;
  if (scheme_of(uri) == isolation.scheme()) {
    // The frame belongs inside the app's page: a window's own load of it (a
    // main-frame load under way) is refused, and the window keeps its page.
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (auto it = pages.find(view); it != pages.end() && it->second.provisional)
      return finish_error(request, "the isolation frame is shown only inside the app's page");
    FrameResponse frame = isolation.serve(path, options.scheme + "://localhost", replay.next_frame());
    std::vector<std::pair<const char*, std::string>> headers;
    // The page carries this run's key: never keep it in a cache.
    headers.emplace_back("Cache-Control", "no-store");
    if (!frame.policy.empty()) headers.emplace_back("Content-Security-Policy", std::move(frame.policy));
    return respond(request, frame.status, frame.mime, std::move(frame.body), headers);
  }
  auto served = serve_asset(*options.assets, options.config.csp, path, isolation.policy_source());
  if (!served) return finish_error(request, served.error());
  std::vector<std::pair<const char*, std::string>> headers;
  if (!served->policy.empty()) headers.emplace_back("Content-Security-Policy", std::move(served->policy));
  respond(request, 200, served->mime, std::move(served->body), headers);
}

void Shell::Core::push(Delivery d) {
  bool schedule = false;
  {
    std::lock_guard lock(queue_mutex);
    queue.push(std::move(d));
    if (!drain_scheduled) schedule = drain_scheduled = true;
    // The main thread found the lock taken: what is held goes to it now,
    // before it fills up to the cap behind an emitter that keeps the lock busy.
    if (take_wanted.exchange(false)) {
      std::unique_ptr<std::vector<Delivery>> batch(handed.exchange(nullptr));
      if (!batch)
        batch = std::make_unique<std::vector<Delivery>>(queue.take());
      else
        for (auto& held : queue.take()) batch->push_back(std::move(held));
      handed.store(batch.release());
    }
  }
  if (schedule) schedule_drain();
}

void Shell::Core::schedule_drain() {
  auto* handed = new std::weak_ptr<Core>(weak_from_this());
  handed_over(handed);
  g_idle_add_full(G_PRIORITY_DEFAULT, drain_cb, handed, delete_weak);
}

void Shell::Core::drain() {
  // Room for as many as came last time, made here rather than by an emitter
  // growing the queue under the lock.
  std::vector<Delivery> room;
  room.reserve(std::clamp<std::size_t>(2 * last_drained, 16, detail::OutboxLimits{}.events));
  // The main thread never waits for the lock: a thread put to sleep on it
  // behind an emitter that pushes without pause gets it back only after
  // milliseconds, or after the emitter's thread was preempted holding it.
  std::unique_lock lock(queue_mutex, std::try_to_lock);
  for (int tries = 0; !lock.owns_lock() && tries < 64; ++tries) (void)lock.try_lock();
  // What an emitter handed over is older than anything still in the queue.
  std::unique_ptr<std::vector<Delivery>> earlier(handed.exchange(nullptr));
  std::vector<Delivery> batch;
  if (lock.owns_lock()) {
    take_wanted = false;
    batch = queue.take(std::move(room));
    drain_scheduled = false;
    lock.unlock();
  } else {
    // The next push hands the queue over; this source looks again meanwhile.
    take_wanted = true;
    schedule_drain();
  }
  last_drained = batch.size();
  // One batch after the other: each stays within the page's own bound.
  if (earlier) deliver(std::move(*earlier));
  deliver(std::move(batch));
}

void Shell::Core::deliver(std::vector<Delivery> batch) {
  for (auto& d : batch) {
    if (d.kind == Delivery::Kind::Answer) {
      Window* w = window_by_label(d.window);
      if (!w || !w->m_view) continue;
      Page& page = pages[w->m_view];
      // An answer for an earlier load of the page has nobody left to hear it.
      if (!page.ready || d.generation != page.generation) continue;
      hold(w->m_view, page, std::move(d));
    } else {
      // Each page gets a copy; the last one takes the delivery itself.
      std::size_t left = pages.size();
      for (auto& [view, page] : pages) hold(view, page, --left ? d : std::move(d));
    }
  }
  for (auto& [view, page] : pages)
    if (page.ready && !page.pending.empty()) flush(view, page);
}

namespace {

// Delivery scripts a page may have in hand at once. Each script has a fixed
// cost in the page (a message from this process, compiling, running); a page
// that is still busy gets what came meanwhile in one script rather than one
// script per drain. Two keep the page busy while the next one is on its way.
// A batch this large goes at once all the same (see hold), within the page's
// delivery window: held deliveries count against the pending outbox's bound,
// which a page that keeps up must not reach.
constexpr unsigned scripts_in_flight = 2;
constexpr std::size_t full_batch_events = 1024;
constexpr std::size_t full_batch_bytes = 1u << 20;

struct Flight {
  std::weak_ptr<Shell::Core> core;
  std::uint64_t epoch;
  std::size_t events;
  std::size_t bytes;
};

void on_delivered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Flight> flight(static_cast<Flight*>(data));
  auto* view = WEBKIT_WEB_VIEW(source);
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result, &error)) g_object_unref(value);
  g_clear_error(&error);
  if (auto core = flight->core.lock(); core && core->window_of(view))
    core->delivered(view, flight->epoch, flight->events, flight->bytes);
}

}  // namespace

void Shell::Core::delivered(WebKitWebView* view, std::uint64_t epoch, std::size_t events, std::size_t bytes) {
  auto it = pages.find(view);
  if (it == pages.end()) return;
  Page& page = it->second;
  if (epoch != page.script_epoch || page.in_flight == 0) return;
  --page.in_flight;
  page.in_flight_events -= std::min(events, page.in_flight_events);
  page.in_flight_bytes -= std::min(bytes, page.in_flight_bytes);
  if (page.ready && !page.pending.empty()) flush(view, page);
}

void Shell::Core::hold(WebKitWebView* view, Page& page, Delivery d) {
  // What a ready page's outbox holds goes out before this one could make it
  // drop events, and once it makes a full batch.
  const detail::OutboxLimits limits;
  if (page.ready && !page.pending.empty() &&
      (page.pending.events() + 1 > limits.events ||
       page.pending.bytes() + d.payload_size() + d.event.size() > limits.bytes))
    flush(view, page, true);
  page.pending.push(std::move(d));
  if (page.ready && (page.pending.events() >= full_batch_events || page.pending.bytes() >= full_batch_bytes))
    flush(view, page, true);
}

void Shell::Core::flush(WebKitWebView* view, Page& page, bool now) {
  // Held until the page has run what it has; the pending outbox bounds them.
  if (page.in_flight > 0) {
    if (!now && page.in_flight >= scripts_in_flight) return;
    // A page that has not taken what it was sent gets no more than its
    // window; its outbox drops events meanwhile, for a resync.
    const detail::DeliveryWindow window;
    if (page.in_flight_events + page.pending.events() > window.events ||
        page.in_flight_bytes + page.pending.bytes() > window.bytes)
      return;
  }
  const std::size_t events = page.pending.events();
  const std::size_t bytes = page.pending.bytes();
  std::vector<Delivery> items = page.pending.take();
  std::size_t size = 64;
  for (const auto& d : items) size += d.json.size() + d.event.size() + 32;
  std::string script;
  script.reserve(size);
  script += "window.__ZARN_IPC__.deliver([";
  bool any = false;
  auto number = [&](std::uint32_t n) {
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    script.append(digits, end);
  };
  auto item = [&](std::uint32_t id, const Delivery& d) {
    if (any) script += ',';
    any = true;
    script += '[';
    number(id);
    script += ',';
    if (d.literal)
      script += d.json;
    else
      json::write_escaped(script, d.json);
  };
  for (const auto& d : items) {
    if (d.kind == Delivery::Kind::Answer) {
      if (d.generation != page.generation) continue;
      item(d.callback, d);
      script += ']';
      continue;
    }
    auto it = page.listeners.find(d.event);
    if (it == page.listeners.end()) continue;
    for (const Listener& l : it->second) {
      item(l.handler, d);
      script += ',';
      json::write_escaped(script, d.event);
      script += ',';
      number(l.id);
      script += ']';
    }
  }
  if (!any) return;
  script += "]);";
  ++page.in_flight;
  page.in_flight_events += events;
  page.in_flight_bytes += bytes;
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, on_delivered,
                                      new Flight{weak_from_this(), page.script_epoch, events, bytes});
}

void Shell::Core::log(int level, std::string_view message) {
  if (log_sink) log_sink(level, message);
}

void Shell::Core::open_external(const std::string& url) {
  auto opened = admit_open_url(*options.access, url);
  if (opened) opened = options.open_url ? options.open_url(url) : open_with_default_handler(url);
  if (!opened) log(4, "a new window for " + escape_controls(url) + " was not opened: " + opened.error());
}

void Shell::Core::on_load_changed(WebKitWebView* view, WebKitLoadEvent event) {
  Page& page = pages[view];
  if (event == WEBKIT_LOAD_STARTED) {
    page.provisional = true;
    return;
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  page.provisional = false;
  // The document that made the earlier calls is gone; events wait for the
  // next one until its bridge reports ready.
  ++page.document;
  page.ready = false;
  page.awaiting_ready = true;
  ++page.script_epoch;
  page.in_flight = 0;
  page.in_flight_events = 0;
  page.in_flight_bytes = 0;
  if (scheme_of(webkit_web_view_get_uri(view)) != options.scheme)
    post_main([weak = weak_from_this(), view] {
      if (auto core = weak.lock(); core && core->window_of(view)) core->return_to_app(view);
    });
}

void Shell::Core::return_to_app(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (scheme_of(uri) == options.scheme) return;
  // The bridge and the commands live only in the app's pages: a window that
  // was taken elsewhere (about:blank, the frame's own page) gets its page back.
  log(4, "the window left the app's pages for " + escape_controls(uri ? uri : "") + "; loading the app again");
  webkit_web_view_load_uri(view, pages[view].start_url.c_str());
}

void Shell::Core::recover(WebKitWebView* view, WebKitWebProcessTerminationReason reason) {
  constexpr std::size_t reloads = 3;
  constexpr auto period = std::chrono::seconds(60);
  Page& page = pages[view];
  page.ready = false;
  page.awaiting_ready = false;
  page.provisional = false;
  page.pending.clear();
  ++page.script_epoch;
  page.in_flight = 0;
  page.in_flight_events = 0;
  page.in_flight_bytes = 0;
  std::string why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit"
                                                                         : "the program ended it";
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    log(4, "the page's web process ended (" + why + ")");
    return;
  }
  // A page that brings its process down at once would otherwise reload for ever.
  auto now = std::chrono::steady_clock::now();
  std::erase_if(page.crashes, [&](auto at) { return now - at > period; });
  if (page.crashes.size() >= reloads) {
    log(5, "the page's web process ended (" + why + ") for the " + std::to_string(reloads + 1) +
               "th time within a minute; not reloading the page");
    return;
  }
  page.crashes.push_back(now);
  log(4, "the page's web process ended (" + why + "); reloading the page");
  webkit_web_view_load_uri(view, page.start_url.c_str());
}

namespace {

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  auto* core = static_cast<Shell::Core*>(g_object_get_data(G_OBJECT(view), "zarn-core"));
  if (!core || !core->window_of(view)) return;
  // Read here, without a turn of the main loop in between: reading a message
  // runs no handler. A call's handler runs later, on a turn of its own, after
  // its arguments were read (those of a large call on the unsealing thread).
  core->on_message(view, core->pages[view].document, webkit_javascript_result_get_js_value(result));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  static_cast<Shell::Core*>(data)->on_load_changed(view, event);
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, char* failing_uri, GError*, gpointer data) {
  auto* core = static_cast<Shell::Core*>(data);
  core->pages[view].provisional = false;
  // A refused load off the app's pages leaves the page as it was, not an error page.
  return scheme_of(failing_uri) != core->options.scheme ? TRUE : FALSE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* core = static_cast<Shell::Core*>(data);
  post_main([weak = core->weak_from_this(), view, reason] {
    if (auto c = weak.lock(); c && c->window_of(view)) c->recover(view, reason);
  });
}

// The app has one window. A page's window.open of a web address goes to the
// system's default handler through the opener, as a "_blank" link does;
// anything else is refused, and no window is made. Deferred: no handler runs
// inside a WebKit signal.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* core = static_cast<Shell::Core*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string scheme = scheme_of(uri);
  if ((scheme == "http" || scheme == "https") && uri)
    post_main([weak = core->weak_from_this(), url = std::string(uri)] {
      if (auto c = weak.lock()) c->open_external(url);
    });
  return nullptr;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* core = static_cast<Shell::Core*>(data);
  // A link's new window: the page-side link handling has handed the links
  // that go out to the opener already (a left click without Meta or Alt);
  // the others open nothing.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string scheme = scheme_of(uri);
  // The bridge gives a page the commands; no other origin may be shown. A
  // subframe may hold about: and the isolation frame; the window's own
  // document stays on the app's scheme (see serve and on_load_changed).
  if (scheme != core->options.scheme && scheme != "about" && scheme != core->options.isolation->scheme()) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// The page's alert, confirm and prompt as a dialog of the app's own, modal to
// its window and titled with the app's name (WebKit's own is titled
// "JavaScript - " and the page's address). Answered asynchronously: the
// dialog is shown on a later turn of the main loop, and the page waits.
struct ScriptDialog {
  WebKitScriptDialog* request;
  std::weak_ptr<Shell::Core> core;
  WebKitWebView* view;
  GtkWidget* entry = nullptr;
  bool answered = false;

  ~ScriptDialog() {
    // A window destroyed with the dialog still open: the page gets the
    // dialog's default answer.
    if (!answered) webkit_script_dialog_close(request);
    webkit_script_dialog_unref(request);
  }
};

void answer_script_dialog(GtkDialog* dialog, int response, gpointer data) {
  auto* pending = static_cast<ScriptDialog*>(data);
  bool accepted = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(pending->request)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(pending->request, accepted);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      if (accepted && pending->entry)
        webkit_script_dialog_prompt_set_text(pending->request, gtk_entry_get_text(GTK_ENTRY(pending->entry)));
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT: break;
  }
  pending->answered = true;
  webkit_script_dialog_close(pending->request);
  // The page gets the keyboard and the pointer back at once, not at the
  // first click on its window.
  if (auto core = pending->core.lock())
    if (Window* w = core->window_of(pending->view)) w->present_and_focus();
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_script_dialog(Shell::Core& core, WebKitWebView* view, WebKitScriptDialog* request) {
  Window* w = core.window_of(view);
  if (!w || !w->native_window()) {
    webkit_script_dialog_close(request);
    return;
  }
  auto type = webkit_script_dialog_get_dialog_type(request);
  const char* message = webkit_script_dialog_get_message(request);
  bool question = type != WEBKIT_SCRIPT_DIALOG_ALERT;
  GtkWidget* dialog = gtk_message_dialog_new(w->native_window(), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE,
                                             "%s", message ? message : "");
  gtk_window_set_title(GTK_WINDOW(dialog), core.options.config.product_name.c_str());
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Stay", GTK_RESPONSE_CANCEL, "_Leave", GTK_RESPONSE_OK, nullptr);
  else if (question)
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
  else
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // The dialog holds the request until it is answered or goes.
  auto* pending = new ScriptDialog{webkit_script_dialog_ref(request), core.weak_from_this(), view};
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    pending->entry = gtk_entry_new();
    const char* initial = webkit_script_dialog_prompt_get_default_text(request);
    gtk_entry_set_text(GTK_ENTRY(pending->entry), initial ? initial : "");
    gtk_entry_set_activates_default(GTK_ENTRY(pending->entry), TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), pending->entry);
    gtk_widget_show(pending->entry);
  }
  g_signal_connect_data(dialog, "response", G_CALLBACK(answer_script_dialog), pending,
                        [](gpointer data, GClosure*) { delete static_cast<ScriptDialog*>(data); }, GConnectFlags{});
  gtk_widget_show(dialog);
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* request, gpointer data) {
  auto* core = static_cast<Shell::Core*>(data);
  webkit_script_dialog_ref(request);
  post_main([weak = core->weak_from_this(), view, request] {
    auto c = weak.lock();
    if (c && c->window_of(view)) show_script_dialog(*c, view, request);
    else webkit_script_dialog_close(request);
    webkit_script_dialog_unref(request);
  });
  return TRUE;
}

// The PNG files as images; one that cannot be read is left out.
GList* icon_list(const std::vector<std::string>& pngs) {
  GList* list = nullptr;
  for (const auto& png : pngs) {
    GPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) continue;
    bool read = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    read = gdk_pixbuf_loader_close(loader.get(), nullptr) && read;
    GdkPixbuf* image = read ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (image) list = g_list_append(list, g_object_ref(image));
  }
  return list;
}

}  // namespace

std::expected<std::unique_ptr<Shell>, std::string> Shell::create(ShellOptions options) {
  if (!options.assets) return std::unexpected("no asset table");
  if (!options.isolation) return std::unexpected("no isolation pattern");
  if (!options.access) return std::unexpected("no access table");
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open display");

  std::unique_ptr<Shell> shell(new Shell());
  auto core = std::make_shared<Core>();
  core->options = std::move(options);
  shell->m_core = core;

  std::filesystem::path data = core->options.data_dir;
  std::filesystem::path cache;
  if (data.empty()) {
    data = std::filesystem::path(g_get_user_data_dir()) / core->options.config.identifier;
    cache = std::filesystem::path(g_get_user_cache_dir()) / core->options.config.identifier;
  } else {
    cache = data / "cache";
  }
  GPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  core->context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(), nullptr));
  webkit_web_context_register_uri_scheme(core->context, core->options.scheme.c_str(), serve_cb, core.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(core->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, core->options.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, core->options.scheme.c_str());
  // The frame needs a secure context for WebCrypto; it is not CORS-enabled,
  // so that no page of another origin can read it (it holds the run key).
  std::string frame_scheme(core->options.isolation->scheme());
  webkit_web_context_register_uri_scheme(core->context, frame_scheme.c_str(), serve_cb, core.get(), nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, frame_scheme.c_str());
  // Set before the first window, so that every window of the process has it.
  GList* icons = icon_list(core->options.window_icons);
  if (icons) gtk_window_set_default_icon_list(icons);

  const std::string bridge = fill_markers(detail::bridge_script, {{"__ZARN_FRAME_ORIGIN__", core->options.isolation->origin()},
                                                                  {"__ZARN_HIDE_RULE__", frame_hide_rule}});

  for (const WindowConfig& cfg : core->options.config.windows) {
    if (!cfg.create) continue;
    std::unique_ptr<Window> window(new Window());
    window->m_label = cfg.label;
    GtkWidget* gw = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window->m_window = GTK_WINDOW(gw);
    gtk_window_set_title(window->m_window, cfg.title.c_str());
    if (icons) gtk_window_set_icon_list(window->m_window, icons);
    gtk_window_set_default_size(window->m_window, cfg.width, cfg.height);
    gtk_window_set_resizable(window->m_window, cfg.resizable);
    gtk_window_set_decorated(window->m_window, cfg.decorations);
    if (cfg.min_width || cfg.min_height) {
      GdkGeometry hints{};
      hints.min_width = cfg.min_width.value_or(0);
      hints.min_height = cfg.min_height.value_or(0);
      gtk_window_set_geometry_hints(window->m_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }

    GPtr<WebKitUserContentManager> ucm(webkit_user_content_manager_new());
    std::string pattern = core->options.scheme + "://*/*";
    const char* allow[] = {pattern.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(ucm.get(), script);
    webkit_user_script_unref(script);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", core->context,
                                              "user-content-manager", ucm.get(), nullptr));
    window->m_view = view;
    g_object_set_data(G_OBJECT(view), "zarn-core", core.get());
    g_object_set_data(G_OBJECT(gw), "zarn-core", core.get());
    std::string detailed = std::string("script-message-received::") + detail::message_handler;
    g_signal_connect(ucm.get(), detailed.c_str(), G_CALLBACK(on_script_message), view);
    webkit_user_content_manager_register_script_message_handler(ucm.get(), detail::message_handler);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), core.get());
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), core.get());
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), core.get());
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), core.get());
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), core.get());
    g_signal_connect(view, "create", G_CALLBACK(on_create), core.get());

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    // A page's window.open reaches "create", where it becomes the opener's
    // (http and https only) and never a window: without a click still
    // running (the page opens a link once a command has failed) WebKit would
    // drop it silently. The page could open such an address through the
    // opener command at any time anyway.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);

    gtk_container_add(GTK_CONTAINER(gw), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    Window* raw = window.get();
    g_signal_connect(gw, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                       auto* w = static_cast<Window*>(data);
                       if (!w->m_close_handler) return FALSE;
                       return w->m_close_handler(*w) ? FALSE : TRUE;
                     }),
                     raw);
    g_signal_connect(gw, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                       auto* w = static_cast<Window*>(data);
                       auto* c = static_cast<Core*>(g_object_get_data(G_OBJECT(w->m_window), "zarn-core"));
                       if (c) c->pages.erase(w->m_view);
                       w->m_window = nullptr;
                       w->m_view = nullptr;
                     }),
                     raw);
    std::string url = cfg.url;
    if (url.find("://") == std::string::npos)
      url = shell->origin() + "/" + (url.starts_with('/') ? url.substr(1) : url);
    core->pages[view].start_url = url;
    webkit_web_view_load_uri(view, url.c_str());
    if (cfg.visible) gtk_widget_show(gw);
    core->windows.push_back(std::move(window));
  }
  g_list_free_full(icons, g_object_unref);
  return shell;
}

Shell::~Shell() = default;

void Shell::run() { gtk_main(); }
void Shell::quit() { gtk_main_quit(); }

Window* Shell::window(std::string_view label) { return m_core->window_by_label(label); }

void Shell::set_invoke_handler(InvokeHandler handler) { m_core->invoke_handler = std::move(handler); }
void Shell::set_log_sink(LogSink sink) { m_core->log_sink = std::move(sink); }

ipc::StateRegistry& Shell::state() { return m_core->states; }

std::expected<void, std::string> Shell::emit(std::string_view event, std::string payload_json) {
  if (!valid_event_name(event))
    return std::unexpected("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  // Written for the page's script here, on the emitting thread.
  Delivery d{Delivery::Kind::Event, {}, 0, 0, std::string(event), ipc::json_string(payload_json)};
  d.literal = true;
  d.size = payload_json.size();
  m_core->push(std::move(d));
  return {};
}

void Shell::post(std::move_only_function<void()> task) { post_main(std::move(task)); }

std::string Shell::origin() const { return m_core->options.scheme + "://localhost"; }

}  // namespace zarn::shell
