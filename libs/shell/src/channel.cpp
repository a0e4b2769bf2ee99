// The command channel: the page's messages, the reading of each call's sealed
// arguments (those of a large call off the main thread), and the call's way
// to its handler.
#include "detail/core.hpp"

#include <zarn/ipc/args.hpp>
#include <zarn/ipc/dispatch.hpp>
#include <zarn/json/node.hpp>
#include <zarn/shell/access.hpp>

#include <jsc/jsc.h>

#include <cmath>
#include <optional>

namespace zarn::shell {

namespace {

using JsValue = GPtr<JSCValue>;

JsValue property(JSCValue* object, const char* name) {
  if (!object || !jsc_value_is_object(object)) return nullptr;
  return JsValue(jsc_value_object_get_property(object, name));
}

JsValue element(JSCValue* array, unsigned index) {
  return JsValue(jsc_value_object_get_property_at_index(array, index));
}

std::optional<std::string> string_value(JSCValue* value) {
  if (!value || !jsc_value_is_string(value)) return std::nullopt;
  g_autofree char* text = jsc_value_to_string(value);
  return text ? std::optional<std::string>(text) : std::nullopt;
}

// A whole number from 1 to `max`.
std::optional<std::uint64_t> count_value(JSCValue* value, std::uint64_t max) {
  if (!value || !jsc_value_is_number(value)) return std::nullopt;
  double n = jsc_value_to_double(value);
  if (!(n >= 1) || n > static_cast<double>(max) || std::floor(n) != n) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

// Where the frame puts each part of a sealed call in the array it sends
// (libs/shell/web/isolation-frame.js).
namespace part {
constexpr unsigned cmd = 0, callback = 1, error = 2, iv = 3, data = 4, content_type = 5, frame = 6, sequence = 7;
}

}  // namespace

// The length of a JavaScript string without copying it out. The function that
// reads it is compiled once for the context that holds the page's messages
// (compiling it took longer than the rest of reading a call).
std::optional<std::uint64_t> Shell::Core::string_length(JSCValue* value) {
  JSCContext* context = jsc_value_get_context(value);
  if (!length_of || context != length_context.get()) {
    GPtr<JSCValue> compiled(jsc_context_evaluate(context, "(function (s) { return s.length; })", -1));
    if (!compiled || !jsc_value_is_function(compiled.get())) return std::nullopt;
    length_of.reset();
    length_context.reset(JSC_CONTEXT(g_object_ref(context)));
    length_of = std::move(compiled);
  }
  GPtr<JSCValue> length(jsc_value_function_call(length_of.get(), JSC_TYPE_VALUE, value, G_TYPE_NONE));
  if (!length || !jsc_value_is_number(length.get())) return std::nullopt;
  double n = jsc_value_to_double(length.get());
  return n >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(n)) : std::nullopt;
}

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

// Runs a read call's checks and handler on a turn of the main loop of its own,
// never inside the message signal. A call read on the unsealing thread leaves
// the count of those still on their way. Any thread.
void run_later(std::weak_ptr<Shell::Core> weak, WebKitWebView* view, std::uint64_t document, ipc::Call call,
               SealedArguments sealed, Unsealed arguments, bool from_unsealer) {
  post_main([weak = std::move(weak), view, document, call = std::move(call), sealed = std::move(sealed),
             arguments = std::move(arguments), from_unsealer]() mutable {
    auto core = weak.lock();
    if (!core) return;
    if (from_unsealer) --core->unsealing;
    core->run_call(view, document, std::move(call), std::move(sealed), std::move(arguments));
  });
}

}  // namespace

void Shell::Core::on_message(WebKitWebView* view, std::uint64_t document, JSCValue* message) {
  Window* window = window_of(view);
  if (!window || !jsc_value_is_object(message)) return;
  // Only pages of the asset scheme may talk to the core, and only the
  // document that is still shown.
  if (scheme_of(webkit_web_view_get_uri(view)) != options.scheme) return;
  Page& page = pages[view];
  if (document != page.document) return;
  // An array is a sealed call from the frame; an object, the bridge's report.
  if (!jsc_value_is_array(message)) {
    if (string_value(property(message, "type").get()) != "ready") return;
    // The bridge reports first, before any script of the page runs; a later
    // "ready" of the same document is a page script's and changes nothing.
    if (!page.awaiting_ready) return;
    page.awaiting_ready = false;
    page.ready = true;
    ++page.generation;
    page.listeners.clear();
    // Nothing held can reach the new document's listeners; a dropped event
    // leaves it one resync.
    page.resync_owed = page.pending.holds_resync();
    page.pending.clear();
    return;
  }
  if (!page.ready) return;
  auto callback = count_value(element(message, part::callback).get(), 0xFFFFFFFFu);
  auto error = count_value(element(message, part::error).get(), 0xFFFFFFFFu);
  if (!callback || !error) return;

  ipc::Call call;
  call.window = window->m_label;
  auto cmd = string_value(element(message, part::cmd).get());
  if (cmd) call.command = *cmd;
  call.reply = ipc::Reply(std::make_unique<PageResponder>(weak_from_this(), window->m_label, page.generation,
                                                          static_cast<std::uint32_t>(*callback),
                                                          static_cast<std::uint32_t>(*error)),
                          call.command);
  if (!cmd) return call.reply.reject_text("invalid IPC message: `cmd` must be a string");

  JsValue data = element(message, part::data);
  auto iv = string_value(element(message, part::iv).get());
  auto content_type = string_value(element(message, part::content_type).get());
  auto frame = count_value(element(message, part::frame).get(), 1ull << 53);
  auto sequence = count_value(element(message, part::sequence).get(), 1ull << 53);
  if (!data || !jsc_value_is_string(data.get()) || !iv || !content_type || !frame || !sequence)
    return call.reply.reject_text(unsealed_call_text);
  // Refused before it is copied out of the page's value.
  auto length = string_length(data.get());
  if (!length) return call.reply.reject_text(unsealed_call_text);
  if (*length > sealed_text_limit) return call.reply.reject_text(call_arguments_limit_text);
  SealedArguments sealed{std::move(*iv), *string_value(data.get()), std::move(*content_type), *frame, *sequence};
  data.reset();

  // A small call is read here unless an earlier one is still being read,
  // which it must not overtake: the way to the unsealing thread and back
  // woke two threads and took several times as long as reading it. Its
  // handler still runs on a turn of the main loop of its own, as any call's.
  if (unsealing == 0 && sealed.data.size() <= read_here_limit) {
    Unsealed arguments = unseal(*options.isolation, call.command, sealed);
    return run_later(weak_from_this(), view, document, std::move(call), std::move(sealed), std::move(arguments),
                     false);
  }
  // Decoding, opening and parsing a large call must not hold up the window.
  ++unsealing;
  unsealer.post([weak = weak_from_this(), pattern = options.isolation, view, document, call = std::move(call),
                 sealed = std::move(sealed)]() mutable {
    Unsealed arguments = unseal(*pattern, call.command, sealed);
    run_later(std::move(weak), view, document, std::move(call), std::move(sealed), std::move(arguments), true);
  });
}

void Shell::Core::run_call(WebKitWebView* view, std::uint64_t document, ipc::Call call, SealedArguments sealed,
                           Unsealed arguments) {
  Window* window = window_of(view);
  // The document that called is gone; its reply goes nowhere.
  if (!window || pages[view].document != document) return;
  if (!arguments) return call.reply.reject_text(arguments.error());
  // Authenticated above: the frame and count are the frame's own.
  if (!replay.admit(sealed.frame, sealed.sequence)) return call.reply.reject_text(unsealed_call_text);
  call.payload = std::move(*arguments);

  // One web view per window, labelled like it.
  auto admitted = admit_call(*options.access, call.command, window->m_label, window->m_label,
                             CallOrigin{CallOrigin::Kind::Local, {}});
  if (!admitted) return call.reply.reject_text(admitted.error());
  if (call.command.starts_with("plugin:")) return handle_plugin(*window, call);
  if (invoke_handler && invoke_handler(call)) return;
  call.reply.reject_text(ipc::command_not_found(call.command));
}

}  // namespace zarn::shell
