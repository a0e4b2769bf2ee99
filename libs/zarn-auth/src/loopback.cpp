#include <zarn/auth/loopback.hpp>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <list>
#include <map>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <zarn/auth/pkce.hpp>
#include <zarn/auth/shown.hpp>
#include <zarn/auth/url.hpp>

#include "detail/utf8.hpp"

namespace zarn::auth {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Failures come back as an error code in the tuple, not as exceptions, so the coroutines below can
// test them and still clean up.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

constexpr std::string_view page_signed_in = "Signed in — you can close this tab and return to your terminal.";
constexpr std::string_view page_failed = "Sign-in failed — you can close this tab and return to your terminal.";
constexpr std::string_view page_unverified =
    "Sign-in couldn't be verified — you can close this tab and return to your terminal.";
constexpr std::string_view page_incomplete =
    "Sign-in callback was incomplete — you can close this tab and return to your terminal.";
constexpr std::string_view page_malformed = "Malformed sign-in callback.";

// A reply without an outcome decides nothing: the browser gets its page and the sign-in goes on
// waiting.
CallbackReply reply(std::uint16_t status, std::string_view body) { return {std::nullopt, status, std::string(body)}; }

std::string_view reason(std::uint16_t status) {
  if (status == 404) return "Not Found";
  if (status == 400) return "Bad Request";
  return "OK";
}

// Sockets must not reach the browser that xdg-open starts.
void close_on_exec(int fd) {
  // The old flags are read first and kept; if they can't be read, the descriptor is left as it is.
  int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace

CallbackReply ok_response(std::string_view page, std::optional<CallbackOutcome> outcome) {
  return {std::move(outcome), 200, std::string(page)};
}

// Judges one request in a fixed order: path, state, error, code. The state is checked before error
// or code is looked at, so a request that lacks it can't end the sign-in. With state S expected,
// /callback?state=S&code=abc gives 200 and the outcome abc, while state=T gives 400 and no
// outcome.
CallbackReply handle_callback(std::string_view target, std::string_view expected_state) {
  // The request line carries just a path and query; the prefix makes it a full URL for parse_url.
  auto url = parse_url("http://127.0.0.1" + std::string(target));
  if (!url) return reply(400, page_malformed);
  if (url->path != "/callback") return reply(404, "");
  std::map<std::string, std::string> query;
  parse_query(url->query, query);
  auto state = query.find("state");
  if (state == query.end() || !equal_constant_time(state->second, expected_state)) return reply(400, page_unverified);
  // An error outranks a code when both are present. It also decides the sign-in, though the
  // browser gets status 200.
  if (auto error = query.find("error"); error != query.end())
    return ok_response(page_failed, std::unexpected("sign-in failed: " + shown_text(error->second, shown_error_limit)));
  // An empty code counts as missing and falls through to the incomplete page, leaving the sign-in
  // undecided.
  if (auto code = query.find("code"); code != query.end() && !code->second.empty())
    return ok_response(page_signed_in, CallbackOutcome(code->second));
  return reply(400, page_incomplete);
}

// Takes the second word of the first line: GET /callback?code=1 HTTP/1.1 gives /callback?code=1.
// The method is not looked at. Empty input or fewer than two words gives nothing.
std::optional<std::string> request_target(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  std::string text = to_text_lossy(bytes);
  std::string_view line(text);
  if (auto nl = line.find('\n'); nl != std::string_view::npos) {
    line = line.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  // Words split at runs of white space; the second is the target.
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < line.size() && words.size() < 2;) {
    std::size_t len;
    char32_t c = detail::decode_at(line, i, len);
    bool space = len > 0 && is_white_space(c);
    // A zero length would stall the loop, so the byte is stepped over and counts as part of a
    // word.
    if (len == 0) len = 1;
    if (space && start != std::string_view::npos) {
      words.push_back(line.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  // A target that runs to the end of the line has no space to close it: GET /callback leaves start
  // at 4 with one word stored.
  if (words.size() < 2 && start != std::string_view::npos) words.push_back(line.substr(start));
  if (words.size() < 2) return std::nullopt;
  return std::string(words[1]);
}

// Takes what still fits and drops the rest. Reading is complete at a newline or a full buffer;
// after that further bytes are ignored.
bool RequestReader::feed(std::string_view bytes) {
  if (m_complete) return true;
  auto taken = bytes.substr(0, room());
  // Searching the new bytes is enough, since an earlier newline would have completed the reader
  // already.
  m_complete = taken.find('\n') != std::string_view::npos;
  m_bytes.append(taken);
  if (room() == 0) m_complete = true;
  return m_complete;
}

std::string response_bytes(const CallbackReply& r) {
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + std::string(reason(r.status)) + "\r\n";
  out += "Content-Type: text/plain; charset=utf-8\r\n";
  // Counts bytes, not characters: the dash in the page texts takes three in UTF-8.
  out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += r.body;
  return out;
}

// One accepted connection and its deadline.
struct CallbackConnection {
  // The timer takes its executor from the member socket, so socket must stay declared before
  // deadline.
  explicit CallbackConnection(tcp::socket s) : socket(std::move(s)), deadline(socket.get_executor()) {}
  tcp::socket socket;
  asio::steady_timer deadline;
  // Still waiting for its request: it may make room for a newer one.
  bool reading = true;
  // Which arming of the deadline is current; an older one that fired late
  // stops nothing.
  unsigned armed = 0;
  // Wakes a pending read or write with an error. It may run twice, once from eviction or stop()
  // and again as serve_connection ends, hence the ignored errors.
  void close() {
    boost::system::error_code ignored;
    deadline.cancel();
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }
};

// Owned jointly by the handle, the accept loop and the connections, so coroutines still winding
// down find it after the handle is gone.
struct LoopbackRedirect::Shared {
  Shared(asio::any_io_executor ex, std::string state, std::chrono::milliseconds limit)
      : acceptor(ex), outcomes(ex, 1), expected_state(std::move(state)), read_limit(limit) {}
  tcp::acceptor acceptor;
  // Room for one outcome lets a callback that arrives before next() is awaited wait here.
  asio::experimental::channel<void(boost::system::error_code, CallbackOutcome)> outcomes;
  std::string expected_state;
  std::chrono::milliseconds read_limit;
  // Open connections, oldest first.
  std::list<std::shared_ptr<CallbackConnection>> open;
  std::uint16_t port = 0;
  // Coroutines can resume after stop(), so they test this after waiting and before acting on the
  // result.
  bool stopped = false;
  // A callback has decided this sign-in; later ones decide nothing.
  bool decided = false;
  // The flow has taken the outcome.
  bool taken = false;
};

namespace {

using Shared = LoopbackRedirect::Shared;

// Stops whatever the connection waits for once `limit` has passed.
void arm_deadline(const std::shared_ptr<CallbackConnection>& conn, std::chrono::milliseconds limit) {
  // Setting a new expiry cancels the earlier wait, whose handler then returns on its error code.
  conn->deadline.expires_after(limit);
  // The weak pointer keeps the timer from prolonging the connection's life. If reading was arming
  // 1 and answering is arming 2, a late handler holding 1 sees 2 and leaves the write alone.
  conn->deadline.async_wait([weak = std::weak_ptr(conn), armed = ++conn->armed](boost::system::error_code ec) {
    if (ec) return;
    if (auto c = weak.lock(); c && c->armed == armed) {
      boost::system::error_code ignored;
      c->socket.cancel(ignored);
    }
  });
}

// Answers one connection: reads until the first line is in (or the buffer
// is full, the peer stops sending or the deadline passes), answers once, and
// offers the outcome to the flow if this is the sign-in's first.
asio::awaitable<void> serve_connection(std::shared_ptr<Shared> shared, std::shared_ptr<CallbackConnection> conn) {
  std::array<char, callback_buffer_size> buffer{};
  RequestReader reader;
  arm_deadline(conn, shared->read_limit);
  // The reader completes when its room runs out, so the loop doesn't go on to ask for a read of
  // zero bytes.
  while (!reader.complete()) {
    auto [ec, n] = co_await conn->socket.async_read_some(asio::buffer(buffer.data(), reader.room()), use_tuple);
    // Fed before the error is looked at, so bytes that came with it still count.
    reader.feed(std::string_view(buffer.data(), n));
    if (ec) break;
  }
  // From here the accept loop can't evict this connection to make room.
  conn->reading = false;
  auto target = request_target(reader.bytes());
  // The deadline merely cancels the read, so a first line without its newline can still be
  // answered. Eviction and stop() close the socket, and then nothing is sent.
  if (target && !shared->stopped && conn->socket.is_open()) {
    auto answer = handle_callback(*target, shared->expected_state);
    bool first = answer.outcome && !shared->decided;
    // Set before the write suspends, so a second valid callback arriving meanwhile is not taken as
    // first.
    if (answer.outcome) shared->decided = true;
    auto bytes = response_bytes(answer);
    arm_deadline(conn, shared->read_limit);
    co_await asio::async_write(conn->socket, asio::buffer(bytes), use_tuple);
    // Sent after the write, so the page is out before the flow can wake and stop the listener. A
    // failed write doesn't hold the outcome back.
    if (first && !shared->stopped) shared->outcomes.try_send(boost::system::error_code{}, std::move(*answer.outcome));
  }
  conn->close();
  // Finds nothing if eviction or stop() has taken the connection off the list already.
  shared->open.remove(conn);
}

// The listener task: accepts until it is stopped or accepting fails.
asio::awaitable<void> serve_loopback_redirect(std::shared_ptr<Shared> shared) {
  for (;;) {
    auto [ec, socket] = co_await shared->acceptor.async_accept(use_tuple);
    // Tested before the error code, because stop() closes the acceptor and that ends the wait with
    // an error too.
    if (shared->stopped) co_return;
    if (ec) {
      // These concern a single attempt, not the listener, so accepting goes on.
      if (ec == asio::error::would_block || ec == asio::error::try_again || ec == asio::error::interrupted ||
          ec == asio::error::connection_aborted)
        continue;
      // The flow sees the channel closed without an outcome.
      shared->outcomes.close();
      co_return;
    }
    close_on_exec(socket.native_handle());
    // At the limit, the oldest connection still reading gives way. If all are being answered, the
    // new one is closed instead, so the list doesn't outgrow the limit.
    if (shared->open.size() >= max_callback_connections) {
      auto oldest = std::find_if(shared->open.begin(), shared->open.end(), [](const auto& c) { return c->reading; });
      if (oldest == shared->open.end()) {
        boost::system::error_code ignored;
        socket.close(ignored);
        continue;
      }
      (*oldest)->close();
      shared->open.erase(oldest);
    }
    auto conn = std::make_shared<CallbackConnection>(std::move(socket));
    shared->open.push_back(conn);
    asio::co_spawn(shared->acceptor.get_executor(), serve_connection(shared, std::move(conn)), asio::detached);
  }
}

}  // namespace

// Opens, binds and listens before spawning the accept loop, so a failure at one of these steps
// returns its message with no task left running.
std::expected<LoopbackRedirect, std::string> LoopbackRedirect::start(asio::any_io_executor ex,
                                                                       std::string expected_state,
                                                                       std::chrono::milliseconds read_limit) {
  auto shared = std::make_shared<Shared>(ex, std::move(expected_state), read_limit);
  auto fail = [](const boost::system::error_code& ec) {
    return std::unexpected("couldn't open a local sign-in listener: " + ec.message());
  };
  boost::system::error_code ec;
  // The literal loopback address, never a name that could resolve elsewhere.
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  shared->acceptor.open(endpoint.protocol(), ec);
  if (ec) return fail(ec);
  close_on_exec(shared->acceptor.native_handle());
  shared->acceptor.bind(endpoint, ec);
  if (ec) return fail(ec);
  shared->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail(ec);
  // Binding to port 0 lets the system choose, so the real number is known from here on.
  auto local = shared->acceptor.local_endpoint(ec);
  if (ec) return fail(ec);
  shared->port = local.port();
  asio::co_spawn(ex, serve_loopback_redirect(shared), asio::detached);
  return LoopbackRedirect(std::move(shared));
}

LoopbackRedirect::LoopbackRedirect(LoopbackRedirect&&) noexcept = default;

LoopbackRedirect& LoopbackRedirect::operator=(LoopbackRedirect&& other) noexcept {
  if (this != &other) {
    // Without this the old accept loop would keep its Shared alive and its port open.
    stop();
    m_shared = std::move(other.m_shared);
  }
  return *this;
}

LoopbackRedirect::~LoopbackRedirect() { stop(); }

std::uint16_t LoopbackRedirect::port() const { return m_shared ? m_shared->port : 0; }

std::string LoopbackRedirect::redirect_uri() const {
  return "http://127.0.0.1:" + std::to_string(port()) + "/callback";
}

// Gives the outcome once; later calls, a closed channel or a cancelled wait give nothing. The
// local pointer keeps Shared alive if the handle goes away during the wait.
asio::awaitable<std::optional<CallbackOutcome>> LoopbackRedirect::next() {
  auto shared = m_shared;
  if (!shared || shared->taken) co_return std::nullopt;
  auto [ec, outcome] = co_await shared->outcomes.async_receive(use_tuple);
  if (ec) co_return std::nullopt;
  shared->taken = true;
  co_return std::move(outcome);
}

void LoopbackRedirect::stop() {
  if (!m_shared || m_shared->stopped) return;
  // Set before anything is closed, so the coroutines woken by the closing see it. A second call
  // returns early.
  m_shared->stopped = true;
  boost::system::error_code ignored;
  m_shared->acceptor.close(ignored);
  // Closing doesn't resume the coroutines inside this loop; they run later through the executor,
  // so the list isn't changed while it is walked.
  for (auto& conn : m_shared->open) conn->close();
  m_shared->open.clear();
  // Whoever waits for an outcome learns there will be none.
  m_shared->outcomes.close();
}

}  // namespace zarn::auth
