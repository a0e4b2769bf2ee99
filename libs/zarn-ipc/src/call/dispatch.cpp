/*
 * Keeps the command table and starts a call's command from it, either in place or through the
 * spawn function.
 */
#include <zarn/ipc/dispatch.hpp>


namespace zarn::ipc {

std::string state_not_managed(std::string_view field, std::string_view command) {
  std::string out = "state not managed for field `";
  out.append(field).append("` on command `").append(command);
  out += "`. You must call `.manage()` before using this command";
  return out;
}

std::string command_not_found(std::string_view name) {
  std::string out = "Command ";
  out.append(name).append(" not found");
  return out;
}

// A name added again replaces the earlier entry, even one of the other sort.
void Dispatcher::add_sync(std::string name, Runner run) {
  m_table.insert_or_assign(std::move(name), Entry{false, std::move(run)});
}

void Dispatcher::add_async(std::string name, Runner run) {
  m_table.insert_or_assign(std::move(name), Entry{true, std::move(run)});
}

bool Dispatcher::dispatch(Call& call) const {
  auto it = m_table.find(call.command);
  // Returns before anything is moved, so the caller can still reject the call.
  if (it == m_table.end()) return false;
  if (!it->second.async) {
    it->second.run(std::move(call));
    return true;
  }
  // The runner is copied, so the table keeps its own for later calls; the call is moved, since its
  // reply cannot be copied.
  m_spawn([run = it->second.run, c = std::move(call)]() mutable { run(std::move(c)); });
  return true;
}

}  // namespace zarn::ipc
