#include <zarn/base.hpp>
#include <zarn/json/utf8.hpp>

namespace zarn {

using json::utf8_step;

bool valid_utf8(std::string_view s) {
  char32_t cp;
  while (!s.empty()) {
    int step = utf8_step(s, cp);
    if (step < 0) return false;
    s.remove_prefix(static_cast<std::size_t>(step));
  }
  return true;
}

std::string to_text_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t cp;
  while (!bytes.empty()) {
    int step = utf8_step(bytes, cp);
    if (step > 0) {
      out.append(bytes.substr(0, static_cast<std::size_t>(step)));
      bytes.remove_prefix(static_cast<std::size_t>(step));
    } else {
      out += "\xEF\xBF\xBD";
      bytes.remove_prefix(static_cast<std::size_t>(-step));
    }
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// The length of the white-space character at the start of `s`, or 0.
std::size_t space_at(std::string_view s) {
  char32_t cp;
  int step = utf8_step(s, cp);
  return step > 0 && is_white_space(cp) ? static_cast<std::size_t>(step) : 0;
}

// The length of the white-space character that ends `s`, or 0: the shortest
// tail that is one well-formed character decides.
std::size_t space_before_end(std::string_view s) {
  for (std::size_t len = 1; len <= 4 && len <= s.size(); ++len) {
    auto tail = s.substr(s.size() - len);
    char32_t cp;
    if (utf8_step(tail, cp) == static_cast<int>(len)) return is_white_space(cp) ? len : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
  while (!text.empty())
    if (auto n = space_at(text)) text.remove_prefix(n);
    else break;
  while (!text.empty())
    if (auto n = space_before_end(text)) text.remove_suffix(n);
    else break;
  return text;
}

}  // namespace zarn
