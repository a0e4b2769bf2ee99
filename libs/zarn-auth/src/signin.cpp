/*
 * Signs a user in through an OpenID Connect service and trades the resulting id token for an API
 * key. sign_in() races run_flow() against the caller's cancellation token. run_flow() discovers
 * the endpoints, gets an id token through the browser or the device flow, and passes it to
 * mint_api_key(). A failing step returns a message for the user, which ends the flow. Cancellation
 * isn't thrown, so code that waits must ask stop_requested() before it uses the result.
 */
#include <zarn/auth/signin.hpp>

#include <algorithm>
#include <cctype>
#include <limits>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <zarn/auth/browser.hpp>
#include <zarn/auth/build_settings.hpp>
#include <zarn/auth/discovery.hpp>
#include <zarn/auth/log.hpp>
#include <zarn/auth/pkce.hpp>
#include <zarn/auth/url.hpp>
#include <zarn/json/writer.hpp>

#include "detail/utf8.hpp"

namespace zarn::auth {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view form_type = "application/x-www-form-urlencoded";
constexpr std::string_view unreachable_text = "couldn't reach the sign-in service — check your connection and try again";
constexpr std::string_view timed_out_text = "timed out waiting for you to finish signing in";

// True once the task that awaits this flow has been cancelled.
asio::awaitable<bool> stop_requested() {
  // Awaited coroutines share their caller's cancellation state, so send() and the sign-in steps
  // see a cancel aimed at the whole flow.
  auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

// The callback is optional; an empty one makes this do nothing.
void report(const ProgressFn& on_progress, auto step) {
  if (on_progress) on_progress(SignInProgress{std::move(step)});
}

HttpRequest form_post(std::string url, const std::vector<std::pair<std::string, std::string>>& pairs) {
  return {HttpRequest::Method::Post, std::move(url), std::string(form_type), form_body(pairs)};
}

std::string status_text(std::uint16_t status) { return std::to_string(status); }

// The record of a received body; the error is the client's description.
template <class T>
Outcome<T> decode(const HttpResponse& response) {
  // Tested before parsing, so the caller reports the client's own description and not the general
  // decoding failure.
  if (response.body_error) return std::unexpected(*response.body_error);
  auto value = read_record<T>(response.body);
  // The parser's error is dropped for a fixed text, which keeps pieces of a token response out of
  // messages.
  if (!value) return std::unexpected(std::string(decoding_failure));
  return std::move(*value);
}

// Sends one request on a client of its own; none when the flow was cancelled
// while it was in flight.
asio::awaitable<std::optional<HttpResult>> send(HttpRequest request, const Services& services) {
  // Lives in this coroutine's frame, so it lasts until the request is done.
  HttpClient client(services.request_limit);
  auto result = co_await client.send(std::move(request));
  // The two layers differ: an empty optional means cancelled, an error inside it means the request
  // failed. Callers test them in that order.
  if (co_await stop_requested()) co_return std::nullopt;
  co_return result;
}

std::unexpected<std::string> cancelled() { return std::unexpected(std::string(cancelled_text)); }

// Ends when `token` fires (or when the other side of the race wins).
asio::awaitable<void> until_cancelled(contract::CancellationToken token) {
  auto ex = co_await asio::this_coro::executor;
  using Wake = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  // The single slot keeps a signal that comes before the wait below begins. The channel is the
  // concurrent kind, so the callback may run on another thread.
  auto wake = std::make_shared<Wake>(ex, 1);
  // The callback shares ownership of the channel, so a late call still finds it.
  auto registration = token.on_cancel([wake] { wake->try_send(boost::system::error_code{}); });
  co_await wake->async_receive(use_tuple);
}

// Longer single waits change nothing: the deadline is never further away.
constexpr std::uint64_t longest_wait_seconds = 601;

// Clamps before converting, since a huge server-given interval could overflow the clock's
// duration. 5 stays 5 seconds; the largest 64-bit value becomes 601, which still passes the
// longest deadline of 600.
Clock::duration poll_wait(std::uint64_t seconds) {
  return std::chrono::seconds(std::min(seconds, longest_wait_seconds));
}

// Runs discovery, one of the two sign-ins and the mint in sequence, each needing the result of the
// one before.
asio::awaitable<Outcome<Data>> run_flow(std::string base_url, Way way, Browser browser, ProgressFn on_progress,
                                        Services services) {
  // Cancellation is looked at after every wait; nothing is thrown for it.
  co_await asio::this_coro::throw_if_cancelled(false);
  auto config = ZARN_CO_TRY(OAuthConfig::from_env());
  auto discovered = co_await discover(config.issuer, services);
  // Asked before the result is unwrapped, so a cancelled flow reports that and not a failure the
  // cancel caused.
  if (co_await stop_requested()) co_return cancelled();
  auto endpoints = ZARN_CO_TRY(std::move(discovered));
  // A headless machine gets the device flow even when the caller asked for the browser.
  bool device = way == Way::Device || is_headless();
  Outcome<std::string> signed_in;
  if (device) {
    // Checked here because the browser flow does without this endpoint, so its absence is no error
    // there.
    const auto& endpoint = endpoints.device_authorization_endpoint;
    if (!endpoint || endpoint->empty())
      co_return std::unexpected(std::string("this sign-in service doesn't support the device flow"));
    // The reference endpoint points into endpoints, which is moved from here; don't use it after
    // this call.
    signed_in = co_await device_sign_in(std::move(config), std::move(endpoints), browser, on_progress, services);
  } else {
    signed_in = co_await browser_sign_in(std::move(config), std::move(endpoints), browser, on_progress, services);
  }
  if (co_await stop_requested()) co_return cancelled();
  // Both ways end in an id token, so nothing after this depends on which one ran.
  auto id_token = ZARN_CO_TRY(std::move(signed_in));
  co_return co_await mint_api_key(std::move(base_url), std::move(id_token), on_progress, services);
}

// Matches parts of names in any letter case, so api_key and idToken count, and so does monkey.
// Hiding too much is the accepted cost.
bool contains_credential_word(std::string_view key) {
  std::string lower(key);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (std::string_view word : {"token", "key", "secret", "password", "credential"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

bool looks_secret(std::string_view text, std::string_view id_token) {
  // An empty needle is found in every string, so without the emptiness tests here and below each
  // string would be redacted.
  if (!id_token.empty() && text.find(id_token) != std::string_view::npos) return true;
  if (!build::user_key_prefix.empty() && text.find(build::user_key_prefix) != std::string_view::npos) return true;
  // A JSON Web Token: a base64url JSON header and two more dot-separated parts.
  if (text.starts_with("eyJ") && std::count(text.begin(), text.end(), '.') >= 2) return true;
  return false;
}

// Builds a copy of the tree with secret-looking strings replaced; the node passed in is left as it
// was.
json::Node redacted(const json::Node& node, std::string_view id_token, bool under_secret_key) {
  switch (node.kind()) {
    case json::Node::Kind::string:
      if (under_secret_key || looks_secret(node.as_string(), id_token)) return json::Node("[redacted]");
      return node;
    case json::Node::Kind::array: {
      json::Array items;
      // Items have no names of their own, so they take the verdict on the array's key:
      // {"tokens":["a","b"]} loses both strings.
      for (const auto& item : node.items()) items.push_back(redacted(item, id_token, under_secret_key));
      return json::Node(std::move(items));
    }
    case json::Node::Kind::object: {
      json::Object members;
      for (const auto& [key, value] : node.members())
        members.emplace_back(key, redacted(value, id_token, contains_credential_word(key)));
      return json::Node(std::move(members));
    }
    default: return node;
  }
}

// Looks up first.second. A missing member or a level that isn't an object gives null, so callers
// can pass whatever the server sent; they must still check the kind of what is found.
const json::Node* pointer(const json::Node& root, std::string_view first, std::string_view second) {
  if (root.kind() != json::Node::Kind::object) return nullptr;
  const auto* outer = root.find(first);
  if (!outer || outer->kind() != json::Node::Kind::object) return nullptr;
  return outer->find(second);
}

}  // namespace

asio::awaitable<Outcome<OidcEndpoints>> discover(std::string issuer, Services services) {
  // The issuer is checked before a request goes out to it.
  if (auto usable = check_issuer_address(issuer); !usable) co_return std::unexpected(std::move(usable).error());
  // Trimming keeps an issuer that ends in a slash from giving a double slash in the path.
  std::string url = std::string(trim_trailing_slashes(issuer)) + "/.well-known/openid-configuration";
  log(LogLevel::Info, "sign-in: GET OIDC discovery", {{"url", url}});
  // The document carries no secret: it may move within its host.
  HttpRequest request{HttpRequest::Method::Get, url, {}, {}, HttpRequest::Redirects::SameHost};
  auto sent = co_await send(std::move(request), services);
  if (!sent) co_return cancelled();
  auto& result = *sent;
  // The client's error goes to the log; the user gets a fixed text.
  if (!result) {
    log(LogLevel::Warn, "sign-in: discovery did not reach the server", {{"url", url}, {"error", result.error()}});
    co_return std::unexpected(std::string(unreachable_text));
  }
  if (!result->success()) {
    log(LogLevel::Warn, "sign-in: discovery failed", {{"url", url}, {"status", std::uint64_t{result->status}}});
    co_return std::unexpected("sign-in service discovery failed (HTTP " + status_text(result->status) + ")");
  }
  auto endpoints = decode<OidcEndpoints>(*result);
  if (!endpoints) co_return std::unexpected("unexpected discovery response: " + endpoints.error());
  // Endpoints are handed on once they pass this check against the issuer, since later steps post
  // the code, the verifier and the device code to them.
  if (auto trusted = check_discovery(issuer, result->body, *endpoints); !trusted)
    co_return std::unexpected(std::move(trusted).error());
  co_return std::move(*endpoints);
}

// Builds the authorization URL, waits for the redirect to the local listener, and exchanges the
// code it brings for an id token. The challenge travels in the URL, while the verifier stays here
// until the exchange.
asio::awaitable<Outcome<std::string>> browser_sign_in(OAuthConfig config, OidcEndpoints endpoints, Browser browser,
                                                      ProgressFn on_progress, Services services) {
  auto pkce = ZARN_CO_TRY(Pkce::make());
  // 16 random bytes make 22 characters. The listener gets the same string and turns away callbacks
  // that don't carry it.
  auto state = ZARN_CO_TRY(random_urlsafe(16));
  auto ex = co_await asio::this_coro::executor;
  // Held until this flow ends in any way; dropping it closes the port.
  auto listener = ZARN_CO_TRY(LoopbackRedirect::start(ex, state, services.callback_read_limit));
  // Goes into both the authorization URL and the token exchange; OAuth wants the two to be
  // identical. It holds the chosen port, so the listener must be started first.
  auto redirect_uri = listener.redirect_uri();
  // A non-empty register_url replaces the page the browser opens; the code is still exchanged at
  // the discovered token endpoint.
  const std::string& base =
      config.register_url && !config.register_url->empty() ? *config.register_url : endpoints.authorization_endpoint;
  auto url = ZARN_CO_TRY(authorize_url(base, config.client_id, config.scopes, redirect_uri, state, pkce.challenge));
  bool opened = false;
  if (browser == Browser::Open) {
    // Failing to open a browser is no error: the report below carries the URL and the flag, so the
    // user can be told to open it by hand.
    opened = co_await open_browser(url);
    if (co_await stop_requested()) co_return cancelled();
  }
  report(on_progress, SignInProgress::BrowserUrl{url, opened});
  report(on_progress, SignInProgress::WaitingForBrowser{});

  // Neither wait starts here; both begin when they are awaited together below, and the one that
  // loses is cancelled.
  auto outcome = listener.next();
  auto limit = services.clock->sleep_for(browser_wait);
  auto waited = co_await (std::move(outcome) || std::move(limit));
  // A cancel ends both waits, so it must be ruled out before the index is read as a callback or a
  // timeout.
  if (co_await stop_requested()) co_return cancelled();
  if (waited.index() == 1) co_return std::unexpected(std::string(timed_out_text));
  auto& received = std::get<0>(waited);
  // Three layers are opened in turn: no outcome means the listener closed, an error is the
  // callback's own message, and a value is the code.
  if (!received) co_return std::unexpected(std::string("the local sign-in listener closed unexpectedly"));
  if (!*received) co_return std::unexpected(std::move(*received).error());

  // Named first: g++ 12 cannot keep a braced list alive across co_await.
  auto exchange = form_post(endpoints.token_endpoint, {{"grant_type", "authorization_code"},
                                                       {"code", **received},
                                                       {"redirect_uri", redirect_uri},
                                                       {"client_id", config.client_id},
                                                       {"code_verifier", pkce.verifier}});
  auto sent = co_await send(std::move(exchange), services);
  // Up to here a reloaded callback page still gets its answer, though it can no longer change the
  // outcome.
  listener.stop();
  if (!sent) co_return cancelled();
  auto& result = *sent;
  if (!result) co_return std::unexpected(std::string("couldn't reach the sign-in service to finish signing in"));
  if (!result->success())
    co_return std::unexpected("sign-in token exchange failed (HTTP " + status_text(result->status) + ")");
  auto tok = decode<Tok>(*result);
  if (!tok) co_return std::unexpected("unexpected token response: " + tok.error());
  // An empty token would just fail later at the mint, so it is refused here with a clearer
  // message.
  if (tok->id_token.empty()) co_return std::unexpected(std::string("token response carried no id_token"));
  co_return std::move(tok->id_token);
}

// Asks for a code pair, shows the user their part, then polls the token endpoint with the other
// part until it gives a token, refuses, or time runs out.
asio::awaitable<Outcome<std::string>> device_sign_in(OAuthConfig config, OidcEndpoints endpoints, Browser browser,
                                                     ProgressFn on_progress, Services services) {
  // run_flow() has already refused a missing or empty endpoint; another caller must do the same.
  auto request = form_post(endpoints.device_authorization_endpoint.value_or(""),
                           {{"client_id", config.client_id}, {"scope", config.scopes}});
  auto started = co_await send(std::move(request), services);
  if (!started) co_return cancelled();
  auto& start = *started;
  if (!start) co_return std::unexpected(std::string(unreachable_text));
  if (!start->success()) co_return std::unexpected("device sign-in start failed (HTTP " + status_text(start->status) + ")");
  auto auth = decode<DeviceAuth>(*start);
  if (!auth) co_return std::unexpected("unexpected device sign-in response: " + auth.error());
  // Both are needed: the user enters one and the polls send the other.
  if (auth->device_code.empty() || auth->user_code.empty())
    co_return std::unexpected(std::string("device sign-in response missing device_code/user_code"));

  auto verification_url = url_with_client_id(auth->verification_uri, config.client_id);
  // Reported before the browser opens, so the code is on hand whether or not opening works.
  report(on_progress, SignInProgress::DeviceCode{verification_url, auth->user_code});
  if (browser == Browser::Open) {
    (void)co_await open_browser(verification_url);
    if (co_await stop_requested()) co_return cancelled();
  }
  report(on_progress, SignInProgress::WaitingForBrowser{});

  // A zero interval would poll without pause; 5 seconds is the protocol's default.
  std::uint64_t interval = auth->interval == 0 ? 5 : auth->interval;
  // Lifetimes from 1 to 599 seconds are kept; others become 600. So 300 stays 300, while 0 and 900
  // both give 600, and the deadline sum stays small.
  std::uint64_t limit = auth->expires_in >= 1 && auth->expires_in <= 599 ? auth->expires_in : 600;
  auto deadline = services.clock->now() + std::chrono::seconds(limit);
  for (;;) {
    // Stands at the head of the loop so that it also runs after each wait. The first poll follows
    // at once, without waiting an interval.
    if (services.clock->now() >= deadline) co_return std::unexpected(std::string(timed_out_text));
    // Rebuilt in each round because sending consumes the request.
    auto poll_request = form_post(endpoints.token_endpoint,
                                  {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                   {"device_code", auth->device_code},
                                   {"client_id", config.client_id}});
    auto polled = co_await send(std::move(poll_request), services);
    if (!polled) co_return cancelled();
    auto& poll = *polled;
    // One failed request ends the sign-in; it is not retried.
    if (!poll) co_return std::unexpected(std::string("couldn't reach the sign-in service while waiting"));
    if (poll->success()) {
      auto tok = decode<Tok>(*poll);
      if (!tok) co_return std::unexpected("unexpected device token response: " + tok.error());
      if (tok->id_token.empty()) co_return std::unexpected(std::string("device token response carried no id_token"));
      co_return std::move(tok->id_token);
    }
    // A body that can't be decoded leaves the error empty, and the HTTP status is reported in its
    // place.
    auto err = decode<Err>(*poll);
    std::string error = err ? std::move(err->error) : std::string();
    if (error == "slow_down") {
      // Each slow_down adds 5 seconds for the rest of the flow: 5, 10, 15. Near the top of the
      // range the sum sticks at the maximum, as wrapping round would give a tiny interval.
      interval = interval > std::numeric_limits<std::uint64_t>::max() - 5 ? std::numeric_limits<std::uint64_t>::max()
                                                                           : interval + 5;
    } else if (error != "authorization_pending") {
      // Just slow_down and authorization_pending keep the loop going; other errors, such as
      // access_denied, end it here.
      if (!error.empty()) co_return std::unexpected("device sign-in failed: " + error);
      co_return std::unexpected("device sign-in poll failed (HTTP " + status_text(poll->status) + ")");
    }
    // May overshoot the deadline: with 3 seconds left and an interval of 5 it sleeps 5, and the
    // loop's head then reports the timeout.
    co_await services.clock->sleep_for(poll_wait(interval));
    if (co_await stop_requested()) co_return cancelled();
  }
}

// Posts the id token to the server at base_url and returns the data holding the API key. Failures
// are logged in detail, while the user gets a short message.
asio::awaitable<Outcome<Data>> mint_api_key(std::string base_url, std::string id_token, ProgressFn on_progress,
                                            Services services) {
  report(on_progress, SignInProgress::Minting{});
  std::string url = std::string(trim_trailing_slashes(base_url)) + "/api/v1/auth/api-keys";
  log(LogLevel::Info, "mint: POST Tavlo api-key", {{"url", url}});
  std::string body;
  {
    // Writes straight into body, so the scope ends the writer before body is moved into the
    // request.
    json::Writer w(body);
    w.begin_object();
    w.key("id_token");
    w.string(id_token);
    w.end_object();
  }
  HttpRequest request{HttpRequest::Method::Post, url, "application/json", std::move(body)};
  auto sent = co_await send(std::move(request), services);
  if (!sent) co_return cancelled();
  auto& result = *sent;
  if (!result) {
    log(LogLevel::Warn, "mint: request did not reach the server", {{"url", url}, {"error", result.error()}});
    co_return std::unexpected("couldn't reach " + base_url + " to finish signing in");
  }
  if (result->success()) {
    log(LogLevel::Info, "mint: ok", {{"url", url}, {"status", std::uint64_t{result->status}}});
    auto envelope = decode<Envelope>(*result);
    if (!envelope) co_return std::unexpected("unexpected sign-in response: " + envelope.error());
    if (envelope->data.api_key.empty()) co_return std::unexpected(std::string("sign-in response carried no API key"));
    // Must come before the return, which moves the data out and could leave the handle empty.
    report(on_progress, SignInProgress::SignedIn{envelope->data.handle});
    co_return std::move(envelope->data);
  }
  // Keeps its default when the body is unreadable or isn't JSON; the message is then chosen by
  // status.
  json::Node error_body;
  if (!result->body_error) {
    if (auto parsed = json::parse_value(result->body)) error_body = std::move(*parsed);
  }
  // The id token goes along so that a server echoing it back doesn't put it in the log.
  log(LogLevel::Warn, "mint: server returned an error",
      {{"url", url}, {"status", std::uint64_t{result->status}}, {"body", loggable_body(error_body, id_token)}});
  co_return std::unexpected(friendly_sign_in_error(result->status, error_body));
}

asio::awaitable<Outcome<Data>> sign_in(std::string base_url, Way way, Browser browser, ProgressFn on_progress,
                                       contract::CancellationToken cancel, Services services) {
  // Nothing is started for a flow given up already: a request in flight would
  // go on, unobserved, on a thread of its own after this flow has ended.
  if (cancel.is_cancelled()) co_return cancelled();
  auto flow = run_flow(std::move(base_url), way, browser, std::move(on_progress), std::move(services));
  auto stop = until_cancelled(cancel);
  // Whichever ends first cancels the other, and the race resumes here once both have finished, so
  // the flow isn't left running behind the caller.
  auto raced = co_await (std::move(flow) || std::move(stop));
  // Index 1 means the token fired first; whatever the flow still returned is dropped.
  if (raced.index() == 1) co_return cancelled();
  co_return std::move(std::get<0>(raced));
}

// Picks the user's message from a known code in the body first, then from the status. A 401 with
// account_disabled says the account is disabled; a bare 401 says the sign-in was rejected.
std::string friendly_sign_in_error(std::uint16_t status, const json::Node& body) {
  std::optional<std::string> code;
  // A code that isn't a string counts as absent, and errors.detail is tried instead.
  const auto* error_code = pointer(body, "error", "code");
  if (error_code && error_code->kind() == json::Node::Kind::string) {
    code = error_code->as_string();
  } else if (const auto* detail = pointer(body, "errors", "detail");
             detail && detail->kind() == json::Node::Kind::string) {
    code = detail->as_string();
  }
  if (code) {
    static constexpr std::pair<std::string_view, std::string_view> known[] = {
        {"invalid_token", "sign-in was rejected — run zarn init to try again"},
        {"email_verified", "verify your email, then run zarn init again"},
        {"email_not_verified", "verify your email, then run zarn init again"},
        {"account_disabled", "your account is disabled — contact your admin"},
        {"disposable_email", "sign-ups from disposable email domains aren't allowed"},
        {"fusionauth_unavailable", "couldn't reach the sign-in service — give it a moment and try again"},
        {"onboarding_misconfigured", "sign-in isn't configured on this server yet — try again later"},
    };
    // An unknown code isn't shown; it falls through to the status.
    for (const auto& [name, text] : known)
      if (*code == name) return std::string(text);
  }
  switch (status) {
    case 401: return "sign-in was rejected — run zarn init to try again";
    case 404:
      return "this server doesn't support keyless sign-in yet — pass --user-api-key <" +
             std::string(build::user_key_prefix) + "…>";
    case 422: return "sign-ups from disposable email domains aren't allowed";
    case 503: return "sign-in isn't available on this server right now — try again later";
    default: break;
  }
  // 503 has its own text above, so this takes the other server errors. What remains, such as 418,
  // is shown by number.
  if (status >= 500) return "something went wrong on our end — give it a moment and try again";
  return "sign-in didn't go through (HTTP " + status_text(status) + ") — try again";
}

// Redacts before cutting; the other way round, a secret cut in half might no longer be recognised.
std::string loggable_body(const json::Node& body, std::string_view id_token) {
  constexpr std::size_t limit = 256;
  std::string text = json::to_json(redacted(body, id_token, false));
  if (text.size() <= limit) return text;
  // Steps back over continuation bytes. If a three-byte character fills 255 to 257, the cut moves
  // from 256 to 255 and the whole character goes. The ellipsis is added beyond the limit.
  std::size_t cut = limit;
  // Never split a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  text += "…";
  return text;
}

}  // namespace zarn::auth
