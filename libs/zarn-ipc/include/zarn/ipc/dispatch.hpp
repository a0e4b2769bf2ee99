#pragma once

#include <zarn/ipc/call.hpp>
#include <zarn/ipc/state.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zarn::ipc {

// "state not managed for field `FIELD` on command `COMMAND`. You must call
// `.manage()` before using this command"
[[nodiscard]] std::string state_not_managed(std::string_view field, std::string_view command);
// "Command NAME not found"
[[nodiscard]] std::string command_not_found(std::string_view name);

// The managed `T` for a command's `state` parameter; when none is registered
// yet the call is rejected with the state text and null is returned.
template <class T>
[[nodiscard]] std::shared_ptr<T> state_param(Call& call, const StateRegistry& states) {
  auto value = states.get<T>();
  if (!value) call.reply.reject_text(state_not_managed("state", call.command));
  return value;
}

// Reads the payload argument under the camelCase `key` into T; when it
// cannot be read the call is rejected with the invalid-args text and nothing
// is returned.
template <class T>
[[nodiscard]] std::optional<T> arg_param(Call& call, std::string_view key) {
  auto value = from_command<T>(CommandItem{call.command, key, call.payload});
  if (!value) {
    call.reply.reject(value.error().to_json());
    return std::nullopt;
  }
  return std::move(*value);
}

// Matches a call's name against the command table and starts the command.
// Synchronous commands run on the dispatching thread (the main thread);
// asynchronous ones are handed to `spawn` (the worker pool).
class Dispatcher {
 public:
  using Runner = std::function<void(Call)>;
  using Task = std::move_only_function<void()>;
  using Spawn = std::function<void(Task)>;

  explicit Dispatcher(Spawn spawn) : m_spawn(std::move(spawn)) {}

  void add_sync(std::string name, Runner run);
  void add_async(std::string name, Runner run);

  // True when the name is known: the command now owns the call and answers
  // it. False for an unknown name: the call is left untouched for the shell.
  [[nodiscard]] bool dispatch(Call& call) const;

 private:
  struct Entry {
    bool async;
    Runner run;
  };
  Spawn m_spawn;
  std::unordered_map<std::string, Entry> m_table;
};

}  // namespace zarn::ipc
