/*
 * Works out the configuration directory and reads the command-line flags the desktop knows. The
 * scan functions are pure and look only at the arguments they are given. An override is kept in
 * one process-wide cell behind a mutex, and config_dir() reads it afresh on each call, so an
 * override has to be stored before the first caller that should see it.
 */
#include <zarn/desktop/args.hpp>

#include <cstdlib>
#include <mutex>

namespace zarn::desktop {

namespace {

constexpr std::string_view flag = "--config-dir";

struct Override {
  std::mutex lock;
  bool set = false;
  std::optional<std::string> value;
};

Override& override_cell() {
  static Override cell;
  return cell;
}

}  // namespace

std::optional<std::string> scan_config_dir(std::span<const std::string> args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == flag) {
      // The next argument is taken as it is, even if it looks like a flag; a flag in last place
      // gives none.
      if (i + 1 < args.size()) return args[i + 1];
      return std::nullopt;
    }
    // The strict size test keeps the index in range. "--config-dir=" gives an empty string, not
    // none, and "--config-dirs" is passed over.
    if (arg.size() > flag.size() && arg.starts_with(flag) && arg[flag.size()] == '=')
      return std::string(arg.substr(flag.size() + 1));
  }
  return std::nullopt;
}

bool scan_tray(std::span<const std::string> args) {
  for (const auto& arg : args)
    if (arg == "--tray") return true;
  return false;
}

void set_config_dir_override(std::string value) {
  auto& cell = override_cell();
  std::lock_guard hold(cell.lock);
  // The first override wins; later ones are dropped silently until the cell is cleared.
  if (cell.set) return;
  cell.set = true;
  cell.value = std::move(value);
}

void clear_config_dir_override() {
  auto& cell = override_cell();
  std::lock_guard hold(cell.lock);
  cell.set = false;
  cell.value.reset();
}

std::filesystem::path config_dir_from(const std::optional<std::string>& override_value, const char* zarn_config_dir,
                                      const char* home) {
  if (override_value) return std::filesystem::path(*override_value);
  if (zarn_config_dir) return std::filesystem::path(zarn_config_dir);
  if (home) return std::filesystem::path(home) / ".zarn";
  return std::filesystem::path(".") / ".zarn";
}

std::filesystem::path config_dir() {
  auto& cell = override_cell();
  std::optional<std::string> value;
  {
    std::lock_guard hold(cell.lock);
    value = cell.value;
  }
  return config_dir_from(value, std::getenv("ZARN_CONFIG_DIR"), std::getenv("HOME"));
}

std::vector<std::string> args_from(int argc, char** argv) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

}  // namespace zarn::desktop
