/*
 * Shows the daemon's connection in a tray icon and menu, and carries out the menu's commands. Each
 * connection status becomes a TrayView, a plain value that a backend then draws; setup builds the
 * first one and a refresher thread sends later ones to the main thread. Starting and stopping the
 * daemon block, so they run on detached threads that can outlive the tray. Those threads reach the
 * application only through AppLink, which is cut when the tray goes.
 */
#include <zarn/desktop/tray.hpp>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

#include <zarn/desktop/log.hpp>
#include <zarn/desktop/notify.hpp>
#include <zarn/desktop/process.hpp>
#include <zarn/desktop/service.hpp>
#include <zarn/desktop/setup.hpp>
#include <zarn/desktop/state.hpp>

namespace zarn::desktop::tray {

// Versions must be equal as text: a daemon 1.2.0 with an app 1.2.1 is a mismatch, although it is
// online.
TrayState tray_state(const ipc::ConnStatus& status, std::string_view own_version) {
  if (status.state() != ipc::ConnStatus::State::Online) return TrayState::Offline;
  return status.version() == own_version ? TrayState::Connected : TrayState::Mismatch;
}

std::string tooltip_text(TrayState state, std::string_view daemon_version, std::string_view own_version) {
  switch (state) {
    case TrayState::Connected: return "zarn — Tavlo bridge";
    case TrayState::Mismatch:
      return "zarn — version mismatch: daemon " + std::string(daemon_version) + ", app " + std::string(own_version) +
             " (relaunch to fix)";
    // Offline shares the return after the switch, so the function also has an answer for a value
    // outside the enum.
    case TrayState::Offline: break;
  }
  return "zarn — daemon offline";
}

std::string status_text(TrayState state, std::string_view daemon_version, std::string_view own_version) {
  switch (state) {
    // Connected means that both versions are equal, so either could be shown.
    case TrayState::Connected: return "Connected — daemon v" + std::string(own_version);
    case TrayState::Mismatch:
      return "Version mismatch — daemon v" + std::string(daemon_version) + ", app v" + std::string(own_version) +
             "; restart the daemon";
    case TrayState::Offline: break;
  }
  return "Daemon offline — start it to connect";
}

TrayView tray_view(const ipc::ConnStatus& status, std::string_view own_version, bool cli_managed) {
  TrayView view;
  view.state = tray_state(status, own_version);
  view.tooltip = tooltip_text(view.state, status.version(), own_version);
  view.status = status_text(view.state, status.version(), own_version);
  if (cli_managed) view.status += cli_managed_suffix;
  // Taken from the connection and not from view.state: a mismatched daemon is running too, so it
  // can be stopped but not started.
  bool online = status.state() == ipc::ConnStatus::State::Online;
  view.start_enabled = !online;
  view.stop_enabled = online;
  return view;
}

// The ids are a contract: apply updates status, start-daemon and stop-daemon by them, and
// on_menu_event acts on the others as well. An id changed here must change there.
std::vector<MenuItem> menu_items(const TrayView& view) {
  return {
      {"status", view.status, false},
      {},
      {"show", "Show zarn", true},
      {},
      {"start-daemon", "Start daemon", view.start_enabled},
      {"stop-daemon", "Stop daemon", view.stop_enabled},
      {},
      {"quit", "Quit zarn", true},
  };
}

StopResponse stop_response(daemon::StopOutcome outcome, bool supervised) {
  StopResponse response;
  response.publish = daemon::health_after_stop(outcome, supervised);
  // publish may be empty, and an empty optional equals no health value, so nothing is announced
  // then.
  response.announce_stop_blocked = response.publish == DaemonHealth::stop_blocked();
  if (outcome == daemon::StopOutcome::StillRunning) response.warning = still_running_text;
  return response;
}

void handle_stop_outcome(App& app, daemon::StopOutcome outcome, bool supervised) {
  auto response = stop_response(outcome, supervised);
  if (response.warning) log::warn(target, *response.warning);
  if (response.publish) state::publish_daemon_health(app, *response.publish);
  if (response.announce_stop_blocked) notify::notify_daemon_health(app, notify::HealthNotice::stop_blocked());
}

// Turns the icon red in place, keeping its light and dark parts. Opaque white has luminance 255:
// red would be 331.5 and is held at 255, while green and blue get 30.6, cut to 30. Alpha is left
// alone, fully clear pixels are skipped, and trailing bytes that make no whole pixel are not
// touched.
void drift_recolour(std::span<std::uint8_t> rgba) {
  auto channel = [](float value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f)); };
  for (std::size_t at = 0; at + 3 < rgba.size(); at += 4) {
    if (rgba[at + 3] == 0) continue;
    float luminance = 0.299f * static_cast<float>(rgba[at]) + 0.587f * static_cast<float>(rgba[at + 1]) +
                      0.114f * static_cast<float>(rgba[at + 2]);
    rgba[at] = channel(luminance * 1.3f);
    rgba[at + 1] = rgba[at + 2] = channel(luminance * 0.12f);
  }
}

TrayDeps default_deps() {
  TrayDeps deps;
  deps.ensure_running = [](const fs::path& config, const fs::path& socket) {
    return daemon::ensure_running(config, socket);
  };
  deps.stop_daemon = [](const fs::path& socket) { return daemon::stop_daemon(socket); };
  deps.supervised = [](const fs::path& config) { return daemon::unit_is_active(config).has_value(); };
  // The std::thread constructor throws std::system_error when no thread can be made; the menu
  // handler catches that and logs it.
  deps.detached = [](std::move_only_function<void()> work) { std::thread(std::move(work)).detach(); };
  return deps;
}

namespace {

// The application as the tray's own threads reach it: cut when the tray
// goes, so a start or stop still running then touches nothing.
class AppLink {
 public:
  explicit AppLink(App& app) : m_app(&app) {}
  template <class Fn>
  void with(Fn&& fn) {
    // The lock is held while fn runs, so cut() waits for a call in progress and none starts after
    // it. The mutex is not recursive: fn must not use the same link again.
    std::lock_guard guard(m_mutex);
    if (m_app) fn(*m_app);
  }
  void cut() {
    std::lock_guard guard(m_mutex);
    m_app = nullptr;
  }

 private:
  std::mutex m_mutex;
  App* m_app;
};

void apply(TrayBackend& backend, const TrayView& view) {
  backend.set_icon(view.state);
  backend.set_tooltip(view.tooltip);
  backend.set_label("status", view.status);
  backend.set_enabled("start-daemon", view.start_enabled);
  backend.set_enabled("stop-daemon", view.stop_enabled);
}

}  // namespace

// Shared between Tray and the short-lived work around it. The menu callback and the refresher hold
// it weakly, so they do not keep the tray alive.
struct Tray::Core {
  std::shared_ptr<AppLink> link;
  fs::path socket;
  fs::path config;
  std::unique_ptr<TrayBackend> backend;
  TrayDeps deps;
  bool cli_managed = false;
  std::jthread refresher;

  void on_menu_event(std::string_view item);
  void start_refresher(std::weak_ptr<Core> self, WatchReceiver<ipc::ConnStatus> watcher);
};

void Tray::Core::on_menu_event(std::string_view item) {
  if (item == "show") {
    link->with([](App& app) {
      if (auto* window = app.window("main")) {
        window->show();
        window->focus();
      }
    });
  } else if (item == "quit") {
    link->with([](App& app) { app.exit(exit_ok); });
  } else if (item == "start-daemon") {
    // The verdict is dropped: the health loop sees the daemon at its next ping.
    auto run = [ensure = deps.ensure_running, config = config, socket = socket] { (void)ensure(config, socket); };
    try {
      deps.detached(std::move(run));
    } catch (const std::system_error& e) {
      log::warn(target, std::string("could not start the daemon-start thread: ") + e.what());
    }
  } else if (item == "stop-daemon") {
    // Everything is captured by value, so the thread never touches Core. If the tray goes while
    // the stop is running, the stop still completes and just its report is dropped.
    auto run = [link = link, stop = deps.stop_daemon, supervised = deps.supervised, config = config,
                socket = socket] {
      auto outcome = stop(socket);
      log::info(target, "stop daemon", {log::raw_field("outcome", std::string(daemon::name(outcome)))});
      bool by_supervisor = supervised(config);
      link->with([&](App& app) { handle_stop_outcome(app, outcome, by_supervisor); });
    };
    try {
      deps.detached(std::move(run));
    } catch (const std::system_error& e) {
      log::warn(target, std::string("could not start the daemon-stop thread: ") + e.what());
    }
  }
}

// The watch cell's wait blocks, so the refresher has a thread of its own
// rather than holding a worker of the runtime; each change is applied on
// the main thread.
void Tray::Core::start_refresher(std::weak_ptr<Core> self, WatchReceiver<ipc::ConnStatus> watcher) {
  refresher = std::jthread([self = std::move(self), watcher = std::move(watcher), link = link,
                            cli = cli_managed](std::stop_token stop) mutable {
    // The wait takes the stop token so that the destructor can end it; an empty result ends the
    // loop.
    while (auto status = watcher.changed(stop)) {
      auto view = tray_view(*status, desktop_version, cli);
      link->with([&](App& app) {
        app.post([self, view = std::move(view)] {
          // The tray may have gone between the post and this call, so both Core and its backend
          // are checked on arrival.
          if (auto core = self.lock(); core && core->backend) apply(*core->backend, view);
        });
      });
    }
  });
}

Tray::Tray(std::shared_ptr<Core> core) : m_core(std::move(core)) {}

// The order matters. Cutting the link first keeps the refresher from posting more work, then its
// thread is stopped and joined, and only then does the backend go. It is reset by hand because
// something else may still hold Core for a moment.
Tray::~Tray() {
  m_core->link->cut();
  if (m_core->refresher.joinable()) {
    m_core->refresher.request_stop();
    m_core->refresher.join();
  }
  m_core->backend.reset();
}

void Tray::on_menu_event(std::string_view item) { m_core->on_menu_event(item); }

// Prepares the backend off the main thread, then builds it on the main thread and reports through
// done, which is called once on success or failure. Returning from here does not mean that the
// tray exists.
void setup(App& app, fs::path socket, WatchReceiver<ipc::ConnStatus> watcher, std::unique_ptr<TrayBackend> backend,
           TrayDeps deps, std::move_only_function<void(TrayResult)> done) {
  auto core = std::make_shared<Tray::Core>();
  core->link = std::make_shared<AppLink>(app);
  // Derived before the next line moves socket away.
  core->config = setup_config_dir(socket);
  core->socket = std::move(socket);
  core->backend = std::move(backend);
  core->deps = std::move(deps);
  // Asking systemd can take seconds, so it runs off the main thread; the
  // answer holds for the life of the process.
  app.blocking([&app, core, watcher = std::move(watcher), done = std::move(done)]() mutable {
    core->cli_managed = core->deps.supervised && core->deps.supervised(core->config);
    auto prepared = core->backend->prepare();
    app.post([core, prepared = std::move(prepared), watcher = std::move(watcher), done = std::move(done)]() mutable {
      if (!prepared) {
        // No Tray will exist to cut the link in its destructor, so each failure path does it here.
        core->link->cut();
        return done(std::unexpected(prepared.error()));
      }
      auto view = tray_view(watcher.borrow(), desktop_version, core->cli_managed);
      // Core owns the backend and the backend is given this callback, so a strong pointer in it
      // could keep both alive for good.
      std::weak_ptr<Tray::Core> weak = core;
      auto built = core->backend->build(tray_id, view, menu_items(view), [weak](std::string_view item) {
        if (auto c = weak.lock()) c->on_menu_event(item);
      });
      if (!built) {
        core->link->cut();
        return done(std::unexpected(built.error()));
      }
      // Started after the build, so no update can reach a backend that is not built yet.
      core->start_refresher(weak, std::move(watcher));
      done(std::make_shared<Tray>(core));
    });
  });
}

}  // namespace zarn::desktop::tray
