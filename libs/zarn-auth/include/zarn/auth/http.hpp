#pragma once

// The HTTPS client of the sign-in, on libcurl: peer verification on, https
// only (plain http only to a loopback address), a total time limit per
// request, and no redirect followed unless the request asks for it, and then
// only to the same host. Transfers run on a thread of their own, so no worker
// of the runtime waits on the network; the awaiting task can be cancelled at
// any moment, and the transfer is then stopped.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include <zarn/auth/url.hpp>

namespace zarn::auth {

struct HttpRequest {
  enum class Method : std::uint8_t { Get, Post };
  // A request that carries a secret follows no redirect: the redirect answer
  // is its answer. One that carries none (a GET of a public document) may
  // follow redirects to https on the same host.
  enum class Redirects : std::uint8_t { None, SameHost };
  Method method = Method::Get;
  std::string url;
  // With a POST: the body and its content type.
  std::string content_type;
  std::string body;
  Redirects redirects = Redirects::None;
};

struct HttpResponse {
  std::uint16_t status = 0;
  std::string body;
  // Set when the answer arrived but its body could not be received whole:
  // the client's description of the failure.
  std::optional<std::string> body_error;
  // Of a redirect answer that was not followed: where it pointed.
  std::string location;
  [[nodiscard]] bool success() const { return status >= 200 && status <= 299; }
};

// No answer (connection, name, TLS, time limit, unusable address): the
// client's one-line description.
using HttpResult = std::expected<HttpResponse, std::string>;

inline constexpr std::chrono::milliseconds default_request_limit{30000};
// Bodies past this size are not received.
inline constexpr std::size_t max_body_size = 4u << 20;

class HttpClient {
 public:
  explicit HttpClient(std::chrono::milliseconds limit = default_request_limit) : m_limit(limit) {}

  // Sends one request. Completes with operation_aborted-style cancellation
  // when the awaiting task is cancelled: the result is then the text
  // "request cancelled" and the transfer is stopped.
  [[nodiscard]] boost::asio::awaitable<HttpResult> send(HttpRequest request) const;

  [[nodiscard]] std::chrono::milliseconds limit() const { return m_limit; }

 private:
  std::chrono::milliseconds m_limit;
};

// A new client with the defaults and the 30-second limit.
[[nodiscard]] inline HttpClient http_client() { return HttpClient{}; }

// Redirects a GET follows at most.
inline constexpr int max_redirects = 5;

// `text` as an address the client fetches: https, or plain http to a
// loopback host (is_loopback_host). Error: why it is not fetched.
[[nodiscard]] std::expected<Url, std::string> fetchable_url(std::string_view text);

// Whether a request that carries no secret follows a redirect from `from` to
// `to`: the same host, over https, or over plain http when `from` itself is
// plain http to a loopback host.
[[nodiscard]] bool redirect_allowed(const Url& from, const Url& to);

}  // namespace zarn::auth
