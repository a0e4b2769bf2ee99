#pragma once

// The loopback redirect listener of the browser sign-in: a TCP listener on
// 127.0.0.1 that answers the browser's return to "/callback" with a short
// plain-text page and hands the first decisive outcome to the flow, and only
// that one: the state is good for one callback.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace zarn::auth {

// The authorization code, or a failure text ("sign-in failed: {error}").
using CallbackOutcome = std::expected<std::string, std::string>;

struct CallbackReply {
  // Absent: the request decides nothing and the flow keeps waiting.
  std::optional<CallbackOutcome> outcome;
  std::uint16_t status = 200;
  std::string body;
  bool operator==(const CallbackReply&) const = default;
};

// Decides one request from its target; `state` is compared in constant time.
// A provider's error reaches the failure text escaped and cut (shown_text).
[[nodiscard]] CallbackReply handle_callback(std::string_view target, std::string_view expected_state);

// Status 200 with `page` and `outcome`.
[[nodiscard]] CallbackReply ok_response(std::string_view page, std::optional<CallbackOutcome> outcome);

// The request target of a request's bytes (the second word of its first
// line); none when there are no bytes or fewer than two words.
[[nodiscard]] std::optional<std::string> request_target(std::string_view bytes);

// The whole HTTP answer for a reply, head and body.
[[nodiscard]] std::string response_bytes(const CallbackReply& reply);

// A connection whose first line has not arrived within this is decided on
// what it sent, or closed unanswered when it sent nothing.
inline constexpr std::chrono::milliseconds default_callback_read_limit{5000};
// Requests read past this are cut here.
inline constexpr std::size_t callback_buffer_size = 8192;
// Connections held at once. At the cap a new connection takes the place of
// the oldest one still waiting for its request, so that idle connections
// cannot keep the browser's out.
inline constexpr std::size_t max_callback_connections = 64;

// Gathers a request's first bytes as they arrive, however they are cut, up
// to the listener's buffer: what it holds decides as the whole request would.
class RequestReader {
 public:
  // Takes what fits of `bytes`; true once the first line has ended or the
  // buffer is full, when nothing more is read.
  bool feed(std::string_view bytes);
  [[nodiscard]] bool complete() const { return m_complete; }
  [[nodiscard]] std::size_t room() const { return callback_buffer_size - m_bytes.size(); }
  [[nodiscard]] std::string_view bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
  bool m_complete = false;
};

// The running listener task with its outcome channel and redirect address.
// Dropping it (or stop()) aborts the task: the listener and any open
// connection are closed and the port is free again. Use it on the executor
// it was started on.
class LoopbackRedirect {
 public:
  // Binds 127.0.0.1 on a port the system chooses and starts serving on `ex`
  // (a strand or a single-threaded executor). Error: "couldn't open a local
  // sign-in listener: {e}".
  [[nodiscard]] static std::expected<LoopbackRedirect, std::string> start(
      boost::asio::any_io_executor ex, std::string expected_state,
      std::chrono::milliseconds read_limit = default_callback_read_limit);

  LoopbackRedirect(LoopbackRedirect&&) noexcept;
  LoopbackRedirect& operator=(LoopbackRedirect&&) noexcept;
  LoopbackRedirect(const LoopbackRedirect&) = delete;
  LoopbackRedirect& operator=(const LoopbackRedirect&) = delete;
  ~LoopbackRedirect();

  [[nodiscard]] std::uint16_t port() const;
  // "http://127.0.0.1:{port}/callback".
  [[nodiscard]] std::string redirect_uri() const;

  // The first outcome; none when the listener ended without one, or once
  // the first has been taken. Ends early (none) when the awaiting task is
  // cancelled.
  [[nodiscard]] boost::asio::awaitable<std::optional<CallbackOutcome>> next();

  // Closes the listener, every connection and the outcome channel.
  void stop();

  struct Shared;

 private:
  explicit LoopbackRedirect(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
  std::shared_ptr<Shared> m_shared;
};

}  // namespace zarn::auth
