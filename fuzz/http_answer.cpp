// The client's reading of an HTTP answer (heads, then a body by length, by
// chunks or to the close): whatever the bytes, the reader ends in an answer or
// in one of its failure texts, never holds more body than it was given,
// never consumes more than it was handed, reads the same answer whether the
// bytes arrive in one piece or in many, and agrees with a plain model: an
// independent decoder of the whole bytes, written from the rules the reader
// states, that gives the same status, body, bytes left over and failure text.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zarn/client/answer.hpp>

#include "fuzz_support.hpp"

namespace {

using zarn::client::AnswerReader;

struct Outcome {
  std::expected<std::string, std::string> answer;  // "status|body", or the failure text
  std::size_t left = 0;                            // bytes after the answer, not consumed
  bool operator==(const Outcome&) const = default;
};

// Hands the bytes over as the client does, keeping what the reader leaves.
Outcome read(std::string_view bytes, zarn::fuzz::Cuts* cuts) {
  AnswerReader reader;
  std::string pending;
  std::string body;
  std::size_t handed = 0;
  std::size_t at = 0;
  std::optional<std::string> failure;
  while (at < bytes.size() && !failure) {
    std::size_t n = cuts ? cuts->next(bytes.size() - at) : bytes.size() - at;
    pending.append(bytes.substr(at, n));
    at += n;
    while (!pending.empty() && reader.stage() != AnswerReader::Stage::done) {
      auto used = reader.read(pending, body);
      if (!used) {
        failure = used.error();
        break;
      }
      ZARN_FUZZ_EXPECT(*used <= pending.size(), bytes);
      handed += *used;
      if (*used == 0) break;
      pending.erase(0, *used);
    }
    ZARN_FUZZ_EXPECT(body.size() <= at, bytes);
  }
  if (failure) return {std::unexpected(*failure), 0};
  if (reader.stage() != AnswerReader::Stage::done) {
    if (auto closed = reader.close(); !closed) return {std::unexpected(closed.error()), 0};
  }
  ZARN_FUZZ_EXPECT(reader.stage() == AnswerReader::Stage::done, bytes);
  ZARN_FUZZ_EXPECT(reader.status() >= 100 && reader.status() <= 599, bytes);
  // Passed over interim heads never end an answer, 101 aside.
  ZARN_FUZZ_EXPECT(reader.status() >= 200 || reader.status() == 101, bytes);
  ZARN_FUZZ_EXPECT(handed + pending.size() == bytes.size(), bytes);
  return {std::to_string(reader.status()) + "|" + body, pending.size()};
}


// The model: the rules of a tolerant HTTP/1.1 answer, applied to the whole
// input at once by plain scanning, with none of the reader's state.
namespace model {

constexpr std::size_t limit = 64u << 10;
constexpr std::size_t none = std::string_view::npos;

using Failure = std::unexpected<std::string>;
Failure bad(std::string_view what) { return std::unexpected("bad answer: " + std::string(what)); }
Failure partial() { return std::unexpected(std::string("partial message")); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
int hex(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool is_tchar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != none;
}
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
// The non-empty, trimmed elements of a comma-separated list.
std::vector<std::string_view> elements(std::string_view list) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    auto comma = list.find(',', start);
    auto e = trim(list.substr(start, comma == none ? none : comma - start));
    if (!e.empty()) out.push_back(e);
    if (comma == none) return out;
    start = comma + 1;
  }
}

struct Head {
  unsigned status = 0;
  std::vector<std::pair<std::string, std::string>> fields;  // lower-cased names
};

// One head: its lines, each ended by a line feed (a carriage return before it
// dropped), without the blank line.
std::expected<Head, std::string> parse_head(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto lf = text.find('\n', start);
    auto line = text.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = lf + 1;
  }
  // "HTTP/" digit "." digit SP 3DIGIT [SP reason]
  std::string_view s = lines.empty() ? std::string_view() : lines[0];
  bool shaped = s.size() >= 12 && s.substr(0, 5) == "HTTP/" && is_digit(s[5]) && s[6] == '.' && is_digit(s[7]) &&
                s[8] == ' ' && is_digit(s[9]) && is_digit(s[10]) && is_digit(s[11]) && (s.size() == 12 || s[12] == ' ');
  if (!shaped) return bad("malformed status line");
  Head head;
  head.status = static_cast<unsigned>(std::stoi(std::string(s.substr(9, 3))));
  if (head.status < 100 || head.status > 599) return bad("status " + std::string(s.substr(9, 3)) + " outside 100 to 599");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto line = lines[i];
    if (line.empty()) return bad("malformed header line");
    if (line[0] == ' ' || line[0] == '\t') {
      // A fold continues the field before it.
      if (head.fields.empty()) return bad("malformed header line");
      head.fields.back().second += ' ';
      head.fields.back().second += trim(line);
      continue;
    }
    auto colon = line.find(':');
    if (colon == 0 || colon == none) return bad("malformed header line");
    for (std::size_t k = 0; k < colon; ++k)
      if (!is_tchar(line[k])) return bad("malformed header line");
    head.fields.emplace_back(lower(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  return head;
}

// A Content-Length element as a number; none when it is not one. Lengths
// past 18446744073709551609 are refused as malformed: no body that long can
// arrive.
std::optional<std::uint64_t> length_value(std::string_view e) {
  while (e.size() > 1 && e[0] == '0') e.remove_prefix(1);
  if (e.empty() || e.size() > 20) return std::nullopt;
  for (char c : e)
    if (!is_digit(c)) return std::nullopt;
  if (e.size() == 20 && e > std::string_view("18446744073709551609")) return std::nullopt;
  return std::stoull(std::string(e));
}

struct Decoded {
  std::expected<std::string, std::string> answer;
  std::size_t left = 0;
};

Decoded fail(std::unexpected<std::string> f) { return {std::move(f), 0}; }

// A chunked body from `s` on: its bytes and where it ends.
std::expected<std::pair<std::string, std::size_t>, std::string> chunked(std::string_view s) {
  std::string body;
  std::size_t i = 0;
  for (;;) {
    // The size line: hex digits (at most 15 after leading zeros), blanks, then
    // an extension up to the line feed, or the line's end. Counted bytes: all
    // of the line but the line feed that follows a carriage return.
    std::size_t counted = 0;
    auto count = [&]() -> std::expected<void, std::string> {
      if (++counted > limit) return bad("chunk line larger than 64 KiB");
      return {};
    };
    if (i >= s.size()) return partial();
    if (hex(s[i]) < 0) return bad("malformed chunk size");
    std::uint64_t size = 0;
    int digits = 0;
    for (; i < s.size() && hex(s[i]) >= 0; ++i) {
      if (digits > 0 || hex(s[i]) != 0) ++digits;
      if (digits > 15) return bad("chunk size too large");
      size = size * 16 + static_cast<std::uint64_t>(hex(s[i]));
      if (auto ok = count(); !ok) return std::unexpected(ok.error());
    }
    bool line_done = false;
    while (!line_done) {
      if (i >= s.size()) return partial();
      char c = s[i];
      if (c != ';' && c != '\r' && c != '\n' && c != ' ' && c != '\t') return bad("malformed chunk size");
      if (auto ok = count(); !ok) return std::unexpected(ok.error());
      ++i;
      if (c == '\n') {
        line_done = true;
      } else if (c == '\r') {
        if (i >= s.size()) return partial();
        if (s[i] != '\n') return bad("malformed chunk size");
        ++i;
        line_done = true;
      } else if (c == ';') {
        // Up to and with the line feed, all counted.
        for (;;) {
          if (i >= s.size()) return partial();
          if (auto ok = count(); !ok) return std::unexpected(ok.error());
          if (s[i++] == '\n') break;
        }
        line_done = true;
      }
    }
    if (size == 0) break;
    if (s.size() - i < size) return partial();
    body.append(s.substr(i, static_cast<std::size_t>(size)));
    i += static_cast<std::size_t>(size);
    // The data's line end.
    if (i >= s.size()) return partial();
    if (s[i] == '\n') {
      ++i;
    } else if (s[i] == '\r') {
      if (i + 1 >= s.size()) return partial();
      if (s[i + 1] != '\n') return bad("malformed chunk");
      i += 2;
    } else {
      return bad("malformed chunk");
    }
  }
  // The trailer: lines up to one that is empty or a lone carriage return,
  // every byte counted against the limit.
  std::size_t counted = 0;
  std::size_t line_start = i;
  for (; i < s.size(); ++i) {
    if (++counted > limit) return bad("trailer larger than 64 KiB");
    if (s[i] != '\n') continue;
    auto line = s.substr(line_start, i - line_start);
    if (line.empty() || line == "\r") return std::pair{std::move(body), i + 1};
    line_start = i + 1;
  }
  return partial();
}

Decoded decode(std::string_view s) {
  if (s.empty()) return fail(std::unexpected(std::string("end of stream")));
  std::size_t at = 0;
  std::size_t head_left = limit;
  for (;;) {
    auto rest = s.substr(at);
    // The head ends at its first blank line: LF LF or LF CR LF.
    std::size_t lf = none, end = none;
    for (std::size_t k = 0; k < rest.size() && end == none; ++k) {
      if (rest[k] != '\n') continue;
      if (k + 1 < rest.size() && rest[k + 1] == '\n') lf = k, end = k + 2;
      else if (k + 2 < rest.size() && rest[k + 1] == '\r' && rest[k + 2] == '\n') lf = k, end = k + 3;
    }
    if (end == none) return fail(rest.size() > head_left ? bad("head larger than 64 KiB") : partial());
    if (end > head_left) return fail(bad("head larger than 64 KiB"));
    auto head = parse_head(rest.substr(0, lf + 1));
    if (!head) return fail(std::unexpected(head.error()));
    head_left -= end;
    at += end;
    // Interim answers are passed over, whatever their fields say; 101 ends.
    if (head->status < 200 && head->status != 101) continue;

    rest = s.substr(at);
    auto answer = [&](std::string body, std::size_t left) {
      return Decoded{std::to_string(head->status) + "|" + body, left};
    };
    if (head->status < 200 || head->status == 204 || head->status == 304) return answer("", rest.size());
    bool coded = false, chunked_last = false, malformed = false;
    std::optional<std::uint64_t> length;
    for (const auto& [name, value] : head->fields) {
      if (name == "transfer-encoding") {
        coded = true;
        for (auto coding : elements(value)) chunked_last = lower(trim(coding.substr(0, coding.find(';')))) == "chunked";
      } else if (name == "content-length") {
        auto list = elements(value);
        if (list.empty()) malformed = true;
        for (auto e : list) {
          auto n = length_value(e);
          if (!n || (length && *length != *n)) malformed = true;
          if (n) length = n;
        }
      }
    }
    // Chunked last wins; another coding leaves the close to end the body.
    if (coded) {
      if (!chunked_last) return answer(std::string(rest), 0);
      auto body = chunked(rest);
      if (!body) return fail(std::unexpected(body.error()));
      return answer(std::move(body->first), rest.size() - body->second);
    }
    if (malformed) return fail(bad("malformed content-length"));
    if (length) {
      if (rest.size() < *length) return fail(partial());
      return answer(std::string(rest.substr(0, static_cast<std::size_t>(*length))),
                    rest.size() - static_cast<std::size_t>(*length));
    }
    return answer(std::string(rest), 0);
  }
}

}  // namespace model

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Outcome whole = read(bytes, nullptr);
  if (!whole.answer) {
    const std::string& text = whole.answer.error();
    ZARN_FUZZ_EXPECT(text.starts_with("bad answer: ") || text == "end of stream" || text == "partial message", text);
    ZARN_FUZZ_EXPECT(text != "end of stream" || bytes.empty(), text);
  } else {
    ZARN_FUZZ_EXPECT(whole.answer->size() <= bytes.size(), bytes);
  }
  // The plain model reads the same answer, leftover and failure.
  auto plain = model::decode(bytes);
  ZARN_FUZZ_EXPECT(plain.answer == whole.answer && (!whole.answer || plain.left == whole.left),
                   std::string(bytes) + "\n reader: " + (whole.answer ? *whole.answer : whole.answer.error()) +
                       "\n model: " + (plain.answer ? *plain.answer : plain.answer.error()));
  zarn::fuzz::Cuts cuts(bytes);
  Outcome pieces = read(bytes, &cuts);
  ZARN_FUZZ_EXPECT(pieces == whole, std::string(bytes) + "\n whole: " +
                                        (whole.answer ? *whole.answer : whole.answer.error()) + "\n pieces: " +
                                        (pieces.answer ? *pieces.answer : pieces.answer.error()));
  return 0;
}
