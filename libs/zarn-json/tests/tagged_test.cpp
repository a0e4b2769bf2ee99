#include <zarn/json/tagged.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace json = zarn::json;

namespace {

struct Status {
  struct Offline {};
  struct Online {
    std::string version;
  };
  std::variant<Offline, Online> value;
  static constexpr json::TypeInfo info = json::type_info("Status", "fixture::conn", json::doc("Line one.\n Line two."));
  static constexpr auto variants() {
    return json::tagged(json::tag("state"), json::content("version"), json::alt<Offline>("Offline", json::doc("Gone.")),
                        json::alt("Online", &Online::version));
  }
};

struct Health {
  struct Healthy {};
  struct Foreign {
    std::string running_version;
    static constexpr json::TypeInfo info = json::type_info("Foreign", "fixture::daemon");
    static constexpr auto fields() { return std::tuple{json::field("runningVersion", &Foreign::running_version)}; }
  };
  std::variant<Healthy, Foreign> value;
  static constexpr json::TypeInfo info = json::type_info("Health", "fixture::daemon");
  static constexpr auto variants() {
    return json::tagged(json::tag("kind"), json::VariantNaming{json::Naming::camel_case, json::Naming::camel_case},
                        json::alt<Healthy>("Healthy"), json::alt<Foreign>("ForeignDaemon"));
  }
};

TEST(Tagged, WritesTagFirstThenContent) {
  EXPECT_EQ(json::serialize(Status{Status::Offline{}}), R"({"state":"Offline"})");
  EXPECT_EQ(json::serialize(Status{Status::Online{"0.3.11"}}), R"({"state":"Online","version":"0.3.11"})");
  EXPECT_EQ(json::serialize(Status{Status::Online{""}}), R"({"state":"Online","version":""})");
  EXPECT_EQ(json::serialize(Health{Health::Healthy{}}), R"({"kind":"healthy"})");
  EXPECT_EQ(json::serialize(Health{Health::Foreign{"1.\"2"}}), R"({"kind":"foreignDaemon","runningVersion":"1.\"2"})");
}

TEST(Tagged, DescribedWithTagContentAndVariantShapes) {
  json::Registry reg;
  json::type_definition<Status>(reg);
  json::type_definition<Health>(reg);
  const auto* status = reg.find("fixture::conn::Status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->doc, " Line one.\n Line two.");
  auto has = [](const json::Markers& ms, std::string_view k, std::string_view v) {
    return std::any_of(ms.begin(), ms.end(), [&](const auto& m) { return m.key == k && m.value == v; });
  };
  EXPECT_TRUE(has(status->markers, json::marker::tag, "state"));
  EXPECT_TRUE(has(status->markers, json::marker::content, "version"));
  ASSERT_EQ(status->definition.variants.size(), 2u);
  EXPECT_EQ(status->definition.variants[0].form, json::VariantDesc::Form::unit);
  EXPECT_EQ(status->definition.variants[0].doc, " Gone.");
  EXPECT_EQ(status->definition.variants[1].form, json::VariantDesc::Form::unnamed);
  EXPECT_EQ(status->definition.variants[1].members.at(0).type.to_string(), "std::string::String");
  const auto* health = reg.find("fixture::daemon::Health");
  ASSERT_NE(health, nullptr);
  EXPECT_TRUE(has(health->markers, json::marker::rename_all_serialize, "camelCase"));
  EXPECT_EQ(health->definition.variants[1].form, json::VariantDesc::Form::named);
  EXPECT_EQ(health->definition.variants[1].members.at(0).name, "runningVersion");
}

}  // namespace
