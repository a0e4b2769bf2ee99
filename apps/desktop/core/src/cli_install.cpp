/*
 * Binds the setup library's install, uninstall and reconcile steps to this desktop's shipped tool
 * and version. The environment is captured anew for each call, so no result rests on an earlier
 * snapshot. The start-up checks reconcile first and then look at the hook, and they only log what
 * they find.
 */
#include <zarn/desktop/cli_install.hpp>

#include <zarn/desktop/log.hpp>
#include <zarn/desktop/setup.hpp>
#include <zarn/setup/claude.hpp>
#include <zarn/setup/debug.hpp>
#include <zarn/setup/process.hpp>

namespace zarn::desktop::cli_install {

setup::InstallSource install_source() { return {setup::shipped_tool(), std::string(desktop_version)}; }

setup::CliInstall install() { return setup::install(setup::InstallEnv::capture(), install_source()); }

setup::CliUninstall uninstall() { return setup::uninstall(setup::InstallEnv::capture()); }

std::optional<setup::CliInstall> reconcile() {
  return setup::reconcile(setup::InstallEnv::capture(), install_source());
}

void start_up_checks() {
  if (auto outcome = reconcile())
    log::info(target, "reconciled installed zarn CLI artifacts", {log::raw_field("outcome", setup::debug_form(*outcome))});

  auto hook = setup::check_hook_cli(setup::SetupEnv::capture(), std::nullopt);
  // A missing host is as quiet as a good hook; other verdicts reach the log at each start.
  bool quiet = std::holds_alternative<setup::HookCliVerdict::Ok>(hook.value) ||
               std::holds_alternative<setup::HookCliVerdict::HostMissing>(hook.value);
  if (!quiet)
    log::info(target, "tavlo-peer hook install status", {log::display_field("hook_status", setup::describe(hook))});
}

}  // namespace zarn::desktop::cli_install
