#pragma once

#include <cstddef>
#include <concepts>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

namespace zarn::client {

// What the heads of one answer may hold in all, interim answers included; also the
// limit of one chunk-size line and of a chunked body's trailer section.
inline constexpr std::size_t answer_head_limit = 64u << 10;

// Where an answer's body goes: each run of body bytes as it lies in the reader's
// input, valid only during the call. Refers to the callable; does not own it.
class BodySink {
 public:
  template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, BodySink> && std::invocable<F&, std::string_view>)
  BodySink(F& target)  // NOLINT(google-explicit-constructor): handed in place of the callable
      : m_target(&target), m_call([](void* t, std::string_view bytes) { (*static_cast<F*>(t))(bytes); }) {}

  void operator()(std::string_view bytes) const { m_call(m_target, bytes); }

 private:
  void* m_target;
  void (*m_call)(void*, std::string_view);
};

// Reads one HTTP/1.1 answer from the bytes of its connection as a tolerant reader
// does: a line may end in a line feed alone, the status line may lack its reason
// phrase, interim 1xx answers (but 101) are passed over, and chunked framing wins
// over a Content-Length beside it. Statuses outside 100 to 599 and heads over
// `answer_head_limit` are bad answers. It does no I/O: the caller hands it the bytes
// as they arrive and keeps what it did not consume. Failure texts begin with
// "bad answer: ", or are "end of stream" / "partial message" when the connection
// closed early. Any thread; not shared.
class AnswerReader {
 public:
  enum class Stage : std::uint8_t { head, body, done };

  // In the head stage: consumes nothing until a whole final head is in `in`, then
  // consumes the heads (interim ones included) and stops at the body. In the body
  // stage: consumes what `in` holds of the body, appending its bytes to `body`, and
  // stops at the body's end; bytes after it are left. Returns the bytes consumed.
  [[nodiscard]] std::expected<std::size_t, std::string> read(std::string_view in, std::string& body);
  // As above, the body's bytes handed to `body` where they lie in `in`, uncopied.
  [[nodiscard]] std::expected<std::size_t, std::string> read(std::string_view in, BodySink body);

  // The connection has ended after every byte was handed to `read`: a body that
  // runs to the close is then complete; anything else was cut short.
  [[nodiscard]] std::expected<void, std::string> close();

  Stage stage() const { return m_stage; }
  // The final answer's status, once the head stage is over.
  unsigned status() const { return m_status; }

 private:
  enum class Framing : std::uint8_t { none, length, chunked, close };
  enum class Chunk : std::uint8_t { size, size_tail, extension, size_end, data, data_end, data_lf, trailer };
  // What the current trailer line holds so far.
  enum class Blank : std::uint8_t { nothing, cr, content };

  [[nodiscard]] std::expected<std::size_t, std::string> read_head(std::string_view in);
  // One head without its blank line: true when it was the final one.
  [[nodiscard]] std::expected<bool, std::string> parse_head(std::string_view head);
  [[nodiscard]] std::expected<std::size_t, std::string> read_chunked(std::string_view in, BodySink body);

  Stage m_stage = Stage::head;
  Framing m_framing = Framing::none;
  Chunk m_chunk = Chunk::size;
  unsigned m_status = 0;
  bool m_seen = false;           // any byte of the answer arrived
  std::size_t m_head_left = answer_head_limit;
  std::size_t m_scanned = 0;     // bytes of a pending head already searched for its end
  std::uint64_t m_left = 0;      // body bytes still due (length), or of the current chunk
  std::size_t m_line = 0;        // bytes of the current chunk-size line, or of the trailer section
  int m_digits = 0;              // significant digits of the chunk size
  Blank m_blank = Blank::nothing;
};

}  // namespace zarn::client
