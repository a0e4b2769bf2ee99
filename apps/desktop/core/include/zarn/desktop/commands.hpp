#pragma once

// The page's commands: the dispatcher the shell hands every call to, and the
// handlers that each group of commands registers into it.
//
// Adding handlers: a group registers its commands from its own file,
// apps/desktop/core/src/commands_<group>.cpp, in its function below:
//
//   void register_peer_commands(Dispatcher& d) {
//     d.add<"peer_status">(peer_status);
//   }
//
// The name must be a catalogue command (catalogue.hpp), and the handler must
// take that command's parameters in order and return its result, or the
// program does not compile:
//   State         -> std::shared_ptr<state::AppState> (refused until setup manages it)
//   AppHandle     -> App&
//   WindowHandle  -> AppWindow&
//   any other P   -> P, read from the page's arguments under the camelCase key
//                    (an std::optional<P> reads a missing key or null as absent)
//   result        -> async: boost::asio::awaitable<R>; sync: R, where R is
//                    std::expected<T, ipc::IpcError> for Fallible<T> (T may be
//                    void) and the bare type otherwise.
// An async handler runs as a task on the worker pool, a sync one on the main
// thread inside the dispatcher. The dispatcher reads the parameters, runs the
// handler and answers the call with the result's JSON or the IpcError. A
// catalogue command without a handler is refused with "Command NAME is not
// available in this build yet"; two handlers for one command stop start-up.

#include <algorithm>
#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include <zarn/desktop/app.hpp>
#include <zarn/desktop/catalogue.hpp>
#include <zarn/desktop/state.hpp>
#include <zarn/ipc/args.hpp>
#include <zarn/ipc/call.hpp>
#include <zarn/ipc/dispatch.hpp>
#include <zarn/ipc/error.hpp>

namespace zarn::desktop::commands {

// A command name as a template argument: `add<"list_peers">(…)`.
template <std::size_t N>
struct Name {
  char text[N]{};
  constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }
  [[nodiscard]] constexpr std::string_view view() const { return {text, N - 1}; }
};

namespace detail {

// How a parameter is held between reading and the call, and handed over.
template <class P>
struct Slot {
  using held = P;
  using type = P;
  static P&& pass(P& v) { return std::move(v); }
};
template <>
struct Slot<catalogue::State> {
  using held = std::shared_ptr<state::AppState>;
  using type = std::shared_ptr<state::AppState>;
  static held&& pass(held& v) { return std::move(v); }
};
template <>
struct Slot<catalogue::AppHandle> {
  using held = App*;
  using type = App&;
  static App& pass(App* v) { return *v; }
};
template <>
struct Slot<catalogue::WindowHandle> {
  using held = AppWindow*;
  using type = AppWindow&;
  static AppWindow& pass(AppWindow* v) { return *v; }
};

template <class R>
struct Outcome {
  using type = R;
};
template <class T>
struct Outcome<catalogue::Fallible<T>> {
  using type = std::expected<T, ipc::IpcError>;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// "Command NAME is not available in this build yet"
[[nodiscard]] std::string not_available(std::string_view name);
// "window `LABEL` not found for command `NAME`"
[[nodiscard]] std::string window_not_found(std::string_view label, std::string_view command);

// Reads one parameter; on failure the call is rejected and false returned.
template <class P>
bool read_param(App& app, ipc::Call& call, std::string_view name, std::optional<typename Slot<P>::held>& out) {
  if constexpr (std::is_same_v<P, catalogue::State>) {
    auto state = app.state().get<state::AppState>();
    if (!state) {
      call.reply.reject_text(ipc::state_not_managed(name, call.command));
      return false;
    }
    out = std::move(state);
  } else if constexpr (std::is_same_v<P, catalogue::AppHandle>) {
    out = &app;
  } else if constexpr (std::is_same_v<P, catalogue::WindowHandle>) {
    auto* window = app.window(call.window);
    if (!window) {
      call.reply.reject_text(window_not_found(call.window, call.command));
      return false;
    }
    out = window;
  } else {
    auto key = catalogue::camel_key(name);
    ipc::ArgResult<P> value = [&]() -> ipc::ArgResult<P> {
      if constexpr (is_optional<P>::value) return ipc::from_command_optional<typename P::value_type>(
          ipc::CommandItem{call.command, key, call.payload});
      else return ipc::from_command<P>(ipc::CommandItem{call.command, key, call.payload});
    }();
    if (!value) {
      call.reply.reject(value.error().to_json());
      return false;
    }
    out = std::move(*value);
  }
  return true;
}

template <class Cmd>
struct Signature;
template <class R, class... P>
struct Signature<catalogue::Command<R(P...)>> {
  using outcome = typename Outcome<R>::type;
  using held = std::tuple<std::optional<typename Slot<P>::held>...>;

  template <class F>
  static constexpr bool accepts = std::is_invocable_v<F&, typename Slot<P>::type...>;
  template <class F>
  using result_of = std::invoke_result_t<F&, typename Slot<P>::type...>;

  // Reads the parameters in order; the first that fails ends the call.
  template <std::size_t N>
  static bool read(App& app, ipc::Call& call, const std::array<std::string_view, N>& names, held& out) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (read_param<P>(app, call, names[I], std::get<I>(out)) && ...);
    }(std::index_sequence_for<P...>{});
  }

  template <class F>
  static decltype(auto) call(F& handler, held& args) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) -> decltype(auto) {
      return std::invoke(handler, Slot<P>::pass(*std::get<I>(args))...);
    }(std::index_sequence_for<P...>{});
  }
};

// Answers a call with a command's outcome.
template <class T>
void answer(ipc::Reply& reply, std::expected<T, ipc::IpcError> outcome) {
  if (!outcome) return reply.reject(outcome.error().to_json());
  if constexpr (std::is_void_v<T>) reply.resolve("null");
  else reply.resolve(json::serialize(*outcome));
}
template <class T>
void answer(ipc::Reply& reply, T value) {
  reply.resolve(json::serialize(value));
}

template <std::size_t I, class F>
boost::asio::awaitable<void> run_async(App* app, std::shared_ptr<F> handler, ipc::Call call) {
  constexpr auto cmd = catalogue::at<I>;
  using S = Signature<std::remove_cvref_t<decltype(cmd)>>;
  typename S::held args;
  if (!S::read(*app, call, cmd.param_names, args)) co_return;
  auto op = S::call(*handler, args);
  auto outcome = co_await std::move(op);
  answer(call.reply, std::move(outcome));
}

}  // namespace detail

// Matches each page call against the catalogue and runs the command's handler.
class Dispatcher {
 public:
  using Spawn = std::function<void(boost::asio::awaitable<void>)>;

  // `app` outlives the dispatcher; `spawn` starts a task on the worker pool.
  Dispatcher(App& app, Spawn spawn) : m_app(app), m_spawn(std::move(spawn)) {}

  // Registers the handler of the catalogue command `N`. Main thread, before
  // the shell runs.
  template <Name N, class F>
  void add(F handler) {
    constexpr std::size_t index = catalogue::index_of(N.view());
    static_assert(index < catalogue::size, "no command of this name in the catalogue");
    constexpr auto cmd = catalogue::at<index>;
    using S = detail::Signature<std::remove_cvref_t<decltype(cmd)>>;
    static_assert(S::template accepts<F>, "the handler does not take the catalogue's parameters of this command");
    if constexpr (cmd.mode == catalogue::Mode::async) {
      static_assert(std::is_same_v<typename S::template result_of<F>, boost::asio::awaitable<typename S::outcome>>,
                    "an async handler returns boost::asio::awaitable of the catalogue's result");
      auto shared = std::make_shared<F>(std::move(handler));
      set(index, [this, shared](ipc::Call call) {
        m_spawn(detail::run_async<index>(&m_app, shared, std::move(call)));
      });
    } else {
      static_assert(std::is_same_v<typename S::template result_of<F>, typename S::outcome>,
                    "a sync handler returns the catalogue's result");
      set(index, [this, handler = std::move(handler)](ipc::Call call) mutable {
        typename S::held args;
        if (!S::read(m_app, call, catalogue::at<index>.param_names, args)) return;
        detail::answer(call.reply, S::call(handler, args));
      });
    }
  }

  // Takes a call: false for a name the catalogue does not know (the shell
  // answers it); otherwise the command answers it. Main thread.
  [[nodiscard]] bool invoke(ipc::Call& call);

  // The names the dispatcher knows, in catalogue order.
  [[nodiscard]] static std::vector<std::string_view> names();
  [[nodiscard]] bool has_handler(std::string_view name) const;
  // The application the handlers run in (its blocking pool, for commands
  // that take no application handle).
  [[nodiscard]] App& app() const { return m_app; }

 private:
  using Runner = std::move_only_function<void(ipc::Call)>;
  void set(std::size_t index, Runner run);

  App& m_app;
  Spawn m_spawn;
  std::array<Runner, catalogue::size> m_runners;
};

// The groups of handlers, each in its own file commands_<group>.cpp.
void register_connection_commands(Dispatcher& d);  // app_version, connection_status
void register_peer_commands(Dispatcher& d);        // accounts, peers, sessions, logs, peer chat
void register_room_commands(Dispatcher& d);        // rooms, plans, boards, usage, maintenance
void register_sign_in_commands(Dispatcher& d);     // sign_in, cancel_sign_in
void register_background_commands(Dispatcher& d);  // background mode
void register_setup_commands(Dispatcher& d);       // local-setup tool commands

// Registers every group.
void register_all(Dispatcher& d);

}  // namespace zarn::desktop::commands
