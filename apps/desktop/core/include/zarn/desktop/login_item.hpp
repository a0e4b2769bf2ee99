#pragma once

// The login item: an XDG autostart entry that relaunches the desktop into the
// tray at login, kept in line with background mode.
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zarn/desktop/app.hpp>
#include <zarn/desktop/desktop_entry.hpp>

namespace zarn::desktop::login_item {

namespace fs = std::filesystem;

inline constexpr std::string_view entry_name = "com.kestova.zarn.tray";
inline constexpr std::string_view target = "zarn_desktop::login_item";

// The autostart entry of one program with fixed launch arguments, written to
// $XDG_CONFIG_HOME/autostart (else ~/.config/autostart) as NAME.desktop.
// The environment is read afresh by every operation. Blocking; any thread.
class Autostart {
 public:
  Autostart(std::string name, fs::path program, std::vector<std::string> args);
  // The desktop's own entry: `program --tray --config-dir DIR`.
  static Autostart for_config_dir(fs::path program, const fs::path& config_dir);

  [[nodiscard]] std::expected<fs::path, std::string> entry_path() const;
  // Writes the entry afresh, atomically (temporary file, then rename).
  [[nodiscard]] std::expected<void, std::string> enable() const;
  // Removes the entry; an absent one is no failure.
  [[nodiscard]] std::expected<void, std::string> disable() const;
  [[nodiscard]] std::expected<bool, std::string> is_enabled() const;

  // The entry's text; an error when the program or an argument cannot be
  // written into a desktop entry at all.
  [[nodiscard]] std::expected<std::string, std::string> entry_text() const;

  [[nodiscard]] const std::vector<std::string>& args() const { return m_args; }

 private:
  std::string m_name;
  fs::path m_program;
  std::vector<std::string> m_args;
};

// Makes the login item mirror whether this desktop's background service is
// installed for `config_dir`: enabled when it is ours, removed when not (and
// on a build that cannot host one), left alone when that cannot be told.
// Failures are logged. Uses the autostart facility managed in `app`.
void reconcile(App& app, const fs::path& config_dir);
void reconcile(const Autostart& autostart, const fs::path& config_dir);

}  // namespace zarn::desktop::login_item
