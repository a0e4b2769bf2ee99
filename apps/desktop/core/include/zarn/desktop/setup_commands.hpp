#pragma once

// The local-setup commands: cli_version, install_cli, uninstall_cli,
// install_claude_plugin and cli_resolution. Each runs its work as one job on
// the blocking pool and answers a bare value; a failed job gets a fixed answer.
#include <filesystem>
#include <functional>
#include <optional>

#include <zarn/desktop/commands.hpp>

namespace zarn::desktop::commands {

// Where the commands find what ships with the desktop. Each lookup runs
// afresh for every call.
struct ShippedPlaces {
  // The application's resource directory, which holds the plugin marketplace.
  std::function<std::optional<std::filesystem::path>()> resource_dir;
  // The zarn tool shipped beside the program.
  std::function<std::optional<std::filesystem::path>()> tool;
  // The source tree, searched for the marketplace when the resource
  // directory has none (development runs); empty for none.
  std::filesystem::path dev_root;

  // The program's own folder, the tool beside the program and the source
  // tree of this build.
  [[nodiscard]] static ShippedPlaces standard();
};

// The folder of the running program, or none when the system cannot tell.
[[nodiscard]] std::optional<std::filesystem::path> program_dir();

// Registers the commands with `places` (tests point them elsewhere).
void register_setup_commands(Dispatcher& d, ShippedPlaces places);

}  // namespace zarn::desktop::commands
