/*
 * Maps command names to their handlers and runs them. A name is looked up once to get its
 * catalogue index, and that index picks the runner from the dispatcher's table. Registration fills
 * the table group by group, and a catalogued command left without a runner is still answered, with
 * a rejection.
 */
#include <zarn/desktop/commands.hpp>

#include <unordered_map>

#include <zarn/desktop/process.hpp>

namespace zarn::desktop {

namespace catalogue {

std::string camel_key(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    // Only an underscore before a lower-case ASCII letter is dropped: "room_id" becomes "roomId",
    // "a_1" stays as it is, and "a__b" becomes "a_B".
    if (c == '_' && i + 1 < name.size() && name[i + 1] >= 'a' && name[i + 1] <= 'z') {
      out += static_cast<char>(name[++i] - 'a' + 'A');
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace catalogue

namespace commands {

namespace detail {

std::string not_available(std::string_view name) {
  return "Command " + std::string(name) + " is not available in this build yet";
}

std::string window_not_found(std::string_view label, std::string_view command) {
  return "window `" + std::string(label) + "` not found for command `" + std::string(command) + "`";
}

}  // namespace detail

namespace {

// Exact, byte for byte: no case folding, no trimming.
std::size_t lookup(std::string_view name) {
  // Built once, on first use. The catalogue's size stands for "not found", so callers must test
  // for it before indexing the runners.
  static const auto table = [] {
    std::unordered_map<std::string_view, std::size_t> out;
    for (std::size_t i = 0; i < catalogue::size; ++i) out.emplace(catalogue::names[i], i);
    return out;
  }();
  auto it = table.find(name);
  return it == table.end() ? catalogue::size : it->second;
}

}  // namespace

void Dispatcher::set(std::size_t index, Runner run) {
  // Registering a command twice is treated as a programming error and not as a replacement.
  if (m_runners[index]) fatal("a second handler for command " + std::string(catalogue::names[index]));
  m_runners[index] = std::move(run);
}

bool Dispatcher::invoke(ipc::Call& call) {
  auto index = lookup(call.command);
  // False means the name is not in the catalogue and the call is left unanswered for the caller;
  // true means it was rejected here or handed to its runner.
  if (index == catalogue::size) return false;
  auto& run = m_runners[index];
  if (!run) {
    call.reply.reject_text(detail::not_available(call.command));
    return true;
  }
  run(std::move(call));
  return true;
}

std::vector<std::string_view> Dispatcher::names() { return {catalogue::names.begin(), catalogue::names.end()}; }

bool Dispatcher::has_handler(std::string_view name) const {
  auto index = lookup(name);
  return index < catalogue::size && static_cast<bool>(m_runners[index]);
}

void register_all(Dispatcher& d) {
  register_connection_commands(d);
  register_peer_commands(d);
  register_room_commands(d);
  register_sign_in_commands(d);
  register_background_commands(d);
  register_setup_commands(d);
}

}  // namespace commands
}  // namespace zarn::desktop
