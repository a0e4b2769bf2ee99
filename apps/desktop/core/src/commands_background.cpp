#include <zarn/desktop/commands.hpp>

#include <semaphore>

#include <zarn/desktop/args.hpp>
#include <zarn/desktop/blocking_job.hpp>
#include <zarn/desktop/daemon_autostart.hpp>
#include <zarn/desktop/log.hpp>
#include <zarn/desktop/login_item.hpp>

namespace zarn::desktop::commands {

namespace {

namespace fs = std::filesystem;
using boost::asio::awaitable;
using daemon_autostart::DaemonAutostart;
using daemon_autostart::DaemonAutostartStatus;

// The pool's job takes a move-only function of the work's own result type.
template <class F, class T = std::invoke_result_t<F&>>
awaitable<JobResult<T>> on_blocking_pool(App& app, F work) {
  return run_blocking<T>(app, std::move_only_function<T()>(std::move(work)));
}

// One switch or reload at a time, from the stop of the daemon to the login
// item, so that two quick toggles cannot interleave their tool runs. The
// job takes the permit on the blocking pool and the handler lets it go once
// health and login item are in line.
class SwitchPermit {
 public:
  static SwitchPermit take() {
    gate().acquire();
    return SwitchPermit();
  }
  SwitchPermit(SwitchPermit&& other) noexcept : m_held(std::exchange(other.m_held, false)) {}
  SwitchPermit& operator=(SwitchPermit&&) = delete;
  ~SwitchPermit() {
    if (m_held) gate().release();
  }

 private:
  SwitchPermit() = default;
  static std::binary_semaphore& gate() {
    static std::binary_semaphore one{1};
    return one;
  }
  bool m_held = true;
};

struct Switched {
  std::expected<void, std::string> outcome;
  SwitchPermit permit;
};

// After a successful change the health banner clears and the login item
// follows the service.
void after_mode_change(App& app, const fs::path& config) {
  // Before setup has registered the state there is no banner to clear; setup
  // stores its own verdict when it does.
  if (app.state().get<state::AppState>()) state::publish_daemon_health(app, DaemonHealth::healthy());
  login_item::reconcile(app, config);
}

awaitable<DaemonAutostartStatus> daemon_autostart_status(App& app) {
  // Named first: g++ 12 destroys a temporary argument of a co_await twice.
  auto work = [] { return daemon_autostart::status(config_dir()); };
  auto job = co_await on_blocking_pool(app, std::move(work));
  if (job) co_return std::move(*job);
  log::warn(log_target, "autostart status task failed: " + job.error());
  co_return DaemonAutostartStatus{.enabled = false, .supported = true, .reason = std::nullopt};
}

awaitable<DaemonAutostart> set_daemon_autostart(App& app, bool enabled) {
  auto config = config_dir();
  auto socket = config / "zarn.sock";
  auto work = [enabled, config, socket] {
    auto permit = SwitchPermit::take();
    return Switched{daemon_autostart::set_autostart(enabled, config, socket), std::move(permit)};
  };
  auto job = co_await on_blocking_pool(app, std::move(work));
  if (!job) co_return DaemonAutostart{DaemonAutostart::Failed{"autostart task failed: " + job.error()}};
  if (!job->outcome) co_return DaemonAutostart{DaemonAutostart::Failed{std::move(job->outcome.error())}};
  after_mode_change(app, config);
  if (enabled) co_return DaemonAutostart{DaemonAutostart::Enabled{}};
  co_return DaemonAutostart{DaemonAutostart::Disabled{}};
}

awaitable<DaemonAutostart> reload_daemon_autostart(App& app) {
  auto config = config_dir();
  auto work = [config] {
    auto permit = SwitchPermit::take();
    return Switched{daemon_autostart::reload(config), std::move(permit)};
  };
  auto job = co_await on_blocking_pool(app, std::move(work));
  if (!job) co_return DaemonAutostart{DaemonAutostart::Failed{"autostart reload task failed: " + job.error()}};
  if (!job->outcome) co_return DaemonAutostart{DaemonAutostart::Failed{std::move(job->outcome.error())}};
  after_mode_change(app, config);
  co_return DaemonAutostart{DaemonAutostart::Enabled{}};
}

}  // namespace

void register_background_commands(Dispatcher& d) {
  d.add<"daemon_autostart_status">([&app = d.app()] { return daemon_autostart_status(app); });
  d.add<"set_daemon_autostart">(set_daemon_autostart);
  d.add<"reload_daemon_autostart">(reload_daemon_autostart);
}

}  // namespace zarn::desktop::commands
