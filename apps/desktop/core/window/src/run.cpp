/*
 * Runs the desktop program from its arguments to its exit code. A launch first tries to claim the
 * single instance and returns early if it was handed over. Otherwise it starts the log, builds the
 * shell, and joins shell and worker runtime in one `App` object that commands, tray and setup work
 * through. Setup is posted rather than called, so it runs inside the main loop that `shell.run()`
 * turns. Stop signals end that loop through `ShellApp::exit`, and the parts are then taken down in
 * a fixed order.
 */
#include <zarn/desktop/run.hpp>

#include <zarn/base.hpp>

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <zarn/desktop/args.hpp>
#include <zarn/desktop/cli_install.hpp>
#include <zarn/desktop/commands.hpp>
#include <zarn/desktop/conn.hpp>
#include <zarn/desktop/context.hpp>
#include <zarn/desktop/daemon.hpp>
#include <zarn/desktop/log.hpp>
#include <zarn/desktop/login_item.hpp>
#include <zarn/desktop/notify.hpp>
#include <zarn/desktop/process.hpp>
#include <zarn/desktop/runtime.hpp>
#include <zarn/desktop/setup.hpp>
#include <zarn/desktop/single_instance.hpp>
#include <zarn/desktop/state.hpp>
#include <zarn/desktop/tray.hpp>
#include <zarn/desktop/tray_indicator.hpp>
#include <zarn/ipc/dispatch.hpp>
#include <zarn/setup/process.hpp>
#include <zarn/shell/shell.hpp>

#include <glib-unix.h>
#include <gtk/gtk.h>

namespace zarn::desktop {

namespace fs = std::filesystem;

namespace {

// Maps channels from 0..255 to 0..1: 255 becomes 1.0 and 51 becomes 0.2. The divisor is a double,
// so no fraction is lost to integer division.
shell::Rgba rgba(Colour c) {
  return {c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
}

// Adapts a shell window to the `AppWindow` interface. It borrows the window, which must outlive
// it.
class ShellWindow final : public AppWindow {
 public:
  explicit ShellWindow(shell::Window& window) : m_window(window) {}
  void show() override { m_window.show(); }
  void focus() override { m_window.present_and_focus(); }
  std::expected<void, std::string> set_window_background(Colour colour) override {
    return m_window.set_window_background(rgba(colour));
  }
  std::expected<void, std::string> set_web_view_background(Colour colour) override {
    return m_window.set_web_view_background(rgba(colour));
  }
  std::expected<void, std::string> set_theme(bool dark) override {
    return m_window.set_theme(dark ? shell::Theme::Dark : shell::Theme::Light);
  }

 private:
  shell::Window& m_window;
};

// Adapts shell and runtime to the `App` interface. Both are borrowed, so `run` declares them
// before this object and they are destroyed after it.
class ShellApp final : public App {
 public:
  ShellApp(shell::Shell& shell, Runtime& runtime) : m_shell(shell), m_runtime(runtime) {}

  ipc::StateRegistry& state() override { return m_shell.state(); }
  std::expected<void, std::string> emit(std::string_view event, std::string payload) override {
    return m_shell.emit(event, std::move(payload));
  }
  void post(std::move_only_function<void()> task) override { m_shell.post(std::move(task)); }
  void post_after(std::chrono::milliseconds delay, std::move_only_function<void()> task) override {
    using Task = std::move_only_function<void()>;
    // GLib takes a plain pointer, so the task moves to the heap. The destroy callback frees it
    // once the source is gone, whether or not it fired.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) {
          (*static_cast<Task*>(data))();
          return gboolean(G_SOURCE_REMOVE);
        },
        new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
  }
  void blocking(std::move_only_function<void()> work) override { m_runtime.blocking(std::move(work)); }
  // The result points into the single slot `m_window`, which the next successful call overwrites.
  // Use it at once and do not keep it across another lookup. An unknown label gives null and
  // leaves the slot as it was.
  AppWindow* window(std::string_view label) override {
    auto* window = m_shell.window(label);
    if (!window) return nullptr;
    m_window.emplace(*window);
    return &*m_window;
  }
  void exit(int code) override {
    // Stored before the loop is told to quit, because `run` reads it after the loop has ended.
    // With several calls the last code wins.
    m_exit_code = code;
    m_shell.quit();
  }
  // Only "main" is tracked; another label gives false whatever its focus.
  bool window_focused(std::string_view label) override { return label == "main" && m_main_focused->load(); }
  void show_notification(std::string title, std::string body) override {
    m_notifications.show(std::move(title), std::move(body));
  }
  std::expected<void, std::string> open_url(const std::string& url) override {
    // The access table decides first. A refused URL returns its error here and never reaches the
    // default handler.
    if (auto admitted = shell::admit_open_url(shell::desktop_access_table(), url); !admitted) return admitted;
    return shell::open_with_default_handler(url);
  }
  // Follows the focus of the window "main", so that any thread can ask. Main thread.
  // The flag is shared with the handler, which may outlive this object.
  void track_focus(GtkWindow* main) {
    using Flag = std::shared_ptr<std::atomic<bool>>;
    g_signal_connect_data(
        main, "notify::is-active", G_CALLBACK(+[](GtkWindow* window, GParamSpec*, gpointer flag) {
          static_cast<Flag*>(flag)->get()->store(gtk_window_is_active(window));
        }),
        new Flag(m_main_focused), [](gpointer flag, GClosure*) { delete static_cast<Flag*>(flag); }, GConnectFlags{});
  }
  [[nodiscard]] int exit_code() const { return m_exit_code; }

 private:
  shell::Shell& m_shell;
  Runtime& m_runtime;
  std::optional<ShellWindow> m_window;
  int m_exit_code = exit_ok;
  // False until the first change of focus is reported.
  std::shared_ptr<std::atomic<bool>> m_main_focused = std::make_shared<std::atomic<bool>>(false);
  notify::DbusNotifications m_notifications;
};

// Gives an empty string instead of throwing when the directory cannot be read, for example because
// it was deleted.
std::string working_directory() {
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  return ec ? std::string() : cwd.string();
}

}  // namespace

int run(int argc, char** argv, const RunHooks& hooks) {
  auto args = args_from(argc, argv);
  // Must come before the first `config_dir()` below, or the socket and log paths would ignore the
  // override.
  if (auto value = scan_config_dir(args)) set_config_dir_override(std::move(*value));
  auto socket = config_dir() / "zarn.sock";
  log::Outputs outputs{log::app_log_file(), config_dir() / "logs" / "desktop.log", true};
  bool tray = scan_tray(args);

  // A later launch hands over before any log file, window or daemon work.
  auto instance = SingleInstance::claim("com.kestova.zarn", args, working_directory());
  if (instance.outcome == SingleInstance::Outcome::HandedOver) {
    // The log has not been started at this point, so the message goes to stderr.
    if (!instance.error.empty())
      std::fprintf(stderr, "zarn: could not reach the running desktop: %s\n", instance.error.c_str());
    return exit_ok;
  }

  if (auto started = log::start(outputs); !started) fatal("building the application failed: " + started.error());
  log::forward_auth_records();
  if (instance.outcome == SingleInstance::Outcome::NoBus)
    log::warn(target, "single-instance: no session bus (" + instance.error +
                          ") — running without single-instance protection");

  std::optional<shell::ShellOptions> context;
  // The options leave the thread through the captured `context`, and only the error comes back as
  // the result. `context` is therefore read only after `built` has been checked.
  auto built = run_on_big_stack("gen-app-context", [&]() -> std::expected<void, std::string> {
    context = ZARN_TRY(generated_context());
    return {};
  });
  if (!built) {
    // A thread that could not be made says nothing about the context, so its message is passed on
    // without the context prefix.
    if (built.error().starts_with("unable to create thread")) fatal(built.error());
    fatal("the generated application context failed during creation: " + built.error());
  }

  auto created = shell::Shell::create(std::move(*context));
  // The next line dereferences `created` without another check, so it relies on `fatal` not
  // returning.
  if (!created) fatal("building the application failed: " + created.error());
  auto& shell = **created;

  // `hardware_concurrency` may return 0 when the count is unknown: 0 and 1 both become 2, while 8
  // stays 8.
  auto workers = std::max(2u, std::thread::hardware_concurrency());
  Runtime runtime(workers, 4);
  ShellApp app(shell, runtime);

  // The page's log records join the desktop's own, at Info and above, cut
  // and rate-limited: a page cannot fill the disk through them.
  shell.set_log_sink(log::page_sink());
  // The shell answers every command the catalogue does not know as unknown.
  commands::Dispatcher dispatcher(app, [&runtime](boost::asio::awaitable<void> task) { runtime.spawn(std::move(task)); });
  commands::register_all(dispatcher);
  shell.set_invoke_handler([&dispatcher](ipc::Call& call) { return dispatcher.invoke(call); });
  if (auto* main = shell.window("main")) {
    app.track_focus(main->native_window());
    main->on_close_request([](shell::Window& window) {
      window.hide();
      return false;
    });
  }
  // Empty when there was no session bus; later launches then have no handler here.
  if (instance.instance) {
    instance.instance->set_handler(
        [&app](std::vector<std::string> later, std::string cwd) { on_second_instance(app, later, cwd); });
  }

  // The login item's facility: the entry's name and launch arguments are
  // fixed here, the entry itself is written and removed by the login item.
  auto autostart = std::make_shared<login_item::Autostart>(
      login_item::Autostart::for_config_dir(setup::running_program().value_or(fs::path("zarn-desktop")), config_dir()));
  // The state and the setup callbacks below share this one object, each holding its own reference.
  app.state().manage(autostart);

  SetupDeps deps;
  deps.local_setup = cli_install::start_up_checks;
  deps.disable_login_item = [autostart] { return autostart->disable(); };
  deps.reconcile_login_item = [](App& a, const fs::path& config) { login_item::reconcile(a, config); };
  deps.login_item_enabled = [autostart] { return autostart->is_enabled(); };
  deps.ensure_running = [](const fs::path& config, const fs::path& sock) { return daemon::ensure_running(config, sock); };
  deps.spawn_supervisor = [&runtime](App& a, const fs::path& sock, WatchSender<ipc::ConnStatus> sender,
                                     contract::CancellationToken token) {
    conn::spawn_supervisor(a, runtime, sock, std::move(sender), std::move(token));
  };
  // The tray goes before the application it reaches.
  std::shared_ptr<tray::Tray> tray_icon;
  // `tray_icon` is captured by reference because the tray arrives later, through the callback, and
  // must still be owned by `run` for the ordered teardown.
  deps.build_tray = [&tray_icon](App& a, const fs::path& sock, WatchReceiver<ipc::ConnStatus> watcher,
                                 std::move_only_function<void(std::expected<void, std::string>)> done) {
    tray::setup(a, sock, std::move(watcher), tray::indicator_backend(), tray::default_deps(),
                [&tray_icon, done = std::move(done)](tray::TrayResult built) mutable {
                  if (!built) return done(std::unexpected(built.error()));
                  // Stored before `done` runs, so whatever `done` starts finds the tray already
                  // owned. On failure `tray_icon` stays empty and the error goes to `done`.
                  tray_icon = std::move(*built);
                  done({});
                });
  };
  // Runs after the commands and window handlers are in place and before setup is queued.
  if (hooks.started) hooks.started(shell, dispatcher);

  SetupInput input{socket, tray, setup::running_program()};
  if (hooks.first_show_limit) input.first_show_limit = *hooks.first_show_limit;
  shell.post([&app, input = std::move(input), deps = std::move(deps)]() mutable {
    setup(app, std::move(input), std::move(deps));
  });

  // Ctrl-C in a terminal, or the session asking the program to stop, ends it
  // as the tray's "Quit zarn" does: cleanly, with 0.
  struct StopSignal {
    int number;
    const char* name;
    ShellApp* app;
  };
  // Each signal source keeps a pointer to its element, so this array must stay in place until the
  // sources are removed below.
  std::array<StopSignal, 3> stop_signals{
      {{SIGINT, "SIGINT", &app}, {SIGTERM, "SIGTERM", &app}, {SIGHUP, "SIGHUP", &app}}};
  std::vector<guint> stop_sources;
  for (auto& stop : stop_signals)
    stop_sources.push_back(g_unix_signal_add(
        stop.number,
        +[](gpointer data) -> gboolean {
          // GLib calls this from the main loop and not from the signal handler itself, so logging
          // and allocating are allowed here.
          auto* stop = static_cast<StopSignal*>(data);
          log::info(target, std::string(stop->name) + " received: quitting as the tray's \"Quit zarn\" does");
          stop->app->exit(exit_ok);
          // Keeps the source alive, so its id is still valid for `g_source_remove` after the loop,
          // and a repeated signal comes here again.
          return G_SOURCE_CONTINUE;
        },
        &stop));
  shell.run();
  // The sources go first, since they point at `stop_signals` and `app`. The tray follows while the
  // application still exists, then the runtime stops before the objects its work may refer to
  // leave scope. The log stops last, so the earlier steps can still write to it.
  for (guint source : stop_sources) g_source_remove(source);
  tray_icon.reset();
  runtime.stop();
  instance.instance.reset();
  log::stop();
  return app.exit_code();
}

}  // namespace zarn::desktop
