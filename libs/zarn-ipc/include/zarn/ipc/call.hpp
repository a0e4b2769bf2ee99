#pragma once

#include <zarn/ipc/args.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace zarn::ipc {

// Where a call's answer goes; the shell implements it. Any thread.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(std::string json) = 0;
  virtual void reject(std::string json) = 0;
};

// Answers one call exactly once: the first answer wins, later ones are
// dropped. A reply destroyed unanswered rejects the call, so that no page
// promise is left pending by a lost handler. Any thread.
class Reply {
 public:
  Reply() = default;
  explicit Reply(std::unique_ptr<Responder> to, std::string command = {});
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  // Resolves with a JSON value (text).
  void resolve(std::string json);
  // Rejects with a JSON value (text).
  void reject(std::string json);
  // Rejects with `text` written as a JSON string.
  void reject_text(std::string_view text);

  [[nodiscard]] bool answered() const { return m_to == nullptr; }

 private:
  void abandon();
  std::unique_ptr<Responder> m_to;
  std::string m_command;
};

// One command call from the page.
struct Call {
  std::string command;
  // The page's arguments: an object read by json::parse_value (keys
  // ascending and unique), or raw bytes. Handlers read them with
  // from_command.
  Payload payload = json::Node(json::Object{});
  // Label of the window whose page made the call.
  std::string window;
  Reply reply;
};

// `text` as a JSON string literal.
[[nodiscard]] std::string json_string(std::string_view text);

}  // namespace zarn::ipc
