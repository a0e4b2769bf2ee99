// The background service's unit file as the desktop reads it: the start
// command and the configuration directory agree with a plain model of the
// rules (lines cut at LF with a CR before it dropped, trimmed, the first line
// with the key decides, one pair of quotes around the whole value with five
// escapes), and whatever the tool writes in double quotes with those escapes
// reads back as written.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zarn/desktop/unit_text.hpp>

#include "fuzz_support.hpp"

namespace {

namespace unit = zarn::desktop::daemon;

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> model_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n') continue;
    auto line = text.substr(start, i - start);
    if (i < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(trimmed(line));
    start = i + 1;
  }
  return out;
}

std::optional<std::string_view> model_first(std::string_view text, std::string_view key) {
  for (auto line : model_lines(text))
    if (line.substr(0, key.size()) == key) return trimmed(line.substr(key.size()));
  return std::nullopt;
}

std::string model_unquote(std::string_view text) {
  if (text.size() < 2 || text[0] != '"' || text[text.size() - 1] != '"') return std::string(text);
  std::string out;
  std::size_t i = 1;
  const std::size_t end = text.size() - 1;
  while (i < end) {
    if (text[i] == '\\' && i + 1 < end) {
      switch (text[i + 1]) {
        case '\\': out.push_back('\\'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case '"': out.push_back('"'); break;
        default: out.append(text.substr(i, 2));
      }
      i += 2;
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

std::optional<std::string> model_exec_start(std::string_view text) {
  auto value = model_first(text, "ExecStart=");
  if (!value) return std::nullopt;
  auto command = model_unquote(*value);
  if (command.empty()) return std::nullopt;
  return command;
}

std::optional<std::string> model_config_dir(std::string_view text) {
  auto value = model_first(text, "Environment=");
  if (!value) return std::nullopt;
  auto assignment = model_unquote(*value);
  const std::string prefix = "ZARN_CONFIG_DIR=";
  if (assignment.size() <= prefix.size() || assignment.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return assignment.substr(prefix.size());
}

// A value in double quotes with the five escapes, as the tool writes one.
std::string quoted(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

std::string show(const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : std::string("none"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto exec = unit::unit_exec_start(text);
  ZARN_FUZZ_EXPECT(exec == model_exec_start(text), std::string(text) + "\n got " + show(exec));
  auto dir = unit::unit_config_dir(text);
  ZARN_FUZZ_EXPECT(dir == model_config_dir(text), std::string(text) + "\n got " + show(dir));
  ZARN_FUZZ_EXPECT(unit::unquote(text) == model_unquote(text), text);

  // Written by the tool's rule, read back as written, on a line of its own
  // among others.
  auto written = quoted(text);
  ZARN_FUZZ_EXPECT(unit::unquote(written) == text, written);
  std::string file =
      "[Unit]\r\nDescription=zarn\n[Service]\n  Environment=" + quoted("ZARN_CONFIG_DIR=" + std::string(text)) +
      "\r\nExecStart=" + written + "\nEnvironment=ZARN_CONFIG_DIR=/other\n";
  ZARN_FUZZ_EXPECT(unit::unit_exec_start(file) == (text.empty() ? std::nullopt : std::optional<std::string>(text)),
                   file);
  ZARN_FUZZ_EXPECT(unit::unit_config_dir(file) == (text.empty() ? std::nullopt : std::optional<std::string>(text)),
                   file);
  return 0;
}
