// The real program as a user meets it, under a private display and session
// bus: it starts the stand-in daemon beside it, the page is driven by clicks
// and typing dispatched into it, the stand-in sign-in server, browser opener,
// systemctl and tool stand in for the world, and fake desktop services take
// the notifications and host the tray. Each journey is one test; every step
// names itself when it fails, and a picture of each screen is kept as a test
// artefact. After each journey no file written and no request recorded holds
// a secret that the journey used, except the one request that must carry it.
#include <zarn/desktop/commands.hpp>
#include <zarn/desktop/daemon_autostart.hpp>
#include <zarn/desktop/run.hpp>
#include <zarn/desktop/setup.hpp>
#include <zarn/shell/shell.hpp>
#include <zarn/testing/env_var.hpp>
#include <zarn/testing/files.hpp>
#include <zarn/testing/signin.hpp>
#include <zarn/testing/standin.hpp>
#include <zarn/testing/temp_dir.hpp>

#include "../fake_bus_services.hpp"
#include "../gui/page_window.hpp"
#include "service_url.hpp"
#include "web_view.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zarn::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::testing::pump_until;
using testing::Screen;
using zarn::testing::EnvVar;

constexpr std::string_view footer_daemon = "[data-testid=footer-daemon]";
const std::string online = "daemon v" + std::string(desktop_version);

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stand-in daemons that serve `config`, whoever started them; one that
// ends meanwhile is left out.
std::vector<pid_t> daemons_of(const fs::path& config) {
  std::vector<pid_t> out;
  std::string wanted = "ZARN_CONFIG_DIR=" + config.string();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (shell::testing::read_proc_file(entry.path() / "comm") != "zarnd\n") continue;
    std::string env = shell::testing::read_proc_file(entry.path() / "environ");
    std::size_t at = 0;
    for (std::size_t end; (end = env.find('\0', at)) != std::string::npos; at = end + 1)
      if (env.compare(at, end - at, wanted) == 0) out.push_back(std::stoi(name));
  }
  return out;
}

// The value of `name` in a query or form text, undecoded.
std::string form_value(std::string_view text, std::string_view name) {
  auto q = text.find('?');
  if (q != std::string_view::npos) text.remove_prefix(q + 1);
  for (std::size_t at = 0; at <= text.size();) {
    auto end = std::min(text.find('&', at), text.size());
    auto pair = text.substr(at, end - at);
    if (pair.starts_with(std::string(name) + "=")) return std::string(pair.substr(name.size() + 1));
    at = end + 1;
  }
  return {};
}

// The text of the JSON string member `name` in `text` ("name":"value").
std::string json_text(std::string_view text, std::string_view name) {
  std::string key = "\"" + std::string(name) + "\":\"";
  auto at = text.find(key);
  if (at == std::string_view::npos) return {};
  at += key.size();
  return std::string(text.substr(at, text.find('"', at) - at));
}

// A secret a journey used, and the one kind of place that must carry it.
struct Secret {
  std::string what;
  std::string value;
  // The start of the name of the one place allowed to hold it; empty: none.
  std::string carried_by;
};

class Journey : public testing::DesktopInWindow {
 protected:
  zarn::testing::TempDir world;
  fs::path opened_log = world.path / "opened";
  fs::path systemctl_states = world.path / "systemctl";
  std::vector<std::unique_ptr<EnvVar>> env;
  std::optional<testing::FakeNotificationService> notifications;
  std::optional<testing::FakeTrayWatcher> tray;
  std::optional<zarn::testing::SignInStandIn> sign_in_server;
  std::vector<Secret> secrets;

  void SetUp() override {
    DesktopInWindow::SetUp();
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    set("PATH", std::string(ZARN_STANDIN_TEST_BIN) + ":" + path);
    set("ZARN_STANDIN_XDG_OPEN_LOG", opened_log.string());
    set("ZARN_STANDIN_SYSTEMCTL", systemctl_states.string());
    // The daemon keeps every request it takes, for the scan for secrets.
    set("ZARN_STANDIN_RECORD", "1");
    for (const char* name : {"ZARN_STANDIN_EMPTY", "ZARN_STANDIN_VERSION", "ZARN_NOTIFY", "ZARN_NOTIFY_TASKS",
                             "SSH_CONNECTION", "SSH_TTY", "WAYLAND_DISPLAY"})
      set(name, std::nullopt);
    notifications.emplace();
    tray.emplace();
    // The demo data set's own keys never leave the daemon's answers.
    secrets.push_back({"the demo's agent key", "zk_agent_demo_archived", ""});
  }

  void TearDown() override {
    // The daemon outlives the desktop by design; the test ends it.
    for (pid_t pid : daemons_of(config.path)) ::kill(pid, SIGKILL);
    testing::set_service_base_url(std::nullopt);
    scan_for_secrets();
    DesktopInWindow::TearDown();
  }

  void set(const char* name, std::optional<std::string> value) {
    env.push_back(std::make_unique<EnvVar>(name, std::move(value)));
  }

  // Runs the desktop with `args` after the program name; `journey` runs on
  // the main thread once the shell exists and quits the desktop when it
  // returns, unless it has quit it already through the tray.
  int run_journey(std::vector<std::string> args, std::function<void(shell::Shell&)> journey) {
    args.insert(args.begin(), "zarn-desktop");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    RunHooks hooks;
    hooks.started = [&](shell::Shell& shell, commands::Dispatcher&) {
      testing::record_violations(shell.window("main")->native_web_view());
      shell.post([&shell, &journey] {
        journey(shell);
        shell.quit();
      });
    };
    return run(static_cast<int>(args.size()), argv.data(), hooks);
  }
  int run_journey(std::function<void(shell::Shell&)> journey) {
    return run_journey({"--config-dir", config.path.string()}, std::move(journey));
  }

  fs::path socket() const { return config.path / "zarn.sock"; }
  zarn::testing::StandInDaemon recorded() const { return zarn::testing::StandInDaemon(config.path); }

  static GtkWidget* window_of(shell::Shell& shell) { return GTK_WIDGET(shell.window("main")->native_window()); }
  static WebKitWebView* page_of(shell::Shell& shell) { return shell.window("main")->native_web_view(); }

  // The tray item the desktop registered last, as the host sees it.
  std::optional<testing::TrayHost> tray_item(std::size_t registered) {
    if (!pump_until([&] { return tray->items().size() >= registered; }, 30s)) return std::nullopt;
    testing::TrayHost host(tray->connection(), tray->items().back());
    if (!pump_until([&] { return host.menu_exported(); }, 30s)) return std::nullopt;
    return host;
  }

  // The page loaded with the daemon online in its footer: the launch screen
  // every journey starts from.
  static void reach_online(Screen& page, WebKitWebView* view) {
    SCOPED_TRACE("step: the page loads and its footer shows the daemon online");
    ASSERT_TRUE(testing::page_loaded(view));
    ASSERT_TRUE(page.text_becomes(footer_daemon, online)) << page.text(footer_daemon) << "\n" << page.body();
  }

  // Every file under the test's folders and every request the stand-ins
  // recorded, by name.
  std::vector<std::pair<std::string, std::string>> places() const {
    std::vector<std::pair<std::string, std::string>> out;
    std::vector<fs::path> roots = {home.path, config.path, world.path};
    if (const char* tmp = std::getenv("ZARN_TEST_TMP")) roots.emplace_back(tmp);
    for (const auto& root : roots) {
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
           it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (!it->is_regular_file(ec)) continue;
        auto file = it->path();
        std::string content = read_all(file);
        // A request the daemon took is named by its request line.
        if (file.parent_path().filename() == "zarnd-requests")
          out.emplace_back("daemon request " + content.substr(0, content.find("\r\n")), std::move(content));
        else
          out.emplace_back("file " + file.string(), std::move(content));
      }
    }
    if (sign_in_server)
      for (const auto& r : sign_in_server->requests())
        out.emplace_back("sign-in request " + r.method + " " + r.target, r.target + "\n" + r.body);
    return out;
  }

  void scan_for_secrets() const {
    auto all = places();
    for (const auto& secret : secrets) {
      if (secret.value.size() < 8) {
        ADD_FAILURE() << secret.what << " is not a real secret: \"" << secret.value << "\"";
        continue;
      }
      for (const auto& [where, content] : all) {
        bool allowed = !secret.carried_by.empty() && where.starts_with(secret.carried_by);
        if (allowed) continue;
        EXPECT_EQ(content.find(secret.value), std::string::npos) << secret.what << " found in " << where;
      }
    }
  }
};

// First launch: the window comes up, the program starts the daemon that
// ships beside it, and the footer turns to the daemon's version.
TEST_F(Journey, FirstLaunchStartsTheDaemonAndGoesOnline) {
  ASSERT_TRUE(daemons_of(config.path).empty());
  int code = run_journey([&](shell::Shell& shell) {
    Screen page(page_of(shell));
    {
      SCOPED_TRACE("step: the window is shown");
      ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(window_of(shell)); }, 30s));
    }
    {
      SCOPED_TRACE("step: the program starts the stand-in daemon beside it");
      ASSERT_TRUE(pump_until([&] { return !daemons_of(config.path).empty() && zarn::testing::accepts(socket()); }, 30s));
      auto pid = daemons_of(config.path).front();
      EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe"), zarn::testing::standin_zarnd());
    }
    reach_online(page, page_of(shell));
    if (HasFatalFailure()) return;
    {
      SCOPED_TRACE("step: the window carries the app's icon in the sizes desktops ask for");
      std::vector<int> sizes;
      GList* icons = gtk_window_get_icon_list(GTK_WINDOW(window_of(shell)));
      for (GList* l = icons; l; l = l->next) sizes.push_back(gdk_pixbuf_get_width(GDK_PIXBUF(l->data)));
      g_list_free(icons);
      std::ranges::sort(sizes);
      EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48, 64, 128, 256}));
    }
    {
      SCOPED_TRACE("step: the signed-in launch screen");
      EXPECT_TRUE(page.text_contains("[data-testid=status-footer]", "app v" + std::string(desktop_version)));
      EXPECT_EQ(page.keep_picture("e2e-first-launch-online.png"), "");
      EXPECT_GE(recorded().count("GET /v1/ping"), 1u);
      EXPECT_EQ(page.js("return window.__violations;"), "[]");
    }
  });
  EXPECT_EQ(code, 0);
}

// The dark theme from the first frame: the page's theme is kept from the last
// run, and the window shows only once the page has painted it, so that the
// web view's background is the theme's when the window maps, never white.
TEST_F(Journey, TheWindowMapsInThePagesTheme) {
  int first = run_journey([&](shell::Shell& shell) {
    Screen page(page_of(shell));
    reach_online(page, page_of(shell));
    if (HasFatalFailure()) return;
    SCOPED_TRACE("step: the dark theme is chosen");
    ASSERT_EQ(page.js("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'd' }));"
                      "return localStorage.getItem('zarn-theme');"),
              "\"dark\"");
  });
  ASSERT_EQ(first, 0);

  // The web view's background and the page's theme when the window maps.
  struct AtMap {
    bool mapped = false;
    GdkRGBA background{};
  } at_map;
  RunHooks hooks;
  // However slow the machine: the window waits for the page here.
  hooks.first_show_limit = std::chrono::minutes(2);
  hooks.started = [&](shell::Shell& shell, commands::Dispatcher&) {
    g_signal_connect(window_of(shell), "map", G_CALLBACK(+[](GtkWidget* window, gpointer data) {
                       auto* seen = static_cast<AtMap*>(data);
                       auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
                       seen->mapped = true;
                       webkit_web_view_get_background_color(view, &seen->background);
                     }),
                     &at_map);
    shell.post([&shell] {
      Screen page(page_of(shell));
      reach_online(page, page_of(shell));
      if (!HasFatalFailure()) {
        EXPECT_EQ(page.keep_picture("e2e-dark-first-frame.png"), "");
      }
      shell.quit();
    });
  };
  std::string program = "zarn-desktop", flag = "--config-dir", dir = config.path.string();
  char* argv[] = {program.data(), flag.data(), dir.data(), nullptr};
  ASSERT_EQ(run(3, argv, hooks), 0);
  ASSERT_TRUE(at_map.mapped);
  EXPECT_EQ(std::lround(at_map.background.red * 255), 10) << "the web view was not in the dark theme's colour";
  EXPECT_EQ(std::lround(at_map.background.green * 255), 10);
  EXPECT_EQ(std::lround(at_map.background.blue * 255), 10);
}

// Browser sign-in: the page asks for it, the browser stand-in is handed the
// address, the test follows it as the browser would to the stand-in sign-in
// server, which sends it back to the desktop's loopback listener; the desktop
// exchanges the code with its verifier, mints the user's key at the service
// (the stand-in server here) and saves the account, which the page lists.
TEST_F(Journey, SignInThroughTheBrowserListsTheAccount) {
  set("ZARN_STANDIN_EMPTY", "1");
  sign_in_server.emplace(std::vector<std::string>{"--handle", "ada-e2e"});
  set("ZARN_FUSIONAUTH_URL", sign_in_server->base());
  set("ZARN_OAUTH_CLIENT_ID", "cid-e2e");
  set("ZARN_OAUTH_SCOPES", std::nullopt);
  set("ZARN_OAUTH_REGISTER_URL", std::nullopt);
  // This program's service is the stand-in: the key is minted there.
  testing::set_service_base_url(sign_in_server->base());
  std::string code_in_redirect;
  int code = run_journey(
      [&](shell::Shell& shell) {
        Screen page(page_of(shell));
        ASSERT_TRUE(testing::page_loaded(page_of(shell)));
        {
          SCOPED_TRACE("step: the signed-out screen");
          ASSERT_TRUE(page.shows("Sign in with browser")) << page.body();
          EXPECT_EQ(page.keep_picture("e2e-sign-in-signed-out.png"), "");
        }
        std::string url;
        {
          SCOPED_TRACE("step: Sign in with browser hands the address to the browser");
          ASSERT_TRUE(page.click("body", "Sign in with browser"));
          ASSERT_TRUE(pump_until([&] { return read_all(opened_log).find('\n') != std::string::npos; }, 30s));
          url = read_all(opened_log);
          url.erase(url.find('\n'));
          ASSERT_TRUE(url.starts_with(sign_in_server->base() + "/oauth2/authorize?")) << url;
          EXPECT_EQ(page.keep_picture("e2e-sign-in-waiting-for-browser.png"), "");
        }
        {
          SCOPED_TRACE("step: the browser signs in and is sent back to the loopback listener");
          // Blocking calls to servers in other processes: the desktop's
          // listener runs on its own runtime, not this thread.
          auto authorize = zarn::testing::browse(url);
          ASSERT_EQ(authorize.status, 302) << authorize.body;
          auto back = authorize.header("location");
          ASSERT_TRUE(back.starts_with("http://127.0.0.1:")) << back;
          code_in_redirect = form_value(back, "code");
          auto landed = zarn::testing::browse(back);
          EXPECT_EQ(landed.status, 200) << landed.body;
        }
        {
          SCOPED_TRACE("step: the code is exchanged at the sign-in server with its verifier");
          ASSERT_TRUE(pump_until([&] { return !sign_in_server->requests_to("/oauth2/token").empty(); }, 30s));
          auto exchange = sign_in_server->requests_to("/oauth2/token").front();
          EXPECT_EQ(form_value(exchange.body, "code"), code_in_redirect) << exchange.body;
          EXPECT_FALSE(form_value(exchange.body, "code_verifier").empty()) << exchange.body;
        }
        {
          SCOPED_TRACE("step: the key is minted at the service with the ID token");
          ASSERT_TRUE(pump_until([&] { return !sign_in_server->requests_to("/api/v1/auth/api-keys").empty(); }, 30s));
          auto mint = sign_in_server->requests_to("/api/v1/auth/api-keys").front();
          EXPECT_EQ(mint.method, "POST");
          EXPECT_FALSE(json_text(mint.body, "id_token").empty()) << mint.body;
        }
        {
          SCOPED_TRACE("step: the account is saved with the minted key and listed");
          ASSERT_TRUE(page.text_becomes("[data-testid=account-name]", "@ada-e2e")) << page.body();
          ASSERT_EQ(recorded().count("POST /v1/addAccount"), 1u);
          EXPECT_EQ(page.keep_picture("e2e-sign-in-account-listed.png"), "");
          EXPECT_EQ(page.js("return window.__violations;"), "[]");
        }
      });
  EXPECT_EQ(code, 0);

  // What the flow carried, for the scan: the code and the verifier, the ID
  // token and the key minted for it, each only where it must go.
  secrets.push_back({"the authorization code", code_in_redirect, "sign-in request POST /oauth2/token"});
  for (const auto& r : sign_in_server->requests_to("/oauth2/token"))
    secrets.push_back({"the PKCE verifier", form_value(r.body, "code_verifier"), "sign-in request POST /oauth2/token"});
  for (const auto& r : sign_in_server->requests_to("/api/v1/auth/api-keys"))
    secrets.push_back({"the ID token", json_text(r.body, "id_token"), "sign-in request POST /api/v1/auth/api-keys"});
  for (const auto& [where, content] : places())
    if (where == "daemon request POST /v1/addAccount HTTP/1.1")
      secrets.push_back({"the minted user API key", json_text(content, "user_key"), "daemon request POST /v1/addAccount"});
  EXPECT_EQ(secrets.size(), 5u) << "the flow's code, verifier, ID token and minted key were not all seen";
}

// The other way in: a user API key typed into the key form.
TEST_F(Journey, SignInWithAnApiKeyListsTheAccount) {
  set("ZARN_STANDIN_EMPTY", "1");
  const std::string key = "tvl_user_e2e-typed-key-0123456789";
  secrets.push_back({"the typed user API key", key, "daemon request POST /v1/addAccount"});
  int code = run_journey([&](shell::Shell& shell) {
    Screen page(page_of(shell));
    ASSERT_TRUE(testing::page_loaded(page_of(shell)));
    {
      SCOPED_TRACE("step: the key form opens");
      ASSERT_TRUE(page.shows("Use API key")) << page.body();
      ASSERT_TRUE(page.click("body", "Use API key"));
      ASSERT_TRUE(pump_until([&] {
        return page.js("return !![...document.querySelectorAll('label')].find((l) => l.textContent === 'Profile')"
                       "?.control?.offsetParent;") == "true";
      }, 10s)) << page.body();
    }
    {
      SCOPED_TRACE("step: profile and key are typed");
      // Typing as the browser reports it to the page's inputs.
      std::string typed = page.js(
          "const field = (label) => [...document.querySelectorAll('label')].find((l) => l.textContent === label)?.control;"
          "const type = (input, value) => {"
          "  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);"
          "  input.dispatchEvent(new Event('input', { bubbles: true }));"
          "};"
          "type(field('Profile'), 'work'); type(field('User API key'), " + testing::js_string(key) + "); return true;");
      ASSERT_EQ(typed, "true");
      EXPECT_EQ(page.keep_picture("e2e-api-key-form.png"), "");
    }
    {
      SCOPED_TRACE("step: Save account lists the account");
      ASSERT_TRUE(page.click("body", "Save account"));
      ASSERT_TRUE(page.shows("Profile work")) << page.body();
      EXPECT_EQ(recorded().count("POST /v1/addAccount"), 1u);
      EXPECT_EQ(page.keep_picture("e2e-api-key-account-listed.png"), "");
    }
  });
  EXPECT_EQ(code, 0);
}

// The readiness card's terminal item: installing the shipped tool from the
// page turns it done, as a new login shell sees it.
TEST_F(Journey, InstallingTheToolMarksTheReadinessItemDone) {
  fs::create_directories(home.path / ".claude");
  // The user's login shell is bash, whose profile puts ~/.local/bin on the
  // PATH, as Debian's does; CI may run with no SHELL at all.
  set("SHELL", "/bin/bash");
  std::ofstream(home.path / ".profile") << "PATH=\"$HOME/.local/bin:$PATH\"\n";
  int code = run_journey([&](shell::Shell& shell) {
    Screen page(page_of(shell));
    reach_online(page, page_of(shell));
    if (HasFatalFailure()) return;
    constexpr std::string_view item = "[data-testid=readiness-terminal]";
    {
      SCOPED_TRACE("step: the terminal item asks for the tool");
      ASSERT_TRUE(page.text_contains(item, "Install terminal CLI")) << page.text(item);
      EXPECT_EQ(page.keep_picture("e2e-tool-missing.png"), "");
    }
    {
      SCOPED_TRACE("step: the install dialog installs the tool");
      ASSERT_TRUE(page.click(item, "Install"));
      ASSERT_TRUE(page.click("[data-testid=cli-install-dialog]", "Install CLI"));
      ASSERT_TRUE(page.text_contains("[data-testid=cli-outcome]", "CLI installed")) << page.text("[data-testid=cli-outcome]");
      EXPECT_EQ(page.keep_picture("e2e-tool-installed-dialog.png"), "");
      ASSERT_TRUE(page.click("[data-testid=cli-install-dialog]", "Close"));
    }
    {
      SCOPED_TRACE("step: the readiness item is done");
      EXPECT_TRUE(page.text_contains(item, "Terminal CLI is installed")) << page.text(item);
      EXPECT_EQ(page.js("return document.querySelector('[data-testid=readiness-terminal]').dataset.tone;"), "\"ok\"");
      EXPECT_EQ(page.keep_picture("e2e-tool-ready.png"), "");
    }
  });
  EXPECT_EQ(code, 0);
}

// Background mode: the switch installs the user unit through the shipped
// tool, the login item follows; a login's --tray launch then shows only the
// tray, whose "Show zarn" brings the window.
TEST_F(Journey, BackgroundModeThenATrayLaunchShowsTheWindowFromTheTray) {
  // systemd, played by the test: the unit counts as active once installed,
  // and its daemon is started when the unit appears.
  std::ofstream(systemctl_states) << "zarn.service active\n";
  std::optional<zarn::testing::StandInDaemon> supervised;
  fs::path login_item = fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart";
  std::vector<std::string> login_args;

  int first = run_journey([&](shell::Shell& shell) {
    Screen page(page_of(shell));
    reach_online(page, page_of(shell));
    if (HasFatalFailure()) return;
    {
      SCOPED_TRACE("step: background mode is switched on");
      ASSERT_TRUE(page.text_contains("[data-testid=background-card]", "Off — runs only while open"))
          << page.text("[data-testid=background-card]");
      EXPECT_EQ(page.keep_picture("e2e-background-off.png"), "");
      ASSERT_TRUE(page.click_named("Keep zarn running in the background"));
    }
    {
      SCOPED_TRACE("step: the user unit is written and its daemon runs");
      fs::path unit = home.path / ".config/systemd/user/zarn.service";
      ASSERT_TRUE(pump_until([&] { return fs::exists(unit); }, 30s)) << page.body();
      EXPECT_NE(read_all(unit).find("ExecStart="), std::string::npos) << read_all(unit);
      ASSERT_TRUE(pump_until([&] { return !zarn::testing::accepts(socket()); }, 30s)) << "the desktop's daemon stays";
      supervised.emplace(config.path);
      supervised->start(zarn::testing::StandInOptions{.version = "", .demo = true});
    }
    {
      SCOPED_TRACE("step: the page shows background mode on, the login item is present");
      ASSERT_TRUE(page.text_contains("[data-testid=background-card]", "On — zarn stays running in the background"))
          << page.text("[data-testid=background-card]");
      ASSERT_TRUE(pump_until([&] { return fs::exists(login_item) && !fs::is_empty(login_item); }, 30s));
      auto entry = read_all(fs::directory_iterator(login_item)->path());
      auto exec = entry.substr(entry.find("Exec=") + 5);
      exec.erase(exec.find('\n'));
      EXPECT_TRUE(exec.ends_with(" --tray --config-dir " + config.path.string())) << exec;
      login_args = {"--tray", "--config-dir", config.path.string()};
      EXPECT_TRUE(page.text_becomes(footer_daemon, online)) << page.text(footer_daemon);
      EXPECT_EQ(page.keep_picture("e2e-background-on.png"), "");
    }
    {
      SCOPED_TRACE("step: Quit zarn in the tray ends the desktop");
      auto item = tray_item(1);
      ASSERT_TRUE(item);
      ASSERT_TRUE(item->click("Quit zarn"));
    }
  });
  EXPECT_EQ(first, 0);
  ASSERT_FALSE(login_args.empty());

  int second = run_journey(login_args, [&](shell::Shell& shell) {
    std::optional<testing::TrayHost> item;
    {
      SCOPED_TRACE("step: the --tray launch shows the tray only");
      item = tray_item(2);
      ASSERT_TRUE(item);
      ASSERT_TRUE(pump_until([&] { return item->text("Title").starts_with("zarn"); }, 30s)) << item->text("Title");
      EXPECT_FALSE(gtk_widget_get_visible(window_of(shell)));
    }
    {
      SCOPED_TRACE("step: Show zarn in the tray shows the window");
      ASSERT_TRUE(item->click("Show zarn"));
      ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(window_of(shell)); }, 30s));
      Screen page(page_of(shell));
      reach_online(page, page_of(shell));
      if (HasFatalFailure()) return;
      EXPECT_EQ(page.keep_picture("e2e-tray-launch-shown.png"), "");
    }
  });
  EXPECT_EQ(second, 0);
  if (supervised) supervised->stop();
}

// Background mode with a tool that writes the unit but starts nothing: the
// desktop waits for the service's daemon, then removes the unit, runs its own
// daemon again, and the card says why; the switch can be used again.
TEST_F(Journey, BackgroundModeWhoseServiceStartsNothingIsUndone) {
  constexpr std::string_view card = "[data-testid=background-card]";
  fs::path unit = home.path / ".config/systemd/user/zarn.service";
  fs::path login_item = fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart";
  int code = run_journey([&](shell::Shell& shell) {
    Screen page(page_of(shell));
    reach_online(page, page_of(shell));
    if (HasFatalFailure()) return;
    {
      SCOPED_TRACE("step: background mode is switched on, the tool writes the unit");
      ASSERT_TRUE(page.text_contains(card, "Off — runs only while open")) << page.text(card);
      ASSERT_TRUE(page.click_named("Keep zarn running in the background"));
      ASSERT_TRUE(pump_until([&] { return fs::exists(unit); }, 30s)) << page.body();
    }
    {
      SCOPED_TRACE("step: nothing answers; the failure is shown and the switch reads Off");
      ASSERT_TRUE(page.text_contains(card, std::string(daemon_autostart::service_silent_text), 90s)) << page.text(card);
      EXPECT_TRUE(page.text_contains(card, "Off — runs only while open")) << page.text(card);
      EXPECT_FALSE(fs::exists(unit)) << "the unit stayed behind";
      EXPECT_TRUE(!fs::exists(login_item) || fs::is_empty(login_item)) << "the login item stayed behind";
    }
    {
      SCOPED_TRACE("step: the desktop's own daemon serves again, the footer is Online");
      ASSERT_TRUE(page.text_becomes(footer_daemon, online)) << page.text(footer_daemon);
      auto pids = daemons_of(config.path);
      ASSERT_EQ(pids.size(), 1u);
      EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pids.front()) + "/exe"), zarn::testing::standin_zarnd());
      EXPECT_EQ(page.keep_picture("e2e-background-service-silent.png"), "");
    }
  });
  EXPECT_EQ(code, 0);
}

// The daemon dies: the footer says Offline; "Start daemon" in the tray brings
// it back, the footer goes Online, the renewed event stream announces its gap
// to the page, and a room message then reaches the desktop's notifications.
TEST_F(Journey, DaemonKilledAndRestartedThenARoomMessageNotifies) {
  int code = run_journey([&](shell::Shell& shell) {
    Screen page(page_of(shell));
    reach_online(page, page_of(shell));
    if (HasFatalFailure()) return;
    // What the page hears of the event stream, in order.
    ASSERT_EQ(page.js("window.__heard = []; const b = window.__ZARN_IPC__;"
                      "for (const event of ['resync-event', 'daemon-event']) {"
                      "  const id = b.transformCallback((m) => window.__heard.push(m.event), false);"
                      "  await b.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: id });"
                      "} return true;"),
              "true");
    {
      SCOPED_TRACE("step: the daemon is killed and the footer shows Offline");
      auto pids = daemons_of(config.path);
      ASSERT_EQ(pids.size(), 1u);
      ::kill(pids.front(), SIGKILL);
      ASSERT_TRUE(page.text_becomes(footer_daemon, "daemon Offline")) << page.text(footer_daemon);
      EXPECT_EQ(page.keep_picture("e2e-daemon-offline.png"), "");
      // Only the next daemon's requests from here on.
      fs::remove_all(config.path / "zarnd-requests");
    }
    {
      SCOPED_TRACE("step: Start daemon in the tray restarts it and the footer shows Online");
      auto item = tray_item(1);
      ASSERT_TRUE(item);
      ASSERT_TRUE(pump_until([&] {
        for (const auto& e : item->menu())
          if (e.label == "Start daemon" && e.enabled) return true;
        return false;
      }, 30s));
      ASSERT_TRUE(item->click("Start daemon"));
      ASSERT_TRUE(page.text_becomes(footer_daemon, online)) << page.text(footer_daemon);
      ASSERT_TRUE(pump_until([&] { return recorded().count("GET /v1/events") >= 1; }, 30s)) << "no renewed subscription";
      EXPECT_EQ(page.keep_picture("e2e-daemon-back-online.png"), "");
    }
    {
      SCOPED_TRACE("step: a room message from the daemon gives a desktop notification");
      std::string rooms = zarn::testing::daemon_post(socket(), "/v1/rooms", R"({"profile":"work"})");
      auto title = rooms.find("\"Launch plan\"");
      ASSERT_NE(title, std::string::npos) << rooms;
      auto id_at = rooms.rfind("\"id\":\"", title);
      ASSERT_NE(id_at, std::string::npos) << rooms;
      std::string chat = json_text(rooms.substr(id_at), "id");
      std::string sent = zarn::testing::daemon_post(socket(), "/v1/roomSend",
                                     R"({"profile":"work","chat_id":")" + chat +
                                         R"(","content":"The release notes are ready for review.","mentions":[]})");
      ASSERT_NE(sent.find("\"id\""), std::string::npos) << sent;
      ASSERT_TRUE(pump_until([&] { return !notifications->calls().empty(); }, 30s));
      const auto& shown = notifications->calls().front();
      EXPECT_EQ(shown.summary, "zarn — message from Ada Lovelace");
      EXPECT_EQ(shown.body, "The release notes are ready for review.");
    }
    {
      SCOPED_TRACE("step: the page heard the resync once, before the renewed stream's first event");
      ASSERT_TRUE(pump_until([&] { return page.js("return window.__heard.length >= 2;") == "true"; }, 30s))
          << page.js("return window.__heard;");
      std::string heard = page.js("return window.__heard;");
      EXPECT_TRUE(heard.starts_with(R"(["resync-event","daemon-event")")) << heard;
      EXPECT_EQ(page.js("return window.__heard.filter((e) => e === 'resync-event').length;"), "1") << heard;
    }
  });
  EXPECT_EQ(code, 0);
}

// The page's web process dies: the page comes back on its own and reads the
// daemon's state again.
TEST_F(Journey, KilledWebProcessGivesThePageBack) {
  int code = run_journey([&](shell::Shell& shell) {
    Screen page(page_of(shell));
    reach_online(page, page_of(shell));
    if (HasFatalFailure()) return;
    {
      SCOPED_TRACE("step: the web process is killed");
      ASSERT_EQ(page.js("window.__before = true; return true;"), "true");
      auto pids = shell::testing::web_processes();
      ASSERT_FALSE(pids.empty()) << "no web process found";
      for (pid_t pid : pids) ::kill(pid, SIGKILL);
    }
    {
      SCOPED_TRACE("step: a new page is back, online");
      ASSERT_TRUE(pump_until([&] { return page.js("return window.__before === undefined;") == "true"; }, 60s));
      reach_online(page, page_of(shell));
      if (HasFatalFailure()) return;
      EXPECT_EQ(page.keep_picture("e2e-page-back.png"), "");
    }
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace zarn::desktop
