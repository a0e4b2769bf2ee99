// The login item's Exec= value: whatever the program path and arguments, a
// value that is written decodes, by the Desktop Entry rules (the key-file
// string escapes, then quoting, then the "%%" field code), back to exactly
// those arguments, and so does GLib's own reading of it as a launcher does
// (key file, then its shell parser). Arguments with a control character an
// entry cannot hold are refused, and only those.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>

#include <zarn/desktop/desktop_entry.hpp>

#include "fuzz_support.hpp"
#include "launcher_exec.hpp"

namespace {

using Argv = std::vector<std::string>;
using zarn::testing::expand_field_codes;
using zarn::testing::launcher_argv;

// The characters an Exec line reserves: an argument holding one must
// be quoted.
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";

// The key-file string escapes.
std::optional<std::string> unescape_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\n' || c == '\r') return std::nullopt;  // a value is one line
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == value.size()) return std::nullopt;
    switch (value[i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: return std::nullopt;
    }
  }
  return out;
}

// The arguments of an Exec command line: separated by one space, quoted ones
// in double quotes with \" \` \$ \\ escaped inside, unquoted ones free of
// reserved characters.
std::optional<Argv> split_exec(std::string_view line) {
  Argv out;
  std::size_t i = 0;
  while (i <= line.size()) {
    std::string arg;
    if (i < line.size() && line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\') {
          if (i == line.size()) return std::nullopt;
          char e = line[i++];
          if (e != '"' && e != '`' && e != '$' && e != '\\') return std::nullopt;
          arg += e;
          continue;
        }
        arg += c;
      }
      if (!closed) return std::nullopt;
    } else {
      while (i < line.size() && line[i] != ' ') {
        if (reserved.find(line[i]) != std::string_view::npos) return std::nullopt;
        arg += line[i++];
      }
      if (arg.empty()) return std::nullopt;
    }
    auto expanded = expand_field_codes(arg);
    if (!expanded) return std::nullopt;
    out.push_back(std::move(*expanded));
    if (i == line.size()) break;
    if (line[i] != ' ') return std::nullopt;
    ++i;
    if (i == line.size()) return std::nullopt;  // no trailing separator
  }
  return out;
}

// GLib's reading, as its desktop-entry launcher does.
std::optional<Argv> glib_argv(const std::string& value) {
  auto argv = launcher_argv("[Desktop Entry]\nExec=" + value + "\n");
  if (!argv) return std::nullopt;
  return std::move(*argv);
}

bool holdable(std::string_view arg) {
  for (char ch : arg) {
    auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) return false;
  }
  return true;
}

std::string show(const Argv& argv) {
  std::string out;
  for (const auto& a : argv) out += "[" + a + "]";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The program and up to seven arguments, separated by NUL bytes, which no
  // argument can hold.
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Argv argv;
  while (argv.size() < 8) {
    auto nul = input.find('\0');
    argv.emplace_back(input.substr(0, nul));
    if (nul == std::string_view::npos) break;
    input.remove_prefix(nul + 1);
  }
  bool all_holdable = true;
  for (const auto& a : argv) all_holdable = all_holdable && holdable(a);

  auto value = zarn::desktop::login_item::exec_value(argv);
  ZARN_FUZZ_EXPECT(value.has_value() == all_holdable, show(argv));
  if (!value) {
    ZARN_FUZZ_EXPECT(value.error().ends_with(" holds a control character that a desktop entry cannot hold"),
                     value.error());
    return 0;
  }
  // A value's leading blank would be lost to the key file.
  ZARN_FUZZ_EXPECT(value->empty() || (value->front() != ' ' && value->front() != '\t'), *value);

  auto line = unescape_value(*value);
  ZARN_FUZZ_EXPECT(line.has_value(), *value);
  auto decoded = split_exec(*line);
  ZARN_FUZZ_EXPECT(decoded.has_value(), *line);
  ZARN_FUZZ_EXPECT(*decoded == argv, show(argv) + "\n " + *line + "\n decoded " + show(*decoded));

  // GLib reads only UTF-8 values.
  bool utf8 = g_utf8_validate(value->data(), static_cast<gssize>(value->size()), nullptr);
  if (utf8) {
    auto glib = glib_argv(*value);
    ZARN_FUZZ_EXPECT(glib.has_value(), *value);
    ZARN_FUZZ_EXPECT(*glib == argv, show(argv) + "\n glib " + show(*glib));
  }
  return 0;
}
