/*
 * Runs table-driven checks of the access rules as plain function calls, with no window or page.
 * Two tests share desktop_access_table(): one asks admit_call for decisions, the other reads the
 * table's entries to show where those decisions come from. The opener test passes the same table
 * to admit_open_url, and the last test exercises glob_match by itself. Refusals come back as the
 * error of an expected value, so their exact text is checked too.
 */
#include <zarn/shell/access.hpp>

#include <gtest/gtest.h>

namespace zarn::shell {
namespace {

const CallOrigin local{CallOrigin::Kind::Local, {}};
const CallOrigin remote{CallOrigin::Kind::Remote, "https://example.com/"};

// The origin is borrowed: it points at one of the two constants above, which outlive the cases.
struct CallCase {
  std::string_view command;
  std::string_view window;
  const CallOrigin* origin;
  bool admitted;
};

TEST(AccessTableTest, AdmitsAndRefusesWithTheText) {
  // Names match exactly, so "Main" and a trailing space are refused. Names without the "plugin:"
  // prefix are admitted from either origin and any window here, even when no such command exists:
  // admission says nothing about a handler.
  const CallCase cases[] = {
      {"plugin:event|listen", "main", &local, true},
      {"plugin:event|unlisten", "main", &local, true},
      {"plugin:event|emit", "main", &local, true},
      {"plugin:log|log", "main", &local, true},
      {"plugin:window|start_dragging", "main", &local, true},
      {"plugin:window|internal_toggle_maximize", "main", &local, true},
      {"plugin:opener|open_url", "main", &local, true},
      {"plugin:window|set_title", "main", &local, false},
      {"plugin:window|close", "main", &local, false},
      {"plugin:window|set_size", "main", &local, false},
      {"plugin:autostart|enable", "main", &local, false},
      {"plugin:opener|open_path", "main", &local, false},
      {"plugin:webview|create_webview_window", "main", &local, false},
      {"plugin:event|listen", "settings", &local, false},
      {"plugin:event|listen", "Main", &local, false},
      {"plugin:event|listen", "main", &remote, false},
      {"plugin:log|log ", "main", &local, false},
      {"plugin:single_instance|x", "main", &local, false},
      {"list_peers", "main", &local, true},
      {"list_peers", "other", &remote, true},
      {"no_such_command", "other", &local, true},
  };
  for (const CallCase& c : cases) {
    // The same label fills both label arguments, so no case tells them apart.
    auto got = admit_call(desktop_access_table(), c.command, c.window, c.window, *c.origin);
    EXPECT_EQ(got.has_value(), c.admitted) << c.command << " from " << c.window;
    // The error may be read only when there is no value, so a call admitted by mistake is reported
    // above and skipped here.
    if (!c.admitted && !got) {
      EXPECT_EQ(got.error(), "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
}

TEST(AccessTableTest, HoldsTheGrantedModuleCommands) {
  const AccessTable& t = desktop_access_table();
  // The total must equal the sum of the per-module counts below: 8+4+5+1+22+16+2+8+1+12+4+29 =
  // 112. A new grant changes both.
  EXPECT_EQ(t.allowed.size(), 112u);
  EXPECT_TRUE(t.denied.empty());
  EXPECT_TRUE(t.command_scopes.empty());
  EXPECT_FALSE(t.check_application_commands);
  std::map<std::string, int> per_module;
  for (const auto& [key, grants] : t.allowed) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    // Cuts the module name out between the 7-character prefix and the bar: in
    // "plugin:event|listen" the bar is at 12, so 12 - 7 = 5 characters give "event".
    ++per_module[key.substr(7, key.find('|') - 7)];
    // Asserted, not expected, because the lines below index the first grant.
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0].context, CallOrigin::Kind::Local);
    EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(grants[0].webviews.empty());
    EXPECT_FALSE(grants[0].scope);
  }
  EXPECT_EQ(per_module, (std::map<std::string, int>{{"app", 8}, {"event", 4}, {"image", 5}, {"log", 1},
                                                    {"menu", 22}, {"notification", 16}, {"opener", 2}, {"path", 8},
                                                    {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 29}}));
  EXPECT_NE(t.global_scope("opener"), nullptr);
  EXPECT_EQ(t.global_scope("window"), nullptr);
}

TEST(OpenerScopeTest, AdmitsMailTelAndWebAddressesOnly) {
  struct Case {
    std::string_view url;
    bool admitted;
  } cases[] = {
      {"https://zarn.example/docs", true},
      {"http://localhost:1420/", true},
      {"mailto:someone@example.com", true},
      {"tel:+4930123456", true},
      {"file:///etc/passwd", false},
      {"file:///home/u/.local/share/applications/evil.desktop", false},
      {"/home/u/Desktop/evil.desktop", false},
      {"evil.desktop", false},
      {"ftp://example.com/x", false},
      {"javascript:alert(1)", false},
      {"HTTPS://upper.example", false},
      {"https:", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto got = admit_open_url(desktop_access_table(), c.url);
    EXPECT_EQ(got.has_value(), c.admitted) << c.url;
    if (!got) {
      EXPECT_EQ(got.error(), "Not allowed to open url " + std::string(c.url));
    }
  }
}

TEST(GlobTest, StarMatchesAnyRun) {
  struct Case {
    std::string_view pattern, text;
    bool match;
  } cases[] = {
      {"main", "main", true},   {"main", "mainx", false}, {"main", "", false},     {"*", "", true},
      {"*", "anything", true},  {"m*n", "main", true},    {"m*n", "mainx", false}, {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false}, {"**", "x", true},      {"http://*", "http://", true},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

}  // namespace
}  // namespace zarn::shell
