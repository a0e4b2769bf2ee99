#pragma once

// The install record of the zarn tool, the install-state directory and the
// environment snapshot every installer operation starts from. Everything
// here blocks on the file system and logs nothing; any thread.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include <zarn/json/record.hpp>

namespace zarn::setup {

namespace fs = std::filesystem;
namespace json = zarn::json;

// How an installed entry was placed.
enum class InstallKind { Symlink, Copy };

constexpr auto enum_def(std::type_identity<InstallKind>) {
  return json::enumeration<InstallKind>(
      json::type_info("InstallKind", "zarn_desktop::cli_install", {}, json::Naming::lower_case),
      json::variant(InstallKind::Symlink, "Symlink"), json::variant(InstallKind::Copy, "Copy"));
}

// What the installer placed, as last written to "cli-install.json". Paths
// hold the path's bytes; they must be UTF-8 to be written.
struct CliInstallRecord {
  // The PATH-facing entry; none when that place was left to a foreign file.
  std::optional<std::string> target;
  std::string hook;
  InstallKind kind = InstallKind::Symlink;
  std::string app_path;
  std::string version;
  std::optional<std::string> target_sha256;
  std::optional<std::string> hook_sha256;

  static constexpr json::TypeInfo info = json::type_info("CliInstallRecord", "zarn_desktop::cli_install");
  static constexpr auto fields() {
    return json::Pack{json::field("target", &CliInstallRecord::target),
                      json::field("hook", &CliInstallRecord::hook),
                      json::field("kind", &CliInstallRecord::kind),
                      json::field("appPath", &CliInstallRecord::app_path),
                      json::field("version", &CliInstallRecord::version),
                      json::field("targetSha256", &CliInstallRecord::target_sha256),
                      json::field("hookSha256", &CliInstallRecord::hook_sha256)};
  }
  bool operator==(const CliInstallRecord&) const = default;
};

// Where the tool is installed: the user's own PATH-facing directory.
enum class CliInstallScope { UserLocal };

constexpr auto enum_def(std::type_identity<CliInstallScope>) {
  return json::enumeration<CliInstallScope>(
      json::type_info("CliInstallScope", "zarn_desktop::cli_install", {}, json::Naming::camel_case),
      json::variant(CliInstallScope::UserLocal, "UserLocal"));
}

// The environment an installer operation starts from. The strings are the
// variables' raw bytes.
struct InstallEnv {
  std::optional<std::string> home;
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> install_state_dir;
  // The terminal PATH: the login shell's, else the process's own.
  std::optional<std::string> path;
  // APPIMAGE present, else APPDIR present.
  bool in_app_image = false;

  // Takes the snapshot; the first call in a process may wait for the login
  // shell (bounded by its time limit).
  [[nodiscard]] static InstallEnv capture();
};

// ZARN_INSTALL_STATE_DIR as it stands; else XDG_DATA_HOME/zarn when that is
// not empty; else HOME/.local/share/zarn; else none. Nothing is touched on disk.
[[nodiscard]] std::optional<fs::path> state_dir(const InstallEnv& env);

inline constexpr std::string_view record_file_name = "cli-install.json";

// The record that `text` holds; none when it is not JSON or of the wrong shape.
[[nodiscard]] std::optional<CliInstallRecord> parse_record(std::string_view text);
// The record at `path`; none when it is missing, unreadable, not a regular
// file, too large, not JSON or of the wrong shape.
[[nodiscard]] std::optional<CliInstallRecord> read_record(const fs::path& path);

// The record's pretty JSON text, or "path contains invalid UTF-8 characters".
[[nodiscard]] std::expected<std::string, std::string> render_record(const CliInstallRecord& record);

// Writes the record atomically: a temporary file beside it, flushed, then
// renamed over it, so a crash leaves the old record or the new one, whole.
// Creates the missing directories first. Error: the failure's text.
[[nodiscard]] std::expected<void, std::string> write_record(const fs::path& path, const CliInstallRecord& record);

// SHA-256 of the file's content (links followed) as 64 lower-case hex
// digits; none for anything but a readable regular file.
[[nodiscard]] std::optional<std::string> file_sha256(const fs::path& path);

// The whole content of a regular file of at most `limit` bytes, links
// followed; none for anything else (a FIFO is never waited on).
[[nodiscard]] std::optional<std::string> read_small_file(const fs::path& path, std::size_t limit);

}  // namespace zarn::setup
