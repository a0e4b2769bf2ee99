#include <zarn/shell/shell.hpp>

#include <zarn/contract/args.hpp>
#include <zarn/ipc/dispatch.hpp>
#include <zarn/json/node.hpp>
#include <zarn/shell/csp.hpp>

#include "detail/bridge.hpp"
#include "detail/core.hpp"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace zarn::shell {

namespace {

const std::string* string_member(const json::Node& object, std::string_view key) {
  const json::Node* v = object.find(key);
  return v && v->kind() == json::Node::Kind::string ? &v->as_string() : nullptr;
}

// A callback handle of the page: a whole number from 1 to 2^32-1.
std::optional<std::uint32_t> id_member(const json::Node& object, std::string_view key) {
  const json::Node* v = object.find(key);
  if (!v || v->kind() != json::Node::Kind::u64) return std::nullopt;
  std::uint64_t n = v->as_u64();
  if (n < 1 || n > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

std::vector<unsigned char> base64_member(const json::Node& object, std::string_view key, bool& ok) {
  const std::string* text = string_member(object, key);
  if (!text) {
    ok = false;
    return {};
  }
  gsize size = 0;
  guchar* bytes = g_base64_decode(text->c_str(), &size);
  std::vector<unsigned char> out(bytes, bytes + size);
  g_free(bytes);
  return out;
}

// The arguments of a call as the frame sealed them: vector, cipher text and
// content type. Nothing that does not authenticate under the run key is read.
std::expected<contract::Payload, std::string> unseal(const IsolationPattern& pattern, std::string_view command,
                                                    const json::Node* sealed) {
  auto refused = std::unexpected(std::string(unsealed_call_text));
  if (!sealed || sealed->kind() != json::Node::Kind::object) return refused;
  bool ok = true;
  auto iv = base64_member(*sealed, "iv", ok);
  auto data = base64_member(*sealed, "data", ok);
  const std::string* type = string_member(*sealed, "contentType");
  if (!ok || !type) return refused;
  auto text = pattern.open(iv, data, sealed_call_data(command, *type));
  if (!text) return std::unexpected(text.error());
  if (*type == "application/octet-stream")
    return contract::BytesPayload{std::vector<std::uint8_t>(text->begin(), text->end())};
  if (*type != "application/json") return std::unexpected("invalid IPC message: unknown content type " + *type);
  auto node = json::parse_value(*text);
  if (!node) return std::unexpected("invalid IPC message: " + node.error().message);
  return contract::Payload(std::move(*node));
}

}  // namespace


namespace {

// Answers a call by putting it on the main-thread FIFO of its page.
class PageResponder final : public ipc::Responder {
 public:
  PageResponder(std::weak_ptr<Shell::Core> core, std::string window, std::uint64_t generation,
                std::uint32_t callback, std::uint32_t error)
      : m_core(std::move(core)),
        m_window(std::move(window)),
        m_generation(generation),
        m_callback(callback),
        m_error(error) {}

  void resolve(std::string json) override { send(m_callback, std::move(json)); }
  void reject(std::string json) override { send(m_error, std::move(json)); }

 private:
  void send(std::uint32_t id, std::string json) {
    if (auto core = m_core.lock())
      core->push({Delivery::Kind::Answer, m_window, m_generation, id, {}, std::move(json)});
  }
  std::weak_ptr<Shell::Core> m_core;
  std::string m_window;
  std::uint64_t m_generation;
  std::uint32_t m_callback, m_error;
};

gboolean drain_cb(gpointer data) {
  if (auto core = static_cast<std::weak_ptr<Shell::Core>*>(data)->lock()) core->drain();
  return G_SOURCE_REMOVE;
}

void delete_weak(gpointer data) { delete static_cast<std::weak_ptr<Shell::Core>*>(data); }

using Task = std::move_only_function<void()>;

gboolean run_task(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<Task*>(data); }

void post_main(Task task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new Task(std::move(task)), delete_task);
}

std::string scheme_of(const char* uri) {
  if (!uri) return {};
  std::string_view s(uri);
  auto colon = s.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(s.substr(0, colon));
}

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

Shell::Core::~Core() {
  for (auto& w : windows)
    if (w->m_window) gtk_widget_destroy(GTK_WIDGET(w->m_window));
  windows.clear();
  if (context) g_object_unref(context);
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
    FrameResponse frame = isolation.serve(path, options.scheme + "://localhost");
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
    queue.push_back(std::move(d));
    if (!drain_scheduled) schedule = drain_scheduled = true;
  }
  if (schedule)
    g_idle_add_full(G_PRIORITY_DEFAULT, drain_cb, new std::weak_ptr<Core>(weak_from_this()), delete_weak);
}

void Shell::Core::drain() {
  std::vector<Delivery> batch;
  {
    std::lock_guard lock(queue_mutex);
    batch.swap(queue);
    drain_scheduled = false;
  }
  for (auto& d : batch) {
    if (d.kind == Delivery::Kind::Answer) {
      Window* w = window_by_label(d.window);
      if (!w || !w->m_view) continue;
      pages[w->m_view].pending.push_back(std::move(d));
    } else {
      for (auto& [view, page] : pages) page.pending.push_back(d);
    }
  }
  for (auto& [view, page] : pages)
    if (page.ready && !page.pending.empty()) flush(view, page);
}

void Shell::Core::flush(WebKitWebView* view, Page& page) {
  std::string script = "window.__ZARN_IPC__.deliver([";
  bool any = false;
  auto item = [&](std::uint32_t id, const std::string& json) {
    if (any) script += ',';
    any = true;
    script += "[" + std::to_string(id) + ",";
    script += ipc::json_string(json);
  };
  for (auto& d : page.pending) {
    if (d.kind == Delivery::Kind::Answer) {
      // An answer for an earlier load of the page has nobody left to hear it.
      if (d.generation != page.generation) continue;
      item(d.callback, d.json);
      script += ']';
      continue;
    }
    auto it = page.listeners.find(d.event);
    if (it == page.listeners.end()) continue;
    for (const Listener& l : it->second) {
      item(l.handler, d.json);
      script += ',';
      script += ipc::json_string(d.event);
      script += "," + std::to_string(l.id) + "]";
    }
  }
  page.pending.clear();
  if (!any) return;
  script += "]);";
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void Shell::Core::on_message(WebKitWebView* view, JSCValue* message) {
  Window* window = window_of(view);
  if (!window || !jsc_value_is_object(message)) return;
  // Only pages of the asset scheme may talk to the core.
  if (scheme_of(webkit_web_view_get_uri(view)) != options.scheme) return;
  Page& page = pages[view];
  g_autofree char* text = jsc_value_to_json(message, 0);
  auto parsed = json::parse_value(text ? text : "null");
  if (!parsed || parsed->kind() != json::Node::Kind::object) return;
  const json::Node& m = *parsed;
  const std::string* type = string_member(m, "type");
  if (type && *type == "ready") {
    page.ready = true;
    ++page.generation;
    page.listeners.clear();
    if (!page.pending.empty()) flush(view, page);
    return;
  }
  if (!type || *type != "invoke" || !page.ready) return;
  auto callback = id_member(m, "callback");
  auto error = id_member(m, "error");
  if (!callback || !error) return;

  ipc::Call call;
  call.window = window->m_label;
  const std::string* cmd = string_member(m, "cmd");
  if (cmd) call.command = *cmd;
  call.reply = ipc::Reply(std::make_unique<PageResponder>(weak_from_this(), window->m_label, page.generation,
                                                          *callback, *error),
                          call.command);
  if (!cmd) return call.reply.reject_text("invalid IPC message: `cmd` must be a string");
  auto payload = unseal(*options.isolation, call.command, m.find("payload"));
  if (!payload) return call.reply.reject_text(payload.error());
  call.payload = std::move(*payload);

  // One web view per window, labelled like it.
  auto admitted = admit_call(*options.access, call.command, window->m_label, window->m_label,
                             CallOrigin{CallOrigin::Kind::Local, {}});
  if (!admitted) return call.reply.reject_text(admitted.error());
  if (call.command.starts_with("plugin:")) return handle_plugin(*window, call);
  if (invoke_handler && invoke_handler(call)) return;
  call.reply.reject_text(ipc::command_not_found(call.command));
}


namespace {

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  auto* core = static_cast<Shell::Core*>(g_object_get_data(G_OBJECT(view), "zarn-core"));
  if (!core) return;
  // Handlers never run inside a WebKit signal: take the value and go on later.
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  g_object_ref(value);
  post_main([weak = core->weak_from_this(), view, value]() {
    if (auto c = weak.lock(); c && c->window_of(view)) c->on_message(view, value);
    g_object_unref(value);
  });
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_STARTED) return;
  auto* core = static_cast<Shell::Core*>(data);
  // The page that made the earlier calls is going; hold everything for the
  // next one until its bridge reports ready.
  core->pages[view].ready = false;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* core = static_cast<Shell::Core*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string scheme = scheme_of(uri);
  // The bridge gives a page the commands; no other origin may be shown, and
  // the isolation frame only inside it.
  if (scheme != core->options.scheme && scheme != "about" && scheme != core->options.isolation->scheme()) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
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
  const std::string bridge = fill_markers(detail::bridge_script, {{"__ZARN_FRAME_ORIGIN__", core->options.isolation->origin()},
                                                                  {"__ZARN_HIDE_RULE__", frame_hide_rule}});

  for (const WindowConfig& cfg : core->options.config.windows) {
    if (!cfg.create) continue;
    std::unique_ptr<Window> window(new Window());
    window->m_label = cfg.label;
    GtkWidget* gw = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window->m_window = GTK_WINDOW(gw);
    gtk_window_set_title(window->m_window, cfg.title.c_str());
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
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), core.get());

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);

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
    core->pages[view];
    std::string url = cfg.url;
    if (url.find("://") == std::string::npos)
      url = shell->origin() + "/" + (url.starts_with('/') ? url.substr(1) : url);
    webkit_web_view_load_uri(view, url.c_str());
    if (cfg.visible) gtk_widget_show(gw);
    core->windows.push_back(std::move(window));
  }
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
  m_core->push({Delivery::Kind::Event, {}, 0, 0, std::string(event), std::move(payload_json)});
  return {};
}

void Shell::post(std::move_only_function<void()> task) { post_main(std::move(task)); }

std::string Shell::origin() const { return m_core->options.scheme + "://localhost"; }

}  // namespace zarn::shell
