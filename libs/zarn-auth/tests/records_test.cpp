#include <zarn/auth/records.hpp>

#include <gtest/gtest.h>

#include <zarn/testing/cases.hpp>

namespace zarn::auth {
namespace {

TEST(Records, DiscoveryDocument) {
  auto doc = read_record<OidcEndpoints>(
      R"({"issuer":"x","authorization_endpoint":"https://a","token_endpoint":"https://t","jwks":{"k":[1,2]}})");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->authorization_endpoint, "https://a");
  EXPECT_EQ(doc->token_endpoint, "https://t");
  EXPECT_FALSE(doc->device_authorization_endpoint.has_value());
  auto with_null = read_record<OidcEndpoints>(
      R"({"authorization_endpoint":"a","token_endpoint":"t","device_authorization_endpoint":null})");
  ASSERT_TRUE(with_null.has_value());
  EXPECT_FALSE(with_null->device_authorization_endpoint.has_value());
  EXPECT_FALSE(read_record<OidcEndpoints>(R"({"authorization_endpoint":"a"})").has_value());
  EXPECT_FALSE(read_record<OidcEndpoints>("<html></html>").has_value());
  EXPECT_TRUE(read_record<OidcEndpoints>(R"(["a","t",null])").has_value());
  EXPECT_FALSE(read_record<OidcEndpoints>(R"(["a"])").has_value());
  EXPECT_FALSE(read_record<OidcEndpoints>(R"(["a","t","d","x"])").has_value());
}

TEST(Records, DiscoveryArrayFormMayLeaveTheDeviceEndpointOff) {
  auto doc = read_record<OidcEndpoints>(R"(["https://id.example/authorize","https://id.example/token"])");
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  EXPECT_EQ(*doc, (OidcEndpoints{"https://id.example/authorize", "https://id.example/token", std::nullopt}));
  auto with_device = read_record<OidcEndpoints>(R"(["a","t","d"])");
  ASSERT_TRUE(with_device.has_value());
  EXPECT_EQ(with_device->device_authorization_endpoint, "d");
}

struct DeviceCase {
  std::string_view name;
  friend void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }
  std::string_view body;
  bool readable;
  std::uint64_t interval = 0;
  std::uint64_t expires_in = 0;
};

class DeviceAuthReading : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceAuthReading, Reads) {
  const auto& c = GetParam();
  auto got = read_record<DeviceAuth>(c.body);
  ASSERT_EQ(got.has_value(), c.readable) << (got ? "" : got.error().message);
  if (!got) return;
  EXPECT_EQ(got->interval, c.interval);
  EXPECT_EQ(got->expires_in, c.expires_in);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceAuthReading,
    ::testing::Values(
        DeviceCase{"three_members_default_the_rest", R"({"device_code":"d","user_code":"u","verification_uri":"v"})",
                   true, 0, 0},
        DeviceCase{"all_members", R"({"device_code":"d","user_code":"u","verification_uri":"v","interval":7,"expires_in":900})",
                   true, 7, 900},
        DeviceCase{"empty_codes_are_read", R"({"device_code":"","user_code":"","verification_uri":""})", true},
        DeviceCase{"array_form", R"(["d","u","v",3])", true, 3, 0},
        DeviceCase{"fraction_interval", R"({"device_code":"d","user_code":"u","verification_uri":"v","interval":2.5})",
                   false},
        DeviceCase{"negative_interval", R"({"device_code":"d","user_code":"u","verification_uri":"v","interval":-1})",
                   false},
        DeviceCase{"null_interval", R"({"device_code":"d","user_code":"u","verification_uri":"v","interval":null})",
                   false},
        DeviceCase{"missing_user_code", R"({"device_code":"d","verification_uri":"v"})", false},
        DeviceCase{"short_array", R"(["d","u"])", false},
        DeviceCase{"long_array", R"(["d","u","v",1,2,3])", false}),
    zarn::testing::case_name);

TEST(Records, TokenAnswers) {
  EXPECT_EQ(read_record<Tok>("{}")->id_token, "");
  EXPECT_EQ(read_record<Tok>(R"({"access_token":"a","token_type":"Bearer","expires_in":3600,"id_token":"i"})")->id_token,
            "i");
  EXPECT_FALSE(read_record<Tok>(R"({"id_token":null})").has_value());
  EXPECT_FALSE(read_record<Tok>(R"({"id_token":"a","id_token":"b"})").has_value());
  EXPECT_TRUE(read_record<Tok>("  {\"id_token\":\"a\"} \r\n\t").has_value());
  EXPECT_FALSE(read_record<Tok>(R"({"id_token":"a"} {})").has_value());
  EXPECT_FALSE(read_record<Tok>(R"("id_token")").has_value());
  EXPECT_EQ(read_record<Tok>("[]")->id_token, "");
}

TEST(Records, ErrorAnswers) {
  EXPECT_EQ(read_record<Err>(R"({"error":"authorization_pending","error_description":"wait"})")->error,
            "authorization_pending");
  EXPECT_EQ(read_record<Err>("{}")->error, "");
  EXPECT_FALSE(read_record<Err>("<html>").has_value());
}

TEST(Records, MintAnswers) {
  auto full = read_record<Envelope>(R"({"data":{"api_key":"k","handle":"h","extra":1}})");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->data.api_key, "k");
  EXPECT_EQ(full->data.handle, "h");
  EXPECT_EQ(read_record<Envelope>(R"({"data":{"api_key":"k"}})")->data.handle, "");
  EXPECT_FALSE(read_record<Envelope>(R"({"data":{"api_key":"k","handle":null}})").has_value());
  EXPECT_EQ(read_record<Envelope>(R"({"data":["k","h"]})")->data.handle, "h");
  EXPECT_EQ(read_record<Envelope>(R"({"data":["k"]})")->data.api_key, "k");
  EXPECT_FALSE(read_record<Envelope>(R"({"data":[]})").has_value());
  EXPECT_FALSE(read_record<Envelope>(R"({})").has_value());
  auto error = read_record<Envelope>(R"({"data":[]})").error().message;
  EXPECT_NE(error.find("struct Data with 2 elements"), std::string::npos) << error;
}

}  // namespace
}  // namespace zarn::auth
