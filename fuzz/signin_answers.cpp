// The sign-in's readers of the server's answers: the discovery document, the
// device authorization answer, the token answer and its error, the minted
// key. A reading that succeeds writes a text that reads back equal, and is
// written again unchanged; a discovery document read is checked against an
// issuer without fault, and a refusal shows nothing raw.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <zarn/auth/discovery.hpp>
#include <zarn/auth/records.hpp>
#include <zarn/json/record.hpp>

#include "fuzz_support.hpp"

namespace {

using namespace zarn::auth;
namespace json = zarn::json;

template <class T>
void check_written(std::string_view input) {
  auto read = read_record<T>(input);
  if (!read) return;
  std::string once = json::serialize(*read);
  auto again = read_record<T>(once);
  ZARN_FUZZ_EXPECT(again.has_value(), once + " | " + again.error().message);
  ZARN_FUZZ_EXPECT(*again == *read, std::string(input) + " -> " + once);
  ZARN_FUZZ_EXPECT(json::serialize(*again) == once, once);
}

void check_refusal(std::string_view issuer, std::string_view input, const OidcEndpoints& endpoints) {
  auto checked = check_discovery(issuer, input, endpoints);
  if (checked) return;
  const auto& text = checked.error();
  ZARN_FUZZ_EXPECT(text.starts_with("sign-in service discovery refused: "), text);
  for (unsigned char c : text) ZARN_FUZZ_EXPECT(c >= 0x20, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  check_written<OidcEndpoints>(input);
  check_written<DeviceAuth>(input);
  check_written<Tok>(input);
  check_written<Err>(input);
  check_written<Envelope>(input);
  if (auto endpoints = read_record<OidcEndpoints>(input)) {
    check_refusal("https://id.example", input, *endpoints);
    check_refusal("http://127.0.0.1:9011/", input, *endpoints);
  }
  return 0;
}
