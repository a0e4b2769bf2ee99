#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include <zarn/contract/cancel.hpp>
#include <zarn/contract/channel.hpp>
#include <zarn/contract/control_error.hpp>

namespace zarn::client {

using contract::ControlError;

template <class T>
using Result = std::expected<T, ControlError>;

enum class Method : std::uint8_t { Get, Post };
enum class Deadline : std::uint8_t { Yes, No };

// A daemon answer read whole.
struct Answer {
  unsigned status = 0;
  std::string body;
};

// The answer of /v1/ping. `update` holds the update status's JSON text as
// sent, or none when absent or null.
struct PingResp {
  std::string version;
  std::optional<std::string> update;
  bool operator==(const PingResp&) const = default;
};

// The daemon's control client: every request dials the socket afresh, runs
// under one deadline over dial, write, head and body, and closes its
// connection once the answer is read. Immutable and cheap to copy; any number
// of calls may run at once from any task of the runtime.
class Client {
 public:
  Client(std::filesystem::path socket, std::chrono::nanoseconds timeout);

  const std::filesystem::path& socket() const { return m_socket; }
  std::chrono::nanoseconds timeout() const { return m_timeout; }

  // GET /v1/ping read as PingResp. Fails with the transport texts, or the
  // classification of a non-2xx answer.
  [[nodiscard]] boost::asio::awaitable<Result<PingResp>> ping() const;

  // Sends one request with `body` (empty for GET) and reads the whole answer.
  // Transport failures: "building request: …", "dialing daemon: …",
  // "reading response: …", "daemon request timed out: {path}".
  [[nodiscard]] boost::asio::awaitable<Result<Answer>> request(Method method, std::string path, std::string body,
                                                              Deadline deadline = Deadline::Yes) const;

  // POST whose success carries no value: a 2xx body is read and dropped.
  [[nodiscard]] boost::asio::awaitable<Result<void>> post_unit(std::string path, std::string body) const;

  // Subscribes to /v1/events. Returns at once; the task starts on the
  // reader's executor at the first receive. The channel carries each line
  // that reads as an event (its text without the line feed) and ends when the
  // token fires, the body ends or fails, or the daemon cannot be reached.
  [[nodiscard]] contract::Receiver<std::string> events(contract::CancellationToken token) const;

  // Opens /v1/logs with an already written request body. Fails before any
  // line like `request`, without a deadline; then the channel carries every
  // line, invalid UTF-8 replaced by U+FFFD.
  [[nodiscard]] boost::asio::awaitable<Result<contract::Receiver<std::string>>> logs_with_body(
      std::string body, contract::CancellationToken token) const;

  // Completes at once; sends nothing.
  boost::asio::awaitable<void> noop() const;

 private:
  std::filesystem::path m_socket;
  std::chrono::nanoseconds m_timeout;
};

// Capacity of the event and log channels.
inline constexpr std::size_t stream_capacity = 256;

// "<socket path bytes as lower-case hex>:0", the host of every request.
[[nodiscard]] std::string request_host(const std::filesystem::path& socket);

// The exact bytes of one request: request line, `content-type` (unless
// `content_type` is false), `host`, `content-length` for a non-empty body,
// blank line, body. Fails with "building request: …" for a path that is not
// a plain origin-form target.
enum class ContentType : std::uint8_t { Json, None };
[[nodiscard]] Result<std::string> request_bytes(Method method, std::string_view path, std::string_view host,
                                                std::string_view body, ContentType content_type = ContentType::Json);

// The standard reason phrase of `status`, or empty when it has none.
[[nodiscard]] std::string_view reason_phrase(unsigned status);

// Classifies a non-2xx answer: 503 Upstream, 409 Conflict, 404 NotRunning
// when the message holds "running worker" and NotFound otherwise, any other
// status Internal. The message is the ErrorResp text, or "HTTP {code} {reason}".
[[nodiscard]] ControlError error_from_status(unsigned status, std::string_view body);

// Text of one log line: each maximal invalid UTF-8 sequence becomes U+FFFD.
[[nodiscard]] std::string to_text_lossy(std::string_view bytes);

}  // namespace zarn::client
