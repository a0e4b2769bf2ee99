// Signing in with a user API key in the real program's window against the
// stand-in daemon: the signed-out screen, the key form, the account saved
// through the daemon and the signed-in screen that shows it, each kept as a
// picture in the test artefacts.
#include <zarn/desktop/commands.hpp>
#include <zarn/desktop/run.hpp>
#include <zarn/shell/shell.hpp>
#include <zarn/testing/standin.hpp>

#include "page_window.hpp"
#include "web_view.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace zarn::desktop {
namespace {

using namespace std::chrono_literals;
using shell::testing::pump_until;

// Page helpers: a button by its text, a field by its label, and typing into a
// field the way the browser reports it to React.
constexpr const char* page_helpers =
    "const button = (name) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === name);"
    "const field = (label) => [...document.querySelectorAll('label')].find((l) => l.textContent === label)?.control;"
    "const type = (input, value) => {"
    "  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);"
    "  input.dispatchEvent(new Event('input', { bubbles: true }));"
    "};";

constexpr const char* user_key = "tvl_user_gui-test-key";

using SignInInWindow = testing::DesktopInWindow;

// The steps in the window; a failed assertion ends them, and the caller quits.
void sign_in_with_api_key(WebKitWebView* page, const zarn::testing::StandInDaemon& daemon) {
  auto page_js = [page](const std::string& body) { return shell::testing::run_js(page, page_helpers + body); };
  auto shows = [&](const std::string& text) {
    return pump_until([&] { return page_js("return document.body.innerText.includes(" + text + ");") == "true"; },
                      60s);
  };

  ASSERT_TRUE(testing::page_loaded(page));

  // No account on the daemon: the signed-out screen with its card.
  ASSERT_TRUE(shows("'Sign in with browser'")) << page_js("return document.body.innerText;");
  EXPECT_EQ(page_js("return document.querySelector('[data-testid=sign-in-status]').textContent;"), "\"Signed out\"");
  EXPECT_EQ(page_js("return !!field('Profile')?.offsetParent;"), "false") << "the key form starts hidden";
  EXPECT_EQ(testing::keep_page_picture(page, "page-sign-in-signed-out.png"), "");

  // The key form, filled in.
  page_js("button('Use API key').click();");
  ASSERT_TRUE(pump_until([&] { return page_js("return button('Use API key').getAttribute('aria-expanded');") == "\"true\""; },
                         10s));
  EXPECT_EQ(page_js("return [field('Profile').value, field('User API key').placeholder, button('Save account').disabled];"),
            "[\"default\",\"tvl_user_...\",true]");
  page_js(std::string("type(field('Profile'), 'work'); type(field('User API key'), '") + user_key + "');");
  ASSERT_TRUE(pump_until([&] { return page_js("return button('Save account').disabled;") == "false"; }, 10s));
  EXPECT_EQ(testing::keep_page_picture(page, "page-sign-in-api-key-form.png"), "");

  // Saved through the core's add_account into the daemon, then the list is read again.
  page_js("button('Save account').click();");
  ASSERT_TRUE(shows("'Profile work'")) << page_js("return document.body.innerText;");
  EXPECT_EQ(daemon.count("POST /v1/addAccount"), 1u);
  auto requests = daemon.requests();
  auto saved = std::ranges::find_if(requests, [](const std::string& r) { return r.starts_with("POST /v1/addAccount"); });
  ASSERT_NE(saved, requests.end());
  EXPECT_NE(saved->find("\"profile\":\"work\""), std::string::npos) << *saved;
  EXPECT_NE(saved->find(std::string("\"user_key\":\"") + user_key + "\""), std::string::npos) << *saved;

  // The signed-in screen shows the account: no identity yet, so the name is the
  // service's and the second line the profile.
  EXPECT_EQ(page_js("return document.querySelector('[data-testid=account-name]').textContent;"),
            "\"Tavlo account\"");
  EXPECT_EQ(page_js("return !!button('Sign out');"), "true");
  // The page's cache holds the account list, never the key.
  EXPECT_EQ(page_js("const c = JSON.parse(localStorage.getItem('zarn-daemon-cache'));"
                    "return [c.version, c.state.accountsByProfile.work.signed_in];"),
            "[2,true]");
  EXPECT_EQ(page_js("return localStorage.getItem('zarn-daemon-cache').includes('gui-test-key');"), "false");
  EXPECT_EQ(testing::keep_page_picture(page, "page-sign-in-account-added.png"), "");

  EXPECT_EQ(page_js("return window.__violations;"), "[]");
}

TEST_F(SignInInWindow, ApiKeyFormSavesTheAccountAndTheSignedInScreenShowsIt) {
  zarn::testing::StandInDaemon daemon(config.path);
  daemon.start(zarn::testing::StandInOptions{.version = "0.3.11", .demo = false});


  RunHooks hooks;
  hooks.started = [&daemon](shell::Shell& shell, commands::Dispatcher&) {
    testing::record_violations(shell.window("main")->native_web_view());
    shell.post([&shell, &daemon] {
      sign_in_with_api_key(shell.window("main")->native_web_view(), daemon);
      shell.quit();
    });
  };
  EXPECT_EQ(run_desktop(hooks), 0);
}

}  // namespace
}  // namespace zarn::desktop
