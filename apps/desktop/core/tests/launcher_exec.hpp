#pragma once

// How a desktop-entry launcher reads an Exec= key: GLib's key file, then its
// shell parser, then the field codes. The login item's tests and its fuzz
// target check what the desktop writes against this reading.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>

namespace zarn::testing {

// "%%" is a "%", and no other field code may appear, since the entry takes
// no files or URLs.
inline std::optional<std::string> expand_field_codes(std::string_view arg) {
  std::string out;
  for (std::size_t i = 0; i < arg.size(); ++i) {
    if (arg[i] != '%') {
      out += arg[i];
      continue;
    }
    if (i + 1 < arg.size() && arg[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    return std::nullopt;
  }
  return out;
}

// The arguments of the Exec= key of the desktop entry `key_file`, or why
// a launcher would not run it.
inline std::expected<std::vector<std::string>, std::string> launcher_argv(std::string_view key_file) {
  g_autoptr(GKeyFile) keys = g_key_file_new();
  g_autoptr(GError) error = nullptr;
  if (!g_key_file_load_from_data(keys, key_file.data(), key_file.size(), G_KEY_FILE_NONE, &error))
    return std::unexpected(std::string("not a key file: ") + error->message);
  g_autofree char* exec = g_key_file_get_string(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, &error);
  if (!exec) return std::unexpected(std::string("no Exec: ") + error->message);
  int argc = 0;
  g_auto(GStrv) argv = nullptr;
  if (!g_shell_parse_argv(exec, &argc, &argv, &error))
    return std::unexpected(std::string("Exec does not parse: ") + error->message + " in " + exec);
  std::vector<std::string> out;
  for (int i = 0; i < argc; ++i) {
    auto arg = expand_field_codes(argv[i]);
    if (!arg) return std::unexpected(std::string("a field code in ") + argv[i]);
    out.push_back(std::move(*arg));
  }
  return out;
}

}  // namespace zarn::testing
