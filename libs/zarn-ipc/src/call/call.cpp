/*
 * Passes a call's answer to its Responder, with a null m_to as the one mark of an answered reply.
 */
#include <zarn/ipc/call.hpp>

#include <zarn/json/writer.hpp>

namespace zarn::ipc {

Reply::Reply(std::unique_ptr<Responder> to, std::string command)
    : m_to(std::move(to)), m_command(std::move(command)) {}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    // The call held so far is rejected before its responder is replaced, or its promise would stay
    // pending.
    abandon();
    m_to = std::move(other.m_to);
    m_command = std::move(other.m_command);
  }
  return *this;
}

Reply::~Reply() { abandon(); }

void Reply::abandon() {
  if (m_to) reject_text("command " + m_command + " ended without an answer");
}

void Reply::resolve(std::string json) {
  // Empties m_to before calling out, so an answer given from inside the responder is already
  // dropped.
  if (auto to = std::move(m_to)) to->resolve(std::move(json));
}

void Reply::reject(std::string json) {
  if (auto to = std::move(m_to)) to->reject(std::move(json));
}

void Reply::reject_text(std::string_view text) { reject(json_string(text)); }

std::string json_string(std::string_view text) {
  std::string out;
  // Room for the two quotes; escapes may still make it grow.
  out.reserve(text.size() + 2);
  json::write_escaped(out, text);
  return out;
}

}  // namespace zarn::ipc
