#pragma once

// Sign-in without typing a key: OpenID Connect in the system browser
// (authorization code with PKCE and a loopback redirect) or by device code,
// then the chat service mints the account's API key.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include <zarn/auth/clock.hpp>
#include <zarn/auth/config.hpp>
#include <zarn/auth/http.hpp>
#include <zarn/auth/loopback.hpp>
#include <zarn/auth/progress.hpp>
#include <zarn/auth/records.hpp>
#include <zarn/contract/cancel.hpp>
#include <zarn/json/node.hpp>

namespace zarn::auth {

// The parts of the world a sign-in uses, replaceable in tests.
struct Services {
  std::shared_ptr<Clock> clock = steady_clock();
  std::chrono::milliseconds request_limit = default_request_limit;
  std::chrono::milliseconds callback_read_limit = default_callback_read_limit;
};

enum class Way : std::uint8_t { Chosen, Device };
enum class Browser : std::uint8_t { Open, Never };

// A failure meant for the person: one text, no kind.
template <class T>
using Outcome = std::expected<T, std::string>;

inline constexpr std::string_view cancelled_text = "sign-in cancelled";
inline constexpr std::chrono::seconds browser_wait{600};

// Signs in and mints the API key of `base_url`'s service, reporting progress
// on the calling task. Ends with "sign-in cancelled" as soon as `cancel`
// fires: the request in flight is dropped, the listener closed, nothing more
// reported. Run it on a strand or a single-threaded executor.
[[nodiscard]] boost::asio::awaitable<Outcome<Data>> sign_in(std::string base_url, Way way, Browser browser,
                                                            ProgressFn on_progress, contract::CancellationToken cancel,
                                                            Services services = {});

// The endpoints of `issuer`'s discovery document.
[[nodiscard]] boost::asio::awaitable<Outcome<OidcEndpoints>> discover(std::string issuer, Services services = {});

// The browser way; yields the ID token.
[[nodiscard]] boost::asio::awaitable<Outcome<std::string>> browser_sign_in(OAuthConfig config, OidcEndpoints endpoints,
                                                                           Browser browser, ProgressFn on_progress,
                                                                           Services services = {});

// The device way; yields the ID token.
[[nodiscard]] boost::asio::awaitable<Outcome<std::string>> device_sign_in(OAuthConfig config, OidcEndpoints endpoints,
                                                                          Browser browser, ProgressFn on_progress,
                                                                          Services services = {});

// Trades the ID token for the account's API key and handle.
[[nodiscard]] boost::asio::awaitable<Outcome<Data>> mint_api_key(std::string base_url, std::string id_token,
                                                                 ProgressFn on_progress, Services services = {});

// The person's text for a refused mint.
[[nodiscard]] std::string friendly_sign_in_error(std::uint16_t status, const json::Node& body);

// At most a short part of an error body for the log, with anything that
// looks like a credential (the ID token, a user key, a JWT) masked.
[[nodiscard]] std::string loggable_body(const json::Node& body, std::string_view id_token);

}  // namespace zarn::auth
