#include <zarn/desktop/desktop_entry.hpp>

#include <string_view>

#include <zarn/json/reader.hpp>

namespace zarn::desktop::login_item {

namespace {

// Characters that an Exec line must quote.
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
// Characters escaped with a backslash inside quotes.
constexpr std::string_view escaped_in_quotes = "\"`$\\";

bool unrepresentable(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f; }

// One argument after the quoting rule and the field-code escape.
std::string quote_argument(std::string_view arg) {
  bool quote = arg.empty() || arg.find_first_of(reserved) != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (char c : arg) {
    if (quote && escaped_in_quotes.find(c) != std::string_view::npos) out += '\\';
    out += c;
    if (c == '%') out += '%';
  }
  if (quote) out += '"';
  return out;
}

// A key-file string value: backslash and the white-space controls escaped.
std::string escape_string_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
  return out;
}

}  // namespace

std::expected<std::string, std::string> exec_value(std::span<const std::string> argv) {
  std::string line;
  for (const auto& arg : argv) {
    for (char c : arg)
      if (unrepresentable(static_cast<unsigned char>(c)))
        return std::unexpected("the launch argument " + json::debug_quoted(arg) +
                               " holds a control character that a desktop entry cannot hold");
    if (!line.empty()) line += ' ';
    line += quote_argument(arg);
  }
  return escape_string_value(line);
}

}  // namespace zarn::desktop::login_item
