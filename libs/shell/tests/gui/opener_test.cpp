// The opener's default handler: the system's xdg-open (here a stand-in that
// records what it was given), started with the URL as its one argument.
#include "shell_fixture.hpp"

#include <zarn/testing/env_var.hpp>
#include <zarn/testing/files.hpp>

#include <cstdlib>

namespace zarn::shell::testing {
namespace {

class DefaultOpener : public ShellTest {
 protected:
  // The record sits beside every test's data: each test starts without one.
  void SetUp() override {
    ShellTest::SetUp();
    std::filesystem::remove(record());
  }
  std::filesystem::path record() const { return m_data.parent_path() / "opened.txt"; }

  zarn::testing::EnvVar m_path{"PATH", std::string(ZARN_STANDIN_TEST_BIN) + ":" + std::getenv("PATH")};
};

TEST_F(DefaultOpener, BlankLinkIsHandedToTheSystemsHandler) {
  zarn::testing::EnvVar record_var{"ZARN_STANDIN_XDG_OPEN_LOG", record().string()};
  start_page();
  // Characters a shell would act on reach the handler as they stand.
  ASSERT_EQ(js("const a = document.createElement('a'); a.href = 'https://example.com/a?b=$(id)&c=`d`;e'; "
               "a.target = '_blank'; a.textContent = 'x'; document.body.appendChild(a); a.click(); return true;"),
            "true");
  ASSERT_TRUE(pump_until([&] { return zarn::testing::read(record()).ends_with("\n"); }));
  // One line per start, its arguments separated by tabs: exactly one argument.
  EXPECT_EQ(zarn::testing::read(record()), "https://example.com/a?b=$(id)&c=`d`;e\n");
}

// The app has one window: a page's window.open of a web address goes to the
// system's handler; other schemes stay refused and open nothing.
TEST_F(DefaultOpener, WindowOpenOfAWebAddressIsHandedToTheSystemsHandler) {
  zarn::testing::EnvVar record_var{"ZARN_STANDIN_XDG_OPEN_LOG", record().string()};
  start_page();
  ASSERT_EQ(js("window.open('file:///etc/passwd', '_blank');"
               "window.open('zarn://localhost/index.html', '_blank');"
               "window.open('javascript:1', '_blank');"
               "window.open('https://docs.example/desktop/?a=1&b=$(id)', '_blank', 'noopener,noreferrer');"
               "return true;"),
            "true");
  ASSERT_TRUE(pump_until([&] { return zarn::testing::read(record()).ends_with("\n"); }));
  EXPECT_EQ(zarn::testing::read(record()), "https://docs.example/desktop/?a=1&b=$(id)\n");
  // Still one window, on the app's page.
  EXPECT_TRUE(std::string_view(webkit_web_view_get_uri(view())).starts_with("zarn:"));
}

TEST_F(DefaultOpener, HandlerThatCannotBeStartedIsTheCallsError) {
  zarn::testing::EnvVar no_path{"PATH", "/nonexistent"};
  start_page();
  EXPECT_EQ(js("try { await window.zarn.invoke('plugin:opener|open_url', {url: 'https://example.com/'}); "
               "return 'opened'; } catch (e) { return e; }"),
            "\"Failed to execute child process “xdg-open” (No such file or directory)\"");
}

}  // namespace
}  // namespace zarn::shell::testing
