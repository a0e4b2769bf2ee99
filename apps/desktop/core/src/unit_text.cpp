/*
 * Reads two settings back out of unit text: the command on its first ExecStart= line, and the
 * directory that its first Environment= line assigns to ZARN_CONFIG_DIR. Both readers find their
 * line with first_value, which yields a view into the caller's text, and pass it through unquote,
 * which builds an owned string, so the results may outlive the text.
 */
#include <zarn/desktop/unit_text.hpp>

#include <zarn/base.hpp>

namespace zarn::desktop::daemon {

std::string unquote(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::string(text);
  auto inner = text.substr(1, text.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    // A backslash that ends the text has no partner and is kept; the same check keeps inner[i + 1]
    // in range.
    if (c != '\\' || i + 1 == inner.size()) {
      out += c;
      continue;
    }
    char e = inner[i + 1];
    switch (e) {
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '"': out += '"'; break;
      // An unknown escape keeps its backslash, so \x stays two characters.
      default: out += '\\'; out += e;
    }
    ++i;
  }
  return out;
}

namespace {

// The trimmed remainder of the first line that starts with `key`.
std::optional<std::string_view> first_value(std::string_view text, std::string_view key) {
  while (true) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (line.starts_with(key)) return trim(line.substr(key.size()));
    if (nl == std::string_view::npos) return std::nullopt;
    text.remove_prefix(nl + 1);
  }
}

}  // namespace

std::optional<std::string> unit_exec_start(std::string_view text) {
  auto value = first_value(text, "ExecStart=");
  if (!value) return std::nullopt;
  auto command = unquote(*value);
  if (command.empty()) return std::nullopt;
  return command;
}

std::optional<std::string> unit_config_dir(std::string_view text) {
  constexpr std::string_view prefix = "ZARN_CONFIG_DIR=";
  auto value = first_value(text, "Environment=");
  if (!value) return std::nullopt;
  auto assignment = unquote(*value);
  // A bare "ZARN_CONFIG_DIR=" counts as no directory, not as an empty one.
  if (!assignment.starts_with(prefix) || assignment.size() == prefix.size()) return std::nullopt;
  return assignment.substr(prefix.size());
}

}  // namespace zarn::desktop::daemon
