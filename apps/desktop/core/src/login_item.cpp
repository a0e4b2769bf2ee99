/*
 * Keeps a desktop entry in the user's autostart folder in step with whether the background service
 * is installed for this configuration. `reconcile` reads the install state and calls `enable` or
 * `disable`, logging a failure instead of returning it. `enable` works out both path and text
 * before it touches the disk, then replaces the file through a temporary one; `disable` unlinks
 * it. The path is derived from the environment at each call, so a change of XDG_CONFIG_HOME or
 * HOME moves where the next call looks.
 */
#include <zarn/desktop/login_item.hpp>

#include <zarn/base.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <zarn/desktop/daemon_autostart.hpp>
#include <zarn/desktop/log.hpp>
#include <zarn/setup/text.hpp>

namespace zarn::desktop::login_item {

namespace {

using setup::display;
using setup::os_error_text;

std::string failed(std::string_view what, const fs::path& path, int error_number) {
  return "could not " + std::string(what) + " " + display(path) + ": " + os_error_text(error_number);
}

// Writes `text` to a temporary file beside `path` and renames it over `path`,
// so that a reader at login sees the old entry or the new one, never a part.
std::expected<void, std::string> write_atomically(const fs::path& path, std::string_view text) {
  auto dir = path.parent_path();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(failed("create", dir, ec.value()));
  // The temporary file sits in the target's own folder because rename cannot cross file systems.
  // mkostemp needs the six trailing X characters and overwrites them in `temp`, so a.desktop may
  // give .a.desktop.k3Xb9Q, and later uses of `temp` name the real file.
  std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(failed("create a file in", dir, errno));
  // For failures while `fd` is still open. The error number arrives by value, so close and unlink
  // cannot change what is reported.
  auto give_up = [&](std::string_view what, int error_number) {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(failed(what, temp, error_number));
  };
  std::size_t done = 0;
  // write may take fewer bytes than asked, so `done` advances by what was accepted; an interrupted
  // call is repeated from the same offset.
  while (done < text.size()) {
    auto n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up("write", errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // mkostemp creates the file with mode 0600; fchmod sets 0644 whatever the umask is.
  if (::fchmod(fd, 0644) != 0) return give_up("set the mode of", errno);
  // The data is flushed before the rename, so that a crash cannot leave the final name on a file
  // whose contents never reached the disk.
  if (::fsync(fd) != 0) return give_up("flush", errno);
  // `give_up` is not used from here on, as it would close the descriptor a second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(failed("close", temp, err));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(failed("replace", path, err));
  }
  return {};
}

}  // namespace

Autostart::Autostart(std::string name, fs::path program, std::vector<std::string> args)
    : m_name(std::move(name)), m_program(std::move(program)), m_args(std::move(args)) {}

Autostart Autostart::for_config_dir(fs::path program, const fs::path& config_dir) {
  return Autostart(std::string(entry_name), std::move(program), {"--tray", "--config-dir", display(config_dir)});
}

// An empty variable counts as unset. With XDG_CONFIG_HOME=cfg and HOME=/home/u, the relative value
// is passed over and the base becomes /home/u/.config.
std::expected<fs::path, std::string> Autostart::entry_path() const {
  fs::path base;
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is invalid and ignored.
  if (config_home && *config_home && fs::path(config_home).is_absolute()) {
    base = config_home;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = fs::path(home) / ".config";
  } else {
    return std::unexpected(std::string("cannot find the autostart folder: neither XDG_CONFIG_HOME nor HOME is set"));
  }
  return base / "autostart" / (m_name + ".desktop");
}

std::expected<std::string, std::string> Autostart::entry_text() const {
  std::vector<std::string> argv{display(m_program)};
  argv.insert(argv.end(), m_args.begin(), m_args.end());
  auto exec = ZARN_TRY(exec_value(argv));
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=zarn\n"
         "Comment=Starts zarn in the tray at login\n"
         "Exec=" +
         exec +
         "\n"
         "StartupNotify=false\n"
         "Terminal=false\n";
}

std::expected<void, std::string> Autostart::enable() const {
  auto path = ZARN_TRY(entry_path());
  auto text = ZARN_TRY(entry_text());
  return write_atomically(path, text);
}

std::expected<void, std::string> Autostart::disable() const {
  auto path = ZARN_TRY(entry_path());
  // An entry that is already gone counts as success, so disabling twice is harmless.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(failed("remove", path, errno));
  return {};
}

std::expected<bool, std::string> Autostart::is_enabled() const {
  auto path = ZARN_TRY(entry_path());
  struct stat st {};
  // Tests existence alone; the entry's text is not compared with what `entry_text` would give.
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return std::unexpected(failed("read", path, errno));
}

void reconcile(const Autostart& autostart, const fs::path& config_dir) {
  using daemon_autostart::ServiceInstallState;
  // Checked before the service state, so a refused build loses its entry even if the service would
  // count as ours.
  if (daemon_autostart::appimage_refusal()) {
    if (auto done = autostart.disable(); !done)
      log::warn(target, "login_item: disable on an unsupported build failed: " + done.error());
    return;
  }
  switch (daemon_autostart::service_install_state(config_dir)) {
    case ServiceInstallState::Ours:
      if (auto done = autostart.enable(); done) log::info(target, "login_item: enabled (background service installed for us)");
      else log::warn(target, "login_item: enable failed: " + done.error());
      return;
    case ServiceInstallState::NotOurs:
      if (auto done = autostart.disable(); done) log::info(target, "login_item: disabled (no background service for us)");
      else log::warn(target, "login_item: disable failed: " + done.error());
      return;
    case ServiceInstallState::Unknown:
      // A login item that may be valid is never removed on an unreadable unit.
      log::info(target, "login_item: install state unknown (read error) — leaving it as-is");
      return;
  }
}

void reconcile(App& app, const fs::path& config_dir) {
  auto autostart = app.state().get<Autostart>();
  if (!autostart) {
    log::warn(target, "login_item: no autostart facility registered — left as-is");
    return;
  }
  reconcile(*autostart, config_dir);
}

}  // namespace zarn::desktop::login_item
