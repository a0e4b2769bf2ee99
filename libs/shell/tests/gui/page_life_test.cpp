// The page's life in the real web view: a web process that dies, a window
// taken off the app's pages, events for a page that is not ready, a forged
// "ready".
#include "shell_fixture.hpp"

#include <zarn/ipc/dispatch.hpp>
#include <zarn/ipc/events.hpp>

#include <signal.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace zarn::shell::testing {
namespace {

class PageLife : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    m_dispatcher.add_sync("app_version", [](ipc::Call c) { c.reply.resolve(ipc::json_string("0.3.11")); });
    m_before_load = [this](Shell& shell) {
      shell.set_invoke_handler([this](ipc::Call& c) { return m_dispatcher.dispatch(c); });
      shell.set_log_sink([this](int level, std::string_view message) { m_records.emplace_back(level, message); });
      if (m_also_before_load) m_also_before_load(shell);
    };
  }

  std::string invoke(const std::string& cmd) {
    return js("try { return {ok: await window.zarn.invoke('" + cmd + "')}; } catch (e) { return {err: e}; }");
  }

  // The page of a fresh document, its module run and its bridge answering.
  void wait_live_page() {
    wait_loaded();
    ASSERT_EQ(js("while (!window.moduleRan) await new Promise(r => setTimeout(r, 5)); return true;"), "true");
    ASSERT_EQ(invoke("app_version"), R"({"ok":"0.3.11"})");
  }

  bool logged(int level, std::string_view text) const {
    for (const auto& [l, m] : m_records)
      if (l == level && m == text) return true;
    return false;
  }
  std::size_t count_logged(std::string_view text) const {
    std::size_t n = 0;
    for (const auto& record : m_records) n += record.second == text;
    return n;
  }

  void kill_web_processes() {
    auto pids = web_processes();
    ASSERT_FALSE(pids.empty()) << "no web process found";
    for (pid_t pid : pids) ::kill(pid, SIGKILL);
  }

  ipc::Dispatcher m_dispatcher{[](ipc::Dispatcher::Task t) { t(); }};
  std::vector<std::pair<int, std::string>> m_records;
  std::function<void(Shell&)> m_also_before_load;
};

constexpr std::string_view reloading = "the page's web process ended (it crashed); reloading the page";

TEST_F(PageLife, KilledWebProcessGivesALivePageAgain) {
  start_page();
  ASSERT_EQ(js("window.marker = 'old page'; return true;"), "true");
  kill_web_processes();
  ASSERT_TRUE(pump_until([&] { return logged(4, reloading); }));
  wait_live_page();
  EXPECT_EQ(js("return window.marker === undefined;"), "true") << "a new document";
}

TEST_F(PageLife, APageThatKeepsCrashingIsNotReloadedForEver) {
  start_page();
  for (std::size_t i = 1; i <= 3; ++i) {
    kill_web_processes();
    ASSERT_TRUE(pump_until([&] { return count_logged(reloading) == i; })) << i;
    wait_live_page();
  }
  kill_web_processes();
  ASSERT_TRUE(pump_until([&] {
    return logged(5, "the page's web process ended (it crashed) for the 4th time within a minute; not reloading the page");
  }));
  EXPECT_EQ(count_logged(reloading), 3u);
}

// A page script cannot take the window off the app's scheme: the frame's own
// page is refused as the window's document, and about:blank gives the app back.
TEST_F(PageLife, WindowStaysOnTheAppsPages) {
  std::vector<std::string> committed;
  start_page();
  g_signal_connect(view(), "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer data) {
                     if (e == WEBKIT_LOAD_COMMITTED)
                       static_cast<std::vector<std::string>*>(data)->push_back(webkit_web_view_get_uri(v));
                   }),
                   &committed);
  // A subframe still loads about:blank.
  ASSERT_EQ(js("window.marker = 'kept'; const f = document.createElement('iframe'); "
               "const loaded = new Promise(r => f.onload = r); f.src = 'about:blank'; document.body.appendChild(f); "
               "await loaded; return f.contentWindow.location.href;"),
            "\"about:blank\"");

  const std::string frame = std::string(desktop_frame().scheme) + "://localhost/";
  bool started = false;
  gulong watch = g_signal_connect(view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer data) {
                                    if (e == WEBKIT_LOAD_STARTED) *static_cast<bool*>(data) = true;
                                  }),
                                  &started);
  ASSERT_EQ(js("setTimeout(() => { location.href = '" + frame + "'; }, 0); return true;"), "true");
  ASSERT_TRUE(pump_until([&] { return started && !webkit_web_view_is_loading(view()); }));
  g_signal_handler_disconnect(view(), watch);
  EXPECT_EQ(js("return window.marker;"), "\"kept\"") << "the page was replaced";
  EXPECT_EQ(invoke("app_version"), R"({"ok":"0.3.11"})");

  ASSERT_EQ(js("setTimeout(() => { location.href = 'about:blank'; }, 0); return true;"), "true");
  ASSERT_TRUE(pump_until([&] { return logged(4, "the window left the app's pages for about:blank; loading the app again"); }));
  wait_live_page();
  EXPECT_TRUE(std::string_view(webkit_web_view_get_uri(view())).starts_with("zarn://localhost/"));
  for (const auto& uri : committed) EXPECT_FALSE(uri.starts_with(frame)) << uri;
}

// Only the bridge's own "ready" of a fresh document resets the page.
TEST_F(PageLife, ForgedReadyIsIgnored) {
  start_page();
  ASSERT_EQ(js("window.got = []; await window.zarn.listen('log-line', e => window.got.push(e.payload)); "
               "window.webkit.messageHandlers.zarn.postMessage({type: 'ready'}); return true;"),
            "true");
  // Messages are taken in order: this answer comes after the forged ready was seen.
  ASSERT_EQ(invoke("app_version"), R"({"ok":"0.3.11"})");
  ASSERT_TRUE(m_shell->emit(ipc::events::LogLine::name, ipc::events::LogLine{"after"}.to_json()));
  EXPECT_EQ(js("for (let i = 0; i < 400 && !window.got.length; ++i) await new Promise(r => setTimeout(r, 5)); "
               "return window.got;"),
            R"(["after"])");
}

// Events emitted before the page is ready are not kept without bound: the
// page hears of them through one resync once it listens for it.
TEST_F(PageLife, EventsBeforeThePageIsReadyBecomeOneResync) {
  m_also_before_load = [](Shell& shell) {
    for (int i = 0; i < 20000; ++i)
      ASSERT_TRUE(shell.emit(ipc::events::LogLine::name, ipc::events::LogLine{std::to_string(i)}.to_json()));
  };
  start_page();
  EXPECT_EQ(js("window.resyncs = 0; window.lines = 0; "
               "await window.zarn.listen('log-line', () => ++window.lines); "
               "await window.zarn.listen('resync-event', () => ++window.resyncs); "
               "for (let i = 0; i < 400 && !window.resyncs; ++i) await new Promise(r => setTimeout(r, 5)); "
               "return [window.resyncs, window.lines];"),
            "[1,0]");
}

// A page that cannot keep up gets one resync in place of the events that did
// not fit, then the events that came after.
TEST_F(PageLife, EventsPastTheQueueBecomeOneResync) {
  start_page();
  ASSERT_EQ(js("window.resyncs = 0; window.lines = []; "
               "await window.zarn.listen('log-line', e => window.lines.push(e.payload)); "
               "await window.zarn.listen('resync-event', () => ++window.resyncs); return true;"),
            "true");
  // Emitted without a turn of the main loop in between: none is delivered yet.
  for (int i = 0; i < 20000; ++i)
    ASSERT_TRUE(m_shell->emit(ipc::events::LogLine::name, ipc::events::LogLine{std::to_string(i)}.to_json()));
  EXPECT_EQ(js("for (let i = 0; i < 400 && window.lines[window.lines.length - 1] !== '19999'; ++i) "
               "await new Promise(r => setTimeout(r, 5)); "
               "return [window.resyncs, window.lines.length <= 4096, window.lines[window.lines.length - 1]];"),
            R"([1,true,"19999"])");
}

}  // namespace
}  // namespace zarn::shell::testing
