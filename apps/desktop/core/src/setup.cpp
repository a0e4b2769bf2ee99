#include <zarn/desktop/setup.hpp>

#include <unistd.h>

#include <zarn/client/client.hpp>
#include <zarn/desktop/daemon.hpp>
#include <zarn/desktop/log.hpp>
#include <zarn/desktop/notify.hpp>
#include <zarn/desktop/process.hpp>
#include <zarn/desktop/state.hpp>
#include <zarn/desktop/window_theme.hpp>
#include <zarn/setup/installer.hpp>

namespace zarn::desktop {

namespace fs = std::filesystem;

std::shared_ptr<const contract::Control> daemon_client(const fs::path& socket) {
  return std::make_shared<const client::Client>(socket, std::chrono::seconds(10));
}

TrayGuard decide_tray_guard(const std::optional<std::string>& refusal,
                            const std::function<daemon_autostart::ServiceInstallState()>& install_state) {
  using daemon_autostart::ServiceInstallState;
  if (refusal) return TrayGuard::Exit;
  switch (install_state()) {
    case ServiceInstallState::Ours: return TrayGuard::Proceed;
    case ServiceInstallState::Unknown: return TrayGuard::ProceedUnknown;
    case ServiceInstallState::NotOurs: return TrayGuard::Exit;
  }
  return TrayGuard::ProceedUnknown;
}

fs::path setup_config_dir(const fs::path& socket) {
  auto parent = socket.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

namespace {

struct Sequence {
  App& app;
  SetupInput input;
  SetupDeps deps;
  fs::path config;
};

// Steps 9 to 15, on the main thread, with the verdict of step 8.
void finish_with(std::shared_ptr<Sequence> s, DaemonHealth health) {
  auto& app = s->app;

  std::shared_ptr<const contract::Control> control;
  if (s->deps.make_control) control = s->deps.make_control(s->input.socket);
  auto state = std::make_shared<state::AppState>(std::move(control));
  state->set_daemon_health(health);
  auto sender = state->conn_status_sender();
  auto token = state->conn_cancel();
  auto watcher = state->watch_conn_status();
  app.state().manage(state);
  auto registered = state->daemon_health();
  // Announced when its version is known: a socket held by another user's
  // process is not asked for one, and the page says what holds it.
  if (auto* foreign = std::get_if<DaemonHealth::ForeignDaemon>(&registered.value);
      foreign && !foreign->running_version.empty())
    notify::notify_daemon_health(app, notify::HealthNotice::foreign_daemon(foreign->running_version));

  auto start_supervisor = [s, sender = std::move(sender), token = std::move(token)]() mutable {
    if (s->deps.login_item_enabled) {
      if (auto enabled = s->deps.login_item_enabled())
        log::info(target, "login_item state at startup", {log::field("login_item_enabled", *enabled)});
      else
        log::warn(target, "login_item: is_enabled read at startup failed: " + enabled.error());
    }
    if (s->deps.spawn_supervisor)
      s->deps.spawn_supervisor(s->app, s->input.socket, std::move(sender), std::move(token));
  };
  if (!s->deps.build_tray) return start_supervisor();
  s->deps.build_tray(app, s->input.socket, std::move(watcher),
                     [start_supervisor = std::move(start_supervisor)](std::expected<void, std::string> built) mutable {
                       if (!built) fatal("Failed to setup app: " + built.error());
                       log::info(target, "tray::setup complete");
                       start_supervisor();
                     });
}

// Steps 7 to 9, on the main thread. The daemon work blocks for seconds, so
// it runs, with the login item's file work, on the blocking pool while the
// window is already up; nothing needing AppState is served until it is done.
void finish(std::shared_ptr<Sequence> s) {
  auto& app = s->app;
  auto first_show = app.state().get<FirstShow>();
  if (auto* window = app.window("main")) {
    // A page that painted its theme already keeps it.
    if (!first_show || !first_show->painted())
      if (auto painted = paint_window(*window, false); !painted)
        log::warn(target, "window background at startup failed: " + painted.error());
    if (!s->input.tray) {
      if (first_show) {
        first_show->show_when_painted(app, s->input.first_show_limit);
      } else {
        window->show();
        window->focus();
      }
    }
  }

  bool reconcile = !s->input.tray && s->deps.reconcile_login_item;
  if (!s->deps.ensure_running && !reconcile) return finish_with(s, DaemonHealth::healthy());
  app.blocking([s, reconcile] {
    auto health = DaemonHealth::healthy();
    if (s->deps.ensure_running) {
      health = s->deps.ensure_running(s->config, s->input.socket);
      log::info(target, "ensure_running verdict", {log::raw_field("health", debug_form(health))});
    }
    // A --tray launch has passed the guard, which dealt with the login item.
    if (reconcile) s->deps.reconcile_login_item(s->app, s->config);
    s->app.post([s, health = std::move(health)]() mutable { finish_with(s, std::move(health)); });
  });
}

void guard_exit(const std::shared_ptr<Sequence>& s) {
  log::info(target,
            "--tray launch but background mode is off/unsupported — self-healing the stale login item and exiting "
            "(no daemon, no tray, no window)");
  std::expected<void, std::string> disabled =
      s->deps.disable_login_item ? s->deps.disable_login_item()
                                 : std::unexpected(std::string("login items are not supported by this build yet"));
  if (!disabled) log::warn(target, "--tray guard: login-item disable failed: " + disabled.error());
  s->app.exit(exit_ok);
}

}  // namespace

void on_second_instance(App& app, const std::vector<std::string>& args, const std::string&) {
  if (setup::args_contain_tray(args)) {
    log::info(target, "single-instance: redundant --tray duplicate absorbed (no focus)");
    return;
  }
  log::info(target, "single-instance: manual second launch — focusing the existing window");
  if (auto* window = app.window("main")) {
    window->show();
    window->focus();
  }
}

void setup(App& app, SetupInput input, SetupDeps deps) {
  auto s = std::make_shared<Sequence>(Sequence{app, std::move(input), std::move(deps), {}});
  s->config = setup_config_dir(s->input.socket);

  events::mount(app, s->input.events);
  // Before the page can paint its theme: the window's first show waits for it.
  app.state().manage(std::make_shared<FirstShow>());
  log::info(target, "desktop core up", {log::field("version", desktop_version)});
  // The tool repair and the hook check touch files and may wait for the
  // login shell: off the main thread, and nothing after them waits for them.
  if (s->deps.local_setup) app.blocking([check = s->deps.local_setup] { check(); });

  std::vector<log::Field> launch{log::field("mode", s->input.tray ? "tray" : "normal"),
                                 log::field("pid", static_cast<long>(::getpid()))};
  if (s->input.exe) launch.push_back(log::field("exe", s->input.exe->string()));
  launch.push_back(log::field("config_dir", s->config.string()));
  log::info(target, "desktop launch", std::move(launch));

  if (!s->input.tray) return finish(s);

  // The guard's reads touch the file system, so they run off the main thread.
  app.blocking([s] {
    auto refusal = s->deps.appimage_refusal ? s->deps.appimage_refusal() : std::nullopt;
    auto decision = decide_tray_guard(refusal, [&] {
      return s->deps.service_install_state ? s->deps.service_install_state(s->config)
                                           : daemon_autostart::ServiceInstallState::Unknown;
    });
    s->app.post([s, decision] {
      switch (decision) {
        case TrayGuard::Exit: return guard_exit(s);
        case TrayGuard::ProceedUnknown:
          log::info(target,
                    "--tray guard: service install state unknown — proceeding (won't delete a possibly-valid login "
                    "item)");
          break;
        case TrayGuard::Proceed: break;
      }
      finish(s);
    });
  });
}

}  // namespace zarn::desktop
