#pragma once

// The one shape of a command that reaches the daemon. The dispatcher
// (commands.hpp) takes the AppState (refused with the shell's state text
// before setup manages it) and reads the arguments in order under their
// camelCase keys, an std::optional<P> parameter through the one optional
// reader (absent for a missing key, null, or a payload that is no object).
// What is left is here: one Control operation, awaited on the worker pool,
// and its ControlError turned into the page's IpcError.
//
// A command that is nothing but its operation registers the operation:
//
//   d.add<"peer_status">(daemon_command<&contract::Control::status>);
//
// which takes (std::shared_ptr<state::AppState>, the operation's parameters...)
// and answers with the operation's value or its IpcError. A command with steps
// of its own awaits the operation through `settle`:
//
//   co_return co_await settle(state->control()->whoami(std::move(profile)));
//
// Nothing here logs: arguments, results and request bodies carry user keys
// and agent keys.

#include <expected>
#include <memory>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include <zarn/contract/control.hpp>
#include <zarn/desktop/state.hpp>
#include <zarn/ipc/error.hpp>

namespace zarn::desktop::commands {

// What a daemon-backed command answers: its value, or the page's IpcError.
template <class T>
using CommandResult = std::expected<T, ipc::IpcError>;

// The answer while the state holds no daemon client (only where a test
// manages a bare AppState; setup always creates one).
ipc::IpcError no_daemon_client();

// Awaits one daemon operation: its value, or its failure mapped by the one
// table (ipc::from_control), the text moved over unchanged.
template <class T>
boost::asio::awaitable<CommandResult<T>> settle(contract::Op<T> op) {
  auto outcome = co_await std::move(op);
  if (!outcome) co_return std::unexpected(ipc::from_control(std::move(outcome).error()));
  if constexpr (std::is_void_v<T>) co_return CommandResult<void>{};
  else co_return std::move(*outcome);
}

namespace detail {

template <auto Operation>
struct DaemonCommand;

template <class T, class... A, contract::Op<T> (contract::Control::*Operation)(A...) const>
struct DaemonCommand<Operation> {
  // The state is held by the coroutine until the operation has answered, so
  // the client it lends out outlives the request.
  static boost::asio::awaitable<CommandResult<T>> run(std::shared_ptr<state::AppState> state, A... args) {
    const auto& control = state->control();
    if (!control) co_return std::unexpected(no_daemon_client());
    co_return co_await settle(((*control).*Operation)(std::move(args)...));
  }
};

}  // namespace detail

// The handler of a command that is exactly one Control operation, its
// arguments handed over whole in the operation's order.
template <auto Operation>
inline constexpr auto daemon_command = &detail::DaemonCommand<Operation>::run;

}  // namespace zarn::desktop::commands
