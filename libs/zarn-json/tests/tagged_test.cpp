#include <zarn/json/tagged.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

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

// Reads itself: a bare string names a variant (enough to show the hook is used).
struct Shape {
  struct Dot {};
  struct Circle {
    std::int64_t r{};
    static constexpr json::TypeInfo info = json::type_info("Circle", "fixture::shape");
    static constexpr auto fields() { return std::tuple{json::field("r", &Circle::r)}; }
  };
  std::variant<Dot, Circle> value;
  static constexpr json::TypeInfo info = json::type_info("Shape", "fixture::shape");
  static constexpr auto variants() {
    return json::tagged(json::tag("kind"), json::alt<Dot>("Dot"), json::alt<Circle>("Circle"));
  }
  static json::Status deserialize(json::TextReader& r, Shape& out) {
    std::string name;
    ZARN_TRY(r.read_string(name));
    if (name == "Dot") out.value = Dot{};
    else out.value = Circle{static_cast<std::int64_t>(name.size())};
    return {};
  }
  static json::Status deserialize_content(const json::Node& n, Shape& out, json::Road) {
    if (n.kind() != json::Node::Kind::string) return json::fail("not a shape");
    out.value = Circle{static_cast<std::int64_t>(n.as_string().size())};
    return {};
  }
};

struct Drawing {
  Shape shape;
  static constexpr json::TypeInfo info = json::type_info("Drawing", "fixture::shape");
  static constexpr auto fields() { return std::tuple{json::field("shape", &Drawing::shape)}; }
};

TEST(Tagged, RecordsReadThroughTheEnumerationsOwnReaders) {
  auto text = json::deserialize<Drawing>(R"({"shape":"abc"})");
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_EQ(json::serialize(*text), R"({"shape":{"kind":"Circle","r":3}})");
  auto tree = json::deserialize<Drawing>(json::parse_buffered(R"({"shape":"abcd"})").value(), json::Road::buffered);
  ASSERT_TRUE(tree.has_value()) << tree.error().message;
  EXPECT_EQ(json::serialize(*tree), R"({"shape":{"kind":"Circle","r":4}})");
  EXPECT_EQ(json::deserialize<Drawing>(json::parse_buffered(R"({"shape":1})").value(), json::Road::buffered)
                .error()
                .message,
            "not a shape");
}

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
