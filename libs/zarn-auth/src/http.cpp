/*
 * Fetches over HTTP with libcurl, each transfer on a thread of its own so that the awaiting
 * coroutine holds no worker. send() vets the address, runs perform() through off_thread and
 * decides every redirect itself, starting a new transfer for each hop. The Handoff carries the
 * result back and, when the waiter leaves, the request to stop. A failure before any status is an
 * error; one after it keeps the status and goes into body_error.
 */
#include <zarn/auth/http.hpp>

#include <curl/curl.h>

#include <atomic>
#include <mutex>

#include "detail/off_thread.hpp"

namespace zarn::auth {

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The flag tells a transfer stopped for its size from other failures, since libcurl reports only a
// write error for it.
struct Sink {
  std::string body;
  bool too_large = false;
};

// Returning fewer bytes than were offered makes libcurl abort the transfer. The size is tested
// before appending, so the body never exceeds max_body_size, and one of exactly that size is kept.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t n = size * count;
  if (sink->body.size() + n > max_body_size) {
    sink->too_large = true;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

std::string describe(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail && *detail) text += ": " + std::string(detail);
  // One line, whatever the library wrote.
  for (auto& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool is_redirect(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Runs on the work thread until the transfer ends or the waiter gives up; both ways reach the same
// clean-up at the end.
HttpResult perform(detail::Handoff<HttpResult>& handoff, const HttpRequest& request, const std::string& scheme,
                   std::chrono::milliseconds limit) {
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  if (!easy || !multi) {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    return std::unexpected("the HTTP client could not be created");
  }
  char error[CURL_ERROR_SIZE] = {};
  Sink sink;
  curl_slist* headers = nullptr;
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  // Only the scheme fetchable_url allowed for this address; the library
  // itself follows no redirect (send() decides each one).
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, scheme.c_str());
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // The limit covers the whole transfer, from name lookup to the last body byte.
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  // Without this libcurl may use signals for timeouts, which does not suit a program with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // A stopped transfer must not wait for a name lookup to finish.
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  if (request.method == HttpRequest::Method::Post) {
    // The size has to be set before the copy: libcurl then copies that many bytes instead of
    // stopping at the first NUL.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
    std::string type = "Content-Type: " + request.content_type;
    headers = curl_slist_append(headers, type.c_str());
    // Sent at once, without waiting for a "100 Continue".
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  }
  curl_multi_add_handle(multi, easy);

  std::atomic<bool> stop{false};
  // The hook runs on the waiter's side under the Handoff's mutex. It sets the flag before waking
  // the poll, so the loop sees it at once. It refers to locals of this function, so it must be
  // cleared before they go.
  bool started = handoff.set_abort([&stop, multi] {
    stop = true;
    curl_multi_wakeup(multi);
  });
  // When the waiter has already left, 0 skips the loop and nothing is sent.
  int running = started ? 1 : 0;
  while (running > 0 && !stop) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    if (running == 0) break;
    // Returns on socket activity, a wake-up or after a second at most.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  // From here on nobody may wake the multi handle.
  handoff.set_abort({});

  HttpResult result = std::unexpected("request cancelled");
  if (!stop && started) {
    // Stands as the error when the loop broke off without a finished-transfer message.
    CURLcode code = CURLE_FAILED_INIT;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE) code = msg->data.result;
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // The status is 0 when no response arrived; the upper bound keeps the cast below from
    // wrapping.
    if (status <= 0 || status > 65535) {
      result = std::unexpected(describe(code, error));
    } else {
      HttpResponse response;
      response.status = static_cast<std::uint16_t>(status);
      // Size is tested first because code is an error in that case too and would give a vaguer
      // text.
      if (sink.too_large) response.body_error = "response body too large";
      else if (code != CURLE_OK) response.body_error = describe(code, error);
      else response.body = std::move(sink.body);
      char* location = nullptr;
      // libcurl resolves a relative Location to an absolute URL here. The string belongs to the
      // easy handle, so it is copied before the clean-up.
      if (is_redirect(response.status) && curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
          location)
        response.location = location;
      result = std::move(response);
    }
  }
  // The easy handle leaves the multi handle before either is freed, and the header list goes last
  // because the transfer refers to it.
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  curl_multi_cleanup(multi);
  curl_slist_free_all(headers);
  return result;
}

}  // namespace

std::expected<Url, std::string> fetchable_url(std::string_view text) {
  auto url = parse_url(text);
  if (!url) return std::unexpected("unusable address: " + url.error());
  if (url->scheme == "https") return url;
  if (url->scheme == "http" && is_loopback_host(url->host)) return url;
  if (url->scheme == "http") return std::unexpected("plain http is used only for a loopback address, not " + url->host);
  return std::unexpected("only https addresses are fetched, not " + url->scheme);
}

// The host must stay the same, though the port may change. http may move up to https, but https
// never drops to http.
bool redirect_allowed(const Url& from, const Url& to) {
  if (to.host != from.host) return false;
  if (to.scheme == "https") return true;
  return to.scheme == "http" && from.scheme == "http" && is_loopback_host(from.host);
}

boost::asio::awaitable<HttpResult> HttpClient::send(HttpRequest request) const {
  // Here rather than on the transfer's thread: the library's set-up cannot be
  // stopped, and a cancelled transfer's thread is no longer waited for.
  global_init();
  auto target = fetchable_url(request.url);
  if (!target) co_return std::unexpected(std::move(target).error());
  // A POST is never followed, so its body goes to no second address.
  bool follow = request.redirects == HttpRequest::Redirects::SameHost && request.method == HttpRequest::Method::Get;
  // Up to max_redirects + 1 requests are made: with a maximum of 2, hops 0, 1 and 2 are fetched,
  // and a further redirect is returned as the answer.
  for (int hops = 0;; ++hops) {
    // What the library fetches is the address as read here.
    request.url = target->href;
    auto limit = m_limit;
    // Named first: g++ 12 destroys a temporary argument of a co_await twice.
    auto work = [request, scheme = target->scheme, limit](detail::Handoff<HttpResult>& handoff) {
      // Each hop gets the full limit again, so a redirected request can take several times as
      // long.
      return perform(handoff, request, scheme, limit);
    };
    auto value = co_await detail::off_thread<HttpResult>(std::move(work));
    if (!value) co_return std::unexpected("request cancelled");
    auto& result = *value;
    if (!follow || !result || result->location.empty() || hops == max_redirects) co_return std::move(result);
    auto next = parse_url(result->location);
    // A redirect elsewhere is not followed: the caller gets it as the answer.
    if (!next || !redirect_allowed(*target, *next)) co_return std::move(result);
    target = std::move(next);
  }
}

}  // namespace zarn::auth
