#include <zarn/desktop/daemon.hpp>

#include <gtest/gtest.h>

namespace zarn::desktop {
namespace {

TEST(DaemonHealth, WritesTaggedCamelCase) {
  EXPECT_EQ(json::serialize(DaemonHealth::healthy()), R"({"kind":"healthy"})");
  EXPECT_EQ(json::serialize(DaemonHealth::foreign_daemon("0.3.9")), R"({"kind":"foreignDaemon","runningVersion":"0.3.9"})");
  EXPECT_EQ(json::serialize(DaemonHealth::stop_blocked()), R"({"kind":"stopBlocked"})");
  EXPECT_EQ(json::serialize(DaemonHealth::foreign_daemon("a\"b")), R"({"kind":"foreignDaemon","runningVersion":"a\"b"})");
}

TEST(DaemonHealth, DefaultIsHealthy) { EXPECT_EQ(DaemonHealth{}, DaemonHealth::healthy()); }

TEST(DaemonHealth, DescribedWithTagAndVariantsInOrder) {
  json::Registry reg;
  json::type_definition<DaemonHealth>(reg);
  const auto* t = reg.find("zarn_desktop::daemon::DaemonHealth");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->definition.variants.size(), 3u);
  EXPECT_EQ(t->definition.variants[0].name, "Healthy");
  EXPECT_EQ(t->definition.variants[1].name, "ForeignDaemon");
  EXPECT_EQ(t->definition.variants[1].members.at(0).name, "runningVersion");
  EXPECT_EQ(t->definition.variants[2].name, "StopBlocked");
  auto has = [&](std::string_view k, std::string_view v) {
    for (const auto& m : t->markers)
      if (m.key == k && m.value == v) return true;
    return false;
  };
  EXPECT_TRUE(has(json::marker::tag, "kind"));
  EXPECT_TRUE(has(json::marker::rename_all_serialize, "camelCase"));
}

TEST(DaemonHealth, DebugForm) {
  EXPECT_EQ(debug_form(DaemonHealth::healthy()), "Healthy");
  EXPECT_EQ(debug_form(DaemonHealth::foreign_daemon("0.3.9")), "ForeignDaemon { running_version: \"0.3.9\" }");
  EXPECT_EQ(debug_form(DaemonHealth::stop_blocked()), "StopBlocked");
}

}  // namespace
}  // namespace zarn::desktop
