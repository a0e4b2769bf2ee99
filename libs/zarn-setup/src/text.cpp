#include <zarn/setup/text.hpp>

#include <cstring>

namespace zarn::setup {

namespace {

// The length of the valid UTF-8 sequence at the start of `s`, or 0 with
// `bad` set to how many bytes form an invalid prefix (at least 1).
std::size_t utf8_sequence(std::string_view s, std::size_t& bad) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) len = 2;
  else if (c == 0xE0) len = 3, lo = 0xA0;
  else if (c >= 0xE1 && c <= 0xEC) len = 3;
  else if (c == 0xED) len = 3, hi = 0x9F;
  else if (c >= 0xEE && c <= 0xEF) len = 3;
  else if (c == 0xF0) len = 4, lo = 0x90;
  else if (c >= 0xF1 && c <= 0xF3) len = 4;
  else if (c == 0xF4) len = 4, hi = 0x8F;
  else {
    bad = 1;
    return 0;
  }
  for (std::size_t i = 1; i < len; ++i) {
    unsigned char first_lo = i == 1 ? lo : 0x80, first_hi = i == 1 ? hi : 0xBF;
    if (i >= s.size() || b(i) < first_lo || b(i) > first_hi) {
      bad = i;
      return 0;
    }
  }
  return len;
}

// The code point of the valid sequence of `len` bytes at the start of `s`.
char32_t decode(std::string_view s, std::size_t len) {
  auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The length of the white-space character at the start of `s`, or 0.
std::size_t space_at(std::string_view s) {
  std::size_t bad = 0;
  auto n = utf8_sequence(s, bad);
  return n && is_white_space(decode(s, n)) ? n : 0;
}

// The length of the white-space character that ends `s`, or 0.
std::size_t space_before_end(std::string_view s) {
  for (std::size_t len = 1; len <= 4 && len <= s.size(); ++len) {
    auto tail = s.substr(s.size() - len);
    std::size_t bad = 0;
    if (utf8_sequence(tail, bad) == len) return is_white_space(decode(tail, len)) ? len : 0;
  }
  return 0;
}

}  // namespace

bool valid_utf8(std::string_view s) {
  while (!s.empty()) {
    std::size_t bad = 0;
    auto n = utf8_sequence(s, bad);
    if (n == 0) return false;
    s.remove_prefix(n);
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    std::size_t bad = 0;
    auto n = utf8_sequence(s, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      s.remove_prefix(bad);
    } else {
      out.append(s.substr(0, n));
      s.remove_prefix(n);
    }
  }
  return out;
}

std::string display(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string os_error_text(int error_number) {
  char buf[256];
  // The GNU strerror_r returns the message, which need not be in `buf`.
  const char* message = ::strerror_r(error_number, buf, sizeof buf);
  return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

bool has_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

std::filesystem::path join(const std::filesystem::path& left, std::string_view right) {
  const auto& l = left.native();
  if (l.empty()) return std::filesystem::path(std::string(right));
  if (l.back() == '/') return std::filesystem::path(l + std::string(right));
  return std::filesystem::path(l + "/" + std::string(right));
}

std::string_view trim_unicode(std::string_view text) {
  while (!text.empty()) {
    auto n = space_at(text);
    if (!n) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    auto n = space_before_end(text);
    if (!n) break;
    text.remove_suffix(n);
  }
  return text;
}

std::string_view last_word(std::string_view text) {
  text = trim_unicode(text);
  std::size_t start = text.size();
  // Walk back over the last word, one character at a time.
  while (start > 0) {
    auto n = space_before_end(text.substr(0, start));
    if (n) break;
    std::size_t step = 1;
    while (step < start && (static_cast<unsigned char>(text[start - step]) & 0xC0) == 0x80) ++step;
    start -= step;
  }
  return text.substr(start);
}

}  // namespace zarn::setup
