#pragma once

// The records read from the sign-in server's and the chat service's answers.
// Members not listed are skipped. The sign-in only reads them; they write
// (and compare) for the checks that a reading keeps what it read.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include <zarn/json/record.hpp>

namespace zarn::auth {

struct OidcEndpoints {
  std::string authorization_endpoint;
  std::string token_endpoint;
  // Absent also when an array form leaves it off.
  std::optional<std::string> device_authorization_endpoint;
  bool operator==(const OidcEndpoints&) const = default;
  static constexpr json::TypeInfo info = json::type_info("OidcEndpoints", "zarn_auth");
  static constexpr auto fields() {
    return json::Pack{json::field("authorization_endpoint", &OidcEndpoints::authorization_endpoint),
                      json::field("token_endpoint", &OidcEndpoints::token_endpoint),
                      json::field("device_authorization_endpoint", &OidcEndpoints::device_authorization_endpoint,
                                  json::defaulted)};
  }
};

struct DeviceAuth {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::uint64_t interval = 0;
  std::uint64_t expires_in = 0;
  bool operator==(const DeviceAuth&) const = default;
  static constexpr json::TypeInfo info = json::type_info("DeviceAuth", "zarn_auth");
  static constexpr auto fields() {
    return json::Pack{json::field("device_code", &DeviceAuth::device_code),
                      json::field("user_code", &DeviceAuth::user_code),
                      json::field("verification_uri", &DeviceAuth::verification_uri),
                      json::field("interval", &DeviceAuth::interval, json::defaulted),
                      json::field("expires_in", &DeviceAuth::expires_in, json::defaulted)};
  }
};

struct Tok {
  std::string id_token;
  bool operator==(const Tok&) const = default;
  static constexpr json::TypeInfo info = json::type_info("Tok", "zarn_auth");
  static constexpr auto fields() { return json::Pack{json::field("id_token", &Tok::id_token, json::defaulted)}; }
};

struct Err {
  std::string error;
  bool operator==(const Err&) const = default;
  static constexpr json::TypeInfo info = json::type_info("Err", "zarn_auth");
  static constexpr auto fields() { return json::Pack{json::field("error", &Err::error, json::defaulted)}; }
};

// The minted account: the API key and the account's handle.
struct Data {
  std::string api_key;
  std::string handle;
  bool operator==(const Data&) const = default;
  static constexpr json::TypeInfo info = json::type_info("Data", "zarn_auth");
  static constexpr auto fields() {
    return json::Pack{json::field("api_key", &Data::api_key), json::field("handle", &Data::handle, json::defaulted)};
  }
};

struct Envelope {
  Data data;
  bool operator==(const Envelope&) const = default;
  static constexpr json::TypeInfo info = json::type_info("Envelope", "zarn_auth");
  static constexpr auto fields() { return json::Pack{json::field("data", &Envelope::data)}; }
};

// The one description of a body that is not the expected record.
inline constexpr std::string_view decoding_failure = "error decoding response body";

// Reads a whole answer body as T; the reader's detail stays in the error.
template <class T>
[[nodiscard]] json::Result<T> read_record(std::string_view body) {
  return json::deserialize<T>(body);
}

}  // namespace zarn::auth
