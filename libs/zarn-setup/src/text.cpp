#include <zarn/setup/text.hpp>

#include <cstring>

namespace zarn::setup {

std::string display(const std::filesystem::path& path) { return to_text_lossy(path.native()); }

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

std::string_view last_word(std::string_view text) {
  text = trim_unicode(text);
  std::size_t start = text.size();
  // Walk back over the last word, one character at a time.
  while (start > 0) {
    // The text is trimmed: only white space at the end of the head shortens it.
    auto head = text.substr(0, start);
    if (trim_unicode(head).size() != head.size()) break;
    std::size_t step = 1;
    while (step < start && (static_cast<unsigned char>(text[start - step]) & 0xC0) == 0x80) ++step;
    start -= step;
  }
  return text.substr(start);
}

}  // namespace zarn::setup
