// The only translation unit of the client that sees Asio.
#include <zarn/client/client.hpp>
#include <zarn/client/peer.hpp>

#include <zarn/client/answer.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "detail/decode.hpp"
#include "detail/line_cutter.hpp"
#include "detail/stream_queue.hpp"

namespace zarn::client {
namespace {

namespace asio = boost::asio;
using asio::awaitable;
using stream_protocol = asio::local::stream_protocol;
using boost::system::error_code;
using contract::CancellationToken;
using contract::Receiver;
using Strand = asio::strand<asio::any_io_executor>;
using detail::StreamQueue;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// A whole answer is held in memory; this bounds what a confused daemon can make us hold.
constexpr std::uint64_t answer_body_limit = 64ull << 20;
// A stream line without its line feed may not grow past this.
constexpr std::size_t stream_line_limit = 16u << 20;
// A busy stream is read in steps this large: each read is a trip through the
// scheduler, and a request's own buffer would make one per sixteen KiB.
constexpr std::size_t stream_read_size = 256u << 10;

std::unexpected<ControlError> transport(std::string text) {
  return std::unexpected(ControlError::transport(std::move(text)));
}

Result<void> check_peer(int fd) {
  if (auto trusted = check_daemon_peer(fd); !trusted) return transport("dialing daemon: " + trusted.error());
  return {};
}

// The connection's reads and writes are tried at once and waited for only
// when they would block: a read or write that can be done now then takes no
// trip through the scheduler, as an asynchronous one that completes at once
// does. The socket is in non-blocking mode.

// What the connection holds now, or, when nothing is there yet, once it is readable.
awaitable<std::tuple<error_code, std::size_t>> read_some(stream_protocol::socket& socket, asio::mutable_buffer buffer) {
  for (;;) {
    error_code ec;
    std::size_t n = socket.read_some(buffer, ec);
    if (ec != asio::error::would_block && ec != asio::error::try_again) co_return std::tuple{ec, n};
    auto [waited] = co_await socket.async_wait(stream_protocol::socket::wait_read, use_tuple);
    if (waited) co_return std::tuple{waited, std::size_t{0}};
  }
}

awaitable<error_code> write_all(stream_protocol::socket& socket, std::string_view bytes) {
  while (!bytes.empty()) {
    error_code ec;
    std::size_t n = socket.write_some(asio::buffer(bytes), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      auto [waited] = co_await socket.async_wait(stream_protocol::socket::wait_write, use_tuple);
      if (waited) co_return waited;
      continue;
    }
    if (ec) co_return ec;
    bytes.remove_prefix(n);
  }
  co_return error_code{};
}

awaitable<Result<void>> dial(stream_protocol::socket& socket, const std::filesystem::path& path) {
  stream_protocol::endpoint endpoint;
  try {
    endpoint = stream_protocol::endpoint(path.native());
  } catch (const boost::system::system_error& e) {
    co_return transport("dialing daemon: " + e.code().message());
  }
  error_code ec;
  socket.open(endpoint.protocol(), ec);
  if (!ec) socket.non_blocking(true, ec);
  // A Unix socket connects at once or is refused; only a daemon whose backlog
  // is full (EAGAIN) is waited for, as before.
  if (!ec && ::connect(socket.native_handle(), endpoint.data(), static_cast<socklen_t>(endpoint.size())) != 0) {
    int failed = errno;
    if (failed == EAGAIN || failed == EINPROGRESS) {
      auto [waited] = co_await socket.async_connect(endpoint, use_tuple);
      ec = waited;
    } else {
      ec = error_code(failed, boost::system::system_category());
    }
  }
  if (ec) co_return transport("dialing daemon: " + ec.message());
  co_return check_peer(socket.native_handle());
}

// One connection and the answer arriving on it.
struct Conn {
  explicit Conn(const asio::any_io_executor& executor) : socket(executor) {}
  stream_protocol::socket socket;
  AnswerReader reader;
  std::string pending;  // received, not yet taken by the reader
  std::array<char, 16384> chunk;
  std::vector<char> stream_chunk;  // in place of `chunk` once a stream's body is read
  std::string spent;               // pending bytes handed out by a stream's last step
  bool stopped = false;  // the caller's token fired: no new connection may start
  bool timed_out = false;  // the request's deadline passed and closed the connection

  asio::mutable_buffer read_buffer() {
    if (stream_chunk.empty()) return asio::buffer(chunk);
    return asio::buffer(stream_chunk);
  }
};

// Reads until the final head is in. A connection that fails or ends first has not
// answered ("dialing daemon: …"); a head that cannot be read is a bad answer.
awaitable<Result<void>> read_head(Conn& conn) {
  std::string unused;
  for (;;) {
    if (!conn.pending.empty()) {
      auto used = conn.reader.read(conn.pending, unused);
      if (!used) co_return transport("reading response: " + used.error());
      conn.pending.erase(0, *used);
      if (conn.reader.stage() != AnswerReader::Stage::head) co_return Result<void>{};
    }
    auto [ec, n] = co_await read_some(conn.socket, asio::buffer(conn.chunk));
    if (ec == asio::error::eof) {
      auto closed = conn.reader.close();
      co_return transport("dialing daemon: " + (closed ? std::string("end of stream") : closed.error()));
    }
    if (ec) co_return transport("dialing daemon: " + ec.message());
    conn.pending.append(conn.chunk.data(), n);
  }
}

// One step of a streamed body: the bytes already received, else one read, handed
// to `sink` where they lie, valid until the next step. True while more may follow,
// false at the body's end; else why it could not be read.
awaitable<std::expected<bool, std::string>> read_body_step(Conn& conn, BodySink sink) {
  conn.spent.clear();
  if (!conn.pending.empty()) {
    conn.spent.swap(conn.pending);
    auto used = ZARN_CO_TRY(conn.reader.read(conn.spent, sink));
    conn.pending.assign(std::string_view(conn.spent).substr(used));
    co_return conn.reader.stage() != AnswerReader::Stage::done;
  }
  if (conn.reader.stage() == AnswerReader::Stage::done) co_return false;
  auto buffer = conn.read_buffer();
  auto [ec, n] = co_await read_some(conn.socket, buffer);
  if (ec == asio::error::eof) {
    ZARN_CO_TRY(conn.reader.close());
    co_return false;
  }
  if (ec) co_return std::unexpected(ec.message());
  std::string_view in(static_cast<const char*>(buffer.data()), n);
  auto used = ZARN_CO_TRY(conn.reader.read(in, sink));
  // The reader takes every byte of a body; only what follows its end is left.
  conn.pending.append(in.substr(used));
  co_return conn.reader.stage() != AnswerReader::Stage::done;
}

// The whole body, held to `answer_body_limit`.
awaitable<Result<std::string>> read_whole_body(Conn& conn) {
  std::string body;
  auto append = [&body](std::string_view bytes) { body.append(bytes); };
  for (;;) {
    auto more = co_await read_body_step(conn, BodySink(append));
    if (!more) co_return transport("reading response: " + more.error());
    if (body.size() > answer_body_limit) co_return transport("reading response: body limit exceeded");
    if (!*more) co_return body;
  }
}

// Dials, sends the request and reads the answer's head.
awaitable<Result<void>> open(Conn& conn, const std::filesystem::path& path, std::string_view bytes) {
  // A connect would open a socket that the token's firing already closed.
  if (conn.stopped) co_return transport("request cancelled");
  auto dialed = co_await dial(conn.socket, path);
  ZARN_CO_TRY(std::move(dialed));
  auto write_ec = co_await write_all(conn.socket, bytes);
  if (write_ec) co_return transport("dialing daemon: " + write_ec.message());
  co_return co_await read_head(conn);
}

awaitable<Result<Answer>> exchange_on(Conn& conn, const std::filesystem::path& path, std::string_view bytes) {
  auto opened = co_await open(conn, path, bytes);
  ZARN_CO_TRY(std::move(opened));
  auto read = co_await read_whole_body(conn);
  auto body = ZARN_CO_TRY(std::move(read));
  co_return Answer{conn.reader.status(), std::move(body)};
}

awaitable<Result<Answer>> exchange(std::filesystem::path path, std::string bytes) {
  Conn conn(co_await asio::this_coro::executor);
  co_return co_await exchange_on(conn, path, bytes);
}

// Runs on a strand of its own. The deadline closes the connection, which
// ends whatever wait the exchange is in; racing the exchange against the
// timer as two operations cost more than the request itself.
awaitable<Result<Answer>> exchange_before(std::filesystem::path path, std::string bytes, std::string target,
                                          std::chrono::nanoseconds timeout) {
  auto conn = std::make_shared<Conn>(co_await asio::this_coro::executor);
  asio::steady_timer timer(conn->socket.get_executor(), timeout);
  // Holds the connection weakly: a deadline that fires after the exchange is
  // over finds nothing to close.
  timer.async_wait([weak = std::weak_ptr<Conn>(conn)](error_code ec) {
    auto c = weak.lock();
    if (ec || !c) return;
    error_code ignored;
    c->timed_out = true;
    c->socket.close(ignored);
  });
  auto answer = co_await exchange_on(*conn, path, bytes);
  if (conn->timed_out) co_return transport("daemon request timed out: " + target);
  co_return answer;
}

// Closes the connection when the token fires. Closing, not cancelling: a firing
// that lands between two waits (after the request is written, before the head
// is read) would find nothing to cancel and be lost, while every wait on a
// closed socket fails at once. Runs on the strand with the task.
CancellationToken::Registration watch(const CancellationToken& token, const std::shared_ptr<Conn>& conn,
                                      const Strand& strand) {
  return token.on_cancel([weak = std::weak_ptr<Conn>(conn), strand] {
    asio::post(strand, [weak] {
      if (auto c = weak.lock()) {
        error_code ignored;
        c->stopped = true;
        c->socket.close(ignored);
      }
    });
  });
}

// The task's end: the receiver sees it after every item already sent.
template <class T>
void finish(Conn& conn, StreamQueue<T>& queue) {
  error_code ignored;
  conn.socket.close(ignored);
  queue.end();
}

// Cuts the body into lines and sends what `decode` makes of each, until the
// token fires, the body ends or fails, or the receiver is gone. Each line is
// decoded straight into its place in the queue, which `decode` fills or leaves
// empty for a line that is not an item.
template <class T, class Decode>
awaitable<void> pump(std::shared_ptr<Conn> conn, CancellationToken token, std::shared_ptr<StreamQueue<T>> queue,
                     Decode decode) {
  conn->stream_chunk.resize(stream_read_size);
  detail::LineCutter lines;
  // The body's bytes of one step, where they lie: cut only once the step has
  // read well, so that no line of a failed read is sent.
  std::vector<std::string_view> pieces;
  auto collect = [&pieces](std::string_view bytes) { pieces.push_back(bytes); };
  bool gone = false;
  bool more = true;
  while (more && !gone && !token.is_cancelled()) {
    pieces.clear();
    auto read = co_await read_body_step(*conn, BodySink(collect));
    if (!read) break;
    more = *read;
    for (auto piece : pieces) {
      lines.feed(piece);
      while (auto line = lines.next()) {
        std::optional<T>* place = nullptr;
        auto got = queue->reserve(place);
        while (got == StreamQueue<T>::Place::full) {
          co_await queue->room();
          got = queue->reserve(place);
        }
        if (got == StreamQueue<T>::Place::gone) {
          gone = true;
          break;
        }
        decode(*line, *place);
        if (*place && !queue->send(*place)) {
          gone = true;
          break;
        }
      }
      if (gone) break;
    }
    if (lines.pending() > stream_line_limit) break;
  }
  finish(*conn, *queue);
}

// Event::deserialize's reading, into `place`; left empty for a line that fails.
void decode_event(std::string_view line, std::optional<domain::Event>& place) {
  json::TextReader reader(line);
  auto& event = place.emplace();
  if (!json::Codec<domain::Event>::read(reader, event) || !reader.finish()) place.reset();
}

awaitable<void> events_task(std::filesystem::path path, std::chrono::nanoseconds timeout, Strand strand,
                            CancellationToken token, std::shared_ptr<StreamQueue<domain::Event>> queue) {
  using namespace asio::experimental::awaitable_operators;
  auto conn = std::make_shared<Conn>(strand);
  try {
    auto registration = watch(token, conn, strand);
    auto bytes = request_bytes(Method::Get, "/v1/events", request_host(path), {}, ContentType::None);
    bool reached = false;
    if (bytes && !token.is_cancelled()) {
      // A daemon that takes the request and never answers would stall the feed
      // for good: the head is due within the request limit, the token ends the wait.
      asio::steady_timer timer(strand);
      timer.expires_after(timeout);
      auto outcome = co_await (open(*conn, path, *bytes) || timer.async_wait(use_tuple));
      reached = outcome.index() == 0 && std::get<0>(outcome).has_value() && !token.is_cancelled();
    }
    if (reached) {
      co_await pump<domain::Event>(conn, token, queue, decode_event);
    } else {
      finish(*conn, *queue);
    }
  } catch (const std::exception&) {
    // Out of memory at worst; the receiver sees the channel end.
    queue->end();
  }
}

awaitable<void> logs_task(std::shared_ptr<Conn> conn, Strand strand, CancellationToken token,
                          std::shared_ptr<StreamQueue<std::string>> queue) {
  try {
    auto registration = watch(token, conn, strand);
    co_await pump<std::string>(conn, token, queue, [](std::string_view line, std::optional<std::string>& place) {
      place.emplace(to_text_lossy(line));
    });
  } catch (const std::exception&) {
    queue->end();
  }
}

// The receiving end of a stream task's queue.
template <class T>
class ChannelSource final : public Receiver<T>::Source {
 public:
  using Start = std::function<void(const Strand&, const std::shared_ptr<StreamQueue<T>>&)>;

  // Starts the sending task on the reader's executor at the first receive.
  explicit ChannelSource(Start start) : m_start(std::move(start)) {}
  explicit ChannelSource(std::shared_ptr<StreamQueue<T>> queue) : m_queue(std::move(queue)) {}

  ~ChannelSource() override {
    if (m_queue) m_queue->leave();
  }

  awaitable<std::optional<T>> receive() override {
    co_await ready();
    // Only a reference to the item is held in the frame: the item itself beside
    // the result would make the frame too large for the runtime's recycled frames.
    for (;;) {
      typename StreamQueue<T>::Taken taken(*m_queue);
      if (m_queue->take(taken)) {
        if (taken.item()) co_return std::move(*taken.item());
        co_return std::nullopt;
      }
      // Nothing is held across the wait.
      co_await m_queue->more();
    }
  }

  // A batch is one lock and one resumption for every item ready, not one each.
  awaitable<bool> receive_some(std::vector<T>& out) override {
    out.clear();
    co_await ready();
    if (out.capacity() < stream_capacity) out.reserve(stream_capacity);
    for (;;) {
      switch (m_queue->take_all(out)) {
        case StreamQueue<T>::Batch::taken:
          co_return true;
        case StreamQueue<T>::Batch::ended:
          co_return false;
        case StreamQueue<T>::Batch::wait:
          break;
      }
      co_await m_queue->more();
    }
  }

 private:
  // Starts the sending task at the first receive, and hands back the places of
  // the last batch.
  awaitable<void> ready() {
    if (!m_queue) {
      auto strand = asio::make_strand(co_await asio::this_coro::executor);
      m_queue = std::make_shared<StreamQueue<T>>(strand, stream_capacity);
      m_start(strand, m_queue);
    }
    m_queue->release();
  }

  Start m_start;
  std::shared_ptr<StreamQueue<T>> m_queue;
};

awaitable<Result<void>> open_logs(std::filesystem::path path, std::shared_ptr<Conn> conn, std::string bytes) {
  auto opened = co_await open(*conn, path, bytes);
  ZARN_CO_TRY(std::move(opened));
  auto status = conn->reader.status();
  if (status >= 200 && status <= 299) co_return Result<void>{};
  auto read = co_await read_whole_body(*conn);
  auto body = ZARN_CO_TRY(std::move(read));
  co_return std::unexpected(error_from_status(status, body));
}

}  // namespace

Client::Client(std::filesystem::path socket, std::chrono::nanoseconds timeout)
    : m_socket(std::move(socket)), m_timeout(timeout) {}

awaitable<Result<Answer>> Client::request(Method method, std::string path, std::string body,
                                          Deadline deadline) const {
  auto bytes = ZARN_CO_TRY(request_bytes(method, path, request_host(m_socket), body));
  try {
    // One strand per exchange keeps the deadline and the exchange off each other's threads.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    if (deadline == Deadline::No) {
      co_return co_await asio::co_spawn(strand, exchange(m_socket, std::move(bytes)), asio::use_awaitable);
    }
    co_return co_await asio::co_spawn(strand, exchange_before(m_socket, std::move(bytes), path, m_timeout),
                                      asio::use_awaitable);
  } catch (const std::exception& e) {
    co_return transport(std::string("dialing daemon: ") + e.what());
  }
}

awaitable<Result<PingResp>> Client::ping() const {
  std::string no_body;
  auto answer = co_await request(Method::Get, "/v1/ping", std::move(no_body));
  co_return detail::decode_ping(ZARN_CO_TRY(std::move(answer)));
}

awaitable<Result<void>> Client::post_unit(std::string path, std::string body) const {
  auto got = co_await request(Method::Post, std::move(path), std::move(body));
  auto answer = ZARN_CO_TRY(std::move(got));
  if (answer.status >= 200 && answer.status <= 299) co_return Result<void>{};
  co_return std::unexpected(error_from_status(answer.status, answer.body));
}

Receiver<domain::Event> Client::events(CancellationToken token) const {
  return Receiver<domain::Event>(std::make_unique<ChannelSource<domain::Event>>(
      [path = m_socket, timeout = m_timeout, token = std::move(token)](
          const Strand& strand, const std::shared_ptr<StreamQueue<domain::Event>>& queue) {
        asio::co_spawn(strand, events_task(path, timeout, strand, token, queue), asio::detached);
      }));
}

awaitable<Result<Receiver<std::string>>> Client::logs_with_body(std::string body, CancellationToken token) const {
  auto bytes = ZARN_CO_TRY(request_bytes(Method::Post, "/v1/logs", request_host(m_socket), body));
  try {
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    auto conn = std::make_shared<Conn>(strand);
    auto opened = co_await asio::co_spawn(strand, open_logs(m_socket, conn, std::move(bytes)), asio::use_awaitable);
    ZARN_CO_TRY(std::move(opened));
    auto queue = std::make_shared<StreamQueue<std::string>>(strand, stream_capacity);
    asio::co_spawn(strand, logs_task(std::move(conn), strand, std::move(token), queue), asio::detached);
    co_return Receiver<std::string>(std::make_unique<ChannelSource<std::string>>(std::move(queue)));
  } catch (const std::exception& e) {
    co_return transport(std::string("dialing daemon: ") + e.what());
  }
}

awaitable<void> Client::noop() const { co_return; }

}  // namespace zarn::client
