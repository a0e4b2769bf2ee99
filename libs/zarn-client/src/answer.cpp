#include <zarn/client/answer.hpp>

#include <zarn/base.hpp>

#include <algorithm>
#include <optional>

namespace zarn::client {
namespace {

using Failure = std::unexpected<std::string>;

Failure bad(std::string_view what) { return std::unexpected("bad answer: " + std::string(what)); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// HTTP's optional white space: spaces and tabs only.
std::string_view trim_ows(std::string_view s) { return trim(s, " \t"); }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Calls `fn` with each trimmed element of a comma-separated list, empty ones left out.
template <class Fn>
void for_each_element(std::string_view list, Fn fn) {
  while (!list.empty()) {
    auto comma = list.find(',');
    auto element = trim_ows(list.substr(0, comma));
    if (!element.empty()) fn(element);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
}

// The next line of a head, without its line feed and a carriage return before it.
std::string_view next_line(std::string_view& head) {
  auto lf = head.find('\n');
  auto line = head.substr(0, lf);
  head = lf == std::string_view::npos ? std::string_view{} : head.substr(lf + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// What the fields of a head say about the body's framing.
struct FramingFields {
  std::optional<std::uint64_t> length;
  bool length_malformed = false;
  bool transfer_coded = false;
  bool chunked = false;  // chunked is the last transfer coding

  void field(std::string_view name, std::string_view value) {
    if (iequals(name, "content-length")) {
      // Repeats are allowed only when they all agree.
      bool any = false;
      for_each_element(value, [&](std::string_view element) {
        any = true;
        std::uint64_t n = 0;
        for (char c : element) {
          if (!is_digit(c) || n > (UINT64_MAX - 9) / 10) {
            length_malformed = true;
            return;
          }
          n = n * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (length && *length != n) length_malformed = true;
        length = n;
      });
      if (!any) length_malformed = true;
    } else if (iequals(name, "transfer-encoding")) {
      transfer_coded = true;
      for_each_element(value, [&](std::string_view coding) {
        chunked = iequals(trim_ows(coding.substr(0, coding.find(';'))), "chunked");
      });
    }
  }
};

}  // namespace

std::expected<std::size_t, std::string> AnswerReader::read(std::string_view in, std::string& body) {
  auto append = [&body](std::string_view bytes) { body.append(bytes); };
  return read(in, BodySink(append));
}

std::expected<std::size_t, std::string> AnswerReader::read(std::string_view in, BodySink body) {
  if (!in.empty()) m_seen = true;
  if (m_stage == Stage::head) return read_head(in);
  if (m_stage == Stage::done) return 0;
  switch (m_framing) {
    case Framing::close:
      if (!in.empty()) body(in);
      return in.size();
    case Framing::length: {
      auto n = static_cast<std::size_t>(std::min<std::uint64_t>(m_left, in.size()));
      if (n > 0) body(in.substr(0, n));
      m_left -= n;
      if (m_left == 0) m_stage = Stage::done;
      return n;
    }
    case Framing::chunked:
      return read_chunked(in, body);
    case Framing::none:
      break;
  }
  m_stage = Stage::done;
  return 0;
}

std::expected<void, std::string> AnswerReader::close() {
  if (m_stage == Stage::body && m_framing == Framing::close) m_stage = Stage::done;
  if (m_stage == Stage::done) return {};
  if (!m_seen) return std::unexpected("end of stream");
  return std::unexpected("partial message");
}

std::expected<std::size_t, std::string> AnswerReader::read_head(std::string_view in) {
  std::size_t consumed = 0;
  for (;;) {
    auto rest = in.substr(consumed);
    // The head ends at a blank line: a line feed followed by a line feed, or by a
    // carriage return and a line feed. Nothing past the allowance is searched.
    auto window = rest.substr(0, std::min(rest.size(), m_head_left + 1));
    std::size_t end = std::string_view::npos;
    std::size_t lf = window.find('\n', m_scanned);
    while (lf != std::string_view::npos) {
      if (lf + 1 < window.size() && window[lf + 1] == '\n') {
        end = lf + 2;
        break;
      }
      if (lf + 2 < window.size() && window[lf + 1] == '\r' && window[lf + 2] == '\n') {
        end = lf + 3;
        break;
      }
      lf = window.find('\n', lf + 1);
    }
    if (end == std::string_view::npos) {
      if (window.size() > m_head_left) return bad("head larger than 64 KiB");
      // A line feed in the last two bytes may yet begin the blank line.
      m_scanned = window.size() >= 2 ? window.size() - 2 : 0;
      return consumed;
    }
    if (end > m_head_left) return bad("head larger than 64 KiB");
    bool final_head = ZARN_TRY(parse_head(rest.substr(0, lf + 1)));
    m_head_left -= end;
    m_scanned = 0;
    consumed += end;
    if (final_head) return consumed;
  }
}

std::expected<bool, std::string> AnswerReader::parse_head(std::string_view head) {
  // HTTP-version SP status-code [SP reason-phrase]
  auto line = next_line(head);
  if (line.size() < 12 || !line.starts_with("HTTP/") || !is_digit(line[5]) || line[6] != '.' || !is_digit(line[7]) ||
      line[8] != ' ' || !is_digit(line[9]) || !is_digit(line[10]) || !is_digit(line[11]) ||
      (line.size() > 12 && line[12] != ' '))
    return bad("malformed status line");
  unsigned status = static_cast<unsigned>((line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0'));
  if (status < 100 || status > 599) return bad("status " + std::string(line.substr(9, 3)) + " outside 100 to 599");

  FramingFields framing;
  // A field folded onto further lines is one value, the folds read as spaces.
  std::string_view name;
  std::string_view value;
  std::string folded;
  bool is_folded = false;
  auto finish_field = [&] {
    if (!name.empty()) framing.field(name, is_folded ? std::string_view(folded) : value);
    name = {};
    is_folded = false;
  };
  while (!head.empty()) {
    line = next_line(head);
    if (line.empty()) return bad("malformed header line");
    if (line.front() == ' ' || line.front() == '\t') {
      if (name.empty()) return bad("malformed header line");
      if (!is_folded) folded.assign(value);
      is_folded = true;
      folded += ' ';
      folded += trim_ows(line);
      continue;
    }
    finish_field();
    auto colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos ||
        !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon), is_token_char))
      return bad("malformed header line");
    name = line.substr(0, colon);
    value = trim_ows(line.substr(colon + 1));
  }
  finish_field();

  if (status < 200 && status != 101) return false;
  m_status = status;
  m_stage = Stage::body;
  if (status < 200 || status == 204 || status == 304) {
    m_framing = Framing::none;
  } else if (framing.transfer_coded) {
    // A transfer coding other than chunked last leaves only the close to end the body.
    m_framing = framing.chunked ? Framing::chunked : Framing::close;
  } else if (framing.length_malformed) {
    return bad("malformed content-length");
  } else if (framing.length) {
    m_framing = Framing::length;
    m_left = *framing.length;
  } else {
    m_framing = Framing::close;
  }
  if (m_framing == Framing::none || (m_framing == Framing::length && m_left == 0)) m_stage = Stage::done;
  return true;
}

std::expected<std::size_t, std::string> AnswerReader::read_chunked(std::string_view in, BodySink body) {
  // chunk = chunk-size [; extensions] EOL data EOL, until a size of 0, then trailer
  // lines up to a blank one. EOL is a line feed, a carriage return before it allowed.
  std::size_t i = 0;
  auto line_byte = [&]() -> std::expected<void, std::string> {
    if (++m_line > answer_head_limit)
      return bad(m_chunk == Chunk::trailer ? "trailer larger than 64 KiB" : "chunk line larger than 64 KiB");
    return {};
  };
  auto size_line_done = [&] {
    m_line = 0;
    m_digits = 0;
    m_blank = Blank::nothing;
    m_chunk = m_left == 0 ? Chunk::trailer : Chunk::data;
  };
  while (i < in.size()) {
    char c = in[i];
    switch (m_chunk) {
      case Chunk::size: {
        int v = hex_value(c);
        if (v < 0) {
          if (m_line == 0) return bad("malformed chunk size");
          m_chunk = Chunk::size_tail;
          continue;
        }
        if (m_digits > 0 || v != 0) ++m_digits;
        if (m_digits > 15) return bad("chunk size too large");
        m_left = m_left * 16 + static_cast<std::uint64_t>(v);
        if (auto ok = line_byte(); !ok) return std::unexpected(std::move(ok).error());
        ++i;
        break;
      }
      case Chunk::size_tail:
        if (c != ';' && c != '\r' && c != '\n' && c != ' ' && c != '\t') return bad("malformed chunk size");
        // Counted as the size line's before the line ends: a count left over
        // would let the next size line begin with anything.
        if (auto ok = line_byte(); !ok) return std::unexpected(std::move(ok).error());
        ++i;
        if (c == ';') m_chunk = Chunk::extension;
        else if (c == '\r') m_chunk = Chunk::size_end;
        else if (c == '\n') size_line_done();
        break;
      case Chunk::extension:
        // Extensions are not used; they are passed over up to the line feed.
        if (auto ok = line_byte(); !ok) return std::unexpected(std::move(ok).error());
        ++i;
        if (c == '\n') size_line_done();
        break;
      case Chunk::size_end:
        if (c != '\n') return bad("malformed chunk size");
        ++i;
        size_line_done();
        break;
      case Chunk::data: {
        auto n = static_cast<std::size_t>(std::min<std::uint64_t>(m_left, in.size() - i));
        if (n > 0) body(in.substr(i, n));
        i += n;
        m_left -= n;
        if (m_left == 0) m_chunk = Chunk::data_end;
        break;
      }
      case Chunk::data_end:
        if (c == '\r') m_chunk = Chunk::data_lf;
        else if (c == '\n') m_chunk = Chunk::size;
        else return bad("malformed chunk");
        ++i;
        break;
      case Chunk::data_lf:
        if (c != '\n') return bad("malformed chunk");
        m_chunk = Chunk::size;
        ++i;
        break;
      case Chunk::trailer:
        // Trailer fields are not used; the section is bounded as a whole.
        if (auto ok = line_byte(); !ok) return std::unexpected(std::move(ok).error());
        ++i;
        if (c == '\n') {
          if (m_blank != Blank::content) {
            m_stage = Stage::done;
            return i;
          }
          m_blank = Blank::nothing;
        } else if (c == '\r' && m_blank == Blank::nothing) {
          m_blank = Blank::cr;
        } else {
          m_blank = Blank::content;
        }
        break;
    }
  }
  return i;
}

}  // namespace zarn::client
