/*
 * Runs the command-line tool's setup jobs for the page: version probe, install, uninstall, plugin
 * install and resolution. Each command packs its work into a closure that owns its data, hands it
 * to run_blocking and awaits the outcome. When run_blocking itself fails, the command still
 * answers with a value of its usual result type, so the page gets one kind of answer.
 * ShippedPlaces, copied into the registered handlers that need it, tells where the tool, the
 * resources and the development tree are.
 */
#include <zarn/desktop/setup_commands.hpp>

#include <zarn/desktop/blocking_job.hpp>
#include <zarn/desktop/log.hpp>
#include <zarn/desktop/setup.hpp>
#include <zarn/desktop/source_tree.hpp>
#include <zarn/setup/cli.hpp>
#include <zarn/setup/installer.hpp>
#include <zarn/setup/plugin.hpp>
#include <zarn/setup/process.hpp>

namespace zarn::desktop::commands {

namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

setup::InstallSource install_source(const ShippedPlaces& places) {
  // The tool is looked up on each call, thus inside the install job, and not once at registration.
  return {places.tool(), std::string(desktop_version)};
}

asio::awaitable<std::optional<std::string>> cli_version(App& app, ShippedPlaces places) {
  // Named first: g++ 12 destroys a temporary argument of a co_await twice.
  std::move_only_function<std::optional<std::string>()> job = [places] {
    return setup::installed_cli_version(places.tool());
  };
  auto version = co_await run_blocking(app, std::move(job));
  // There are two layers: the outer result tells whether the job ran, the inner optional whether a
  // version was found. Both failures reach the caller as an empty optional, and only the outer one
  // is logged.
  if (!version) {
    log::warn(log_target, "CLI version probe task failed: " + version.error());
    co_return std::nullopt;
  }
  co_return std::move(*version);
}

// `scope` has one value, which changes nothing; reading it is the check.
asio::awaitable<setup::CliInstall> install_cli(App& app, ShippedPlaces places) {
  std::move_only_function<setup::CliInstall()> job = [places] {
    return setup::install(setup::InstallEnv::capture(), install_source(places));
  };
  auto outcome = co_await run_blocking(app, std::move(job));
  if (!outcome) co_return setup::CliInstall{setup::CliInstall::Failed{"CLI install task failed: " + outcome.error()}};
  co_return std::move(*outcome);
}

asio::awaitable<setup::CliUninstall> uninstall_cli(App& app) {
  std::move_only_function<setup::CliUninstall()> job = [] { return setup::uninstall(setup::InstallEnv::capture()); };
  auto outcome = co_await run_blocking(app, std::move(job));
  if (!outcome)
    co_return setup::CliUninstall{setup::CliUninstall::Failed{"CLI uninstall task failed: " + outcome.error()}};
  co_return std::move(*outcome);
}

// `places` refers to the copy inside the registered handler, so the handler must still exist when
// this coroutine starts. Every use of it comes before the co_await; the job takes its own copy of
// the tool function.
asio::awaitable<setup::ClaudePluginInstall> install_claude_plugin(App& app, const ShippedPlaces& places,
                                                                  setup::ClaudePluginAction action,
                                                                  std::optional<std::string> source) {
  auto marketplace = setup::bundled_marketplace_dir(places.resource_dir(), places.dev_root);
  std::move_only_function<setup::ClaudePluginInstall()> job = [tool_of = places.tool, action,
                                                                source = std::move(source),
                                                                marketplace = std::move(marketplace)] {
    // The shipped tool installs the plugin it ships with; a user's own tool
    // only when there is none.
    auto tool = tool_of();
    if (!tool) tool = setup::locate_installed_cli(std::nullopt);
    return setup::run_cli_with(tool, action, source, marketplace);
  };
  auto outcome = co_await run_blocking(app, std::move(job));
  // The job gave no stage of its own here, so the failure is filed under Install whichever action
  // was asked for.
  if (!outcome)
    co_return setup::ClaudePluginInstall{setup::ClaudePluginInstall::Failed{
        setup::ClaudePluginStage::Install, "Claude plugin install task failed: " + outcome.error()}};
  co_return std::move(*outcome);
}

asio::awaitable<setup::CliResolution> cli_resolution(App& app, const ShippedPlaces& places) {
  // The plugin version is read before the job is built, so `places` is not needed once the
  // coroutine has suspended.
  auto plugin_version =
      setup::bundled_plugin_version(setup::bundled_marketplace_dir(places.resource_dir(), places.dev_root));
  std::move_only_function<setup::CliResolution()> job = [tool_of = places.tool,
                                                          plugin_version = std::move(plugin_version)] {
    auto ours = setup::read_state(setup::InstallEnv::capture());
    setup::ResolveOptions options;
    options.plugin_version = plugin_version;
    return setup::resolve(ours, tool_of(), options);
  };
  auto resolution = co_await run_blocking(app, std::move(job));
  if (!resolution) {
    log::warn(log_target, "CLI resolution task failed: " + resolution.error());
    // The page still receives a resolution, one that marks the job as failed; the reason goes to
    // the log only.
    co_return setup::CliResolution::failed_job();
  }
  co_return std::move(*resolution);
}

}  // namespace

std::optional<fs::path> program_dir() {
  auto exe = setup::running_program();
  if (!exe) return std::nullopt;
  return exe->parent_path();
}

// The first two members are functions and are called again at each use, while the source tree is
// determined once, here.
ShippedPlaces ShippedPlaces::standard() {
  return {program_dir, setup::shipped_tool, source_tree()};
}

void register_setup_commands(Dispatcher& d, ShippedPlaces places) {
  // The handlers that capture this reference rely on the App outliving the dispatcher's table; the
  // others are handed the App with each call.
  App& app = d.app();
  d.add<"cli_version">([&app, places] { return cli_version(app, places); });
  d.add<"install_cli">(
      [&app, places](std::optional<setup::CliInstallScope>) { return install_cli(app, places); });
  d.add<"uninstall_cli">([&app] { return uninstall_cli(app); });
  d.add<"install_claude_plugin">(
      [places](App& app, setup::ClaudePluginAction action, std::optional<std::string> source) {
        return install_claude_plugin(app, places, action, std::move(source));
      });
  d.add<"cli_resolution">([places](App& app) { return cli_resolution(app, places); });
}

void register_setup_commands(Dispatcher& d) { register_setup_commands(d, ShippedPlaces::standard()); }

}  // namespace zarn::desktop::commands
