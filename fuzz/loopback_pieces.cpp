// The loopback sign-in listener's reading of a request as a connection
// delivers it: cut into pieces of 1 to 64 bytes, gathered until the first
// line is in (or the buffer is full), the request decides exactly as the
// whole of it read at once does. The callback address the decision parses
// is written in a form that reads back as itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <zarn/auth/loopback.hpp>
#include <zarn/auth/shown.hpp>
#include <zarn/auth/url.hpp>

#include "fuzz_support.hpp"

namespace {

using namespace zarn::auth;

constexpr std::string_view state = "S1234567890abcdefghijk";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The plain reading: all the listener's buffer holds, in one piece.
  auto plain = request_target(input.substr(0, callback_buffer_size));

  RequestReader reader;
  zarn::fuzz::Cuts cuts(input);
  std::size_t at = 0;
  while (at < input.size() && !reader.complete()) {
    auto piece = input.substr(at, cuts.next(64));
    reader.feed(piece);
    at += piece.size();
  }
  ZARN_FUZZ_EXPECT(input.starts_with(reader.bytes()), input);
  ZARN_FUZZ_EXPECT(reader.bytes().size() <= callback_buffer_size, input);
  if (!reader.complete()) ZARN_FUZZ_EXPECT(reader.bytes() == input, input);
  auto gathered = request_target(reader.bytes());
  ZARN_FUZZ_EXPECT(gathered == plain, input);
  if (!plain) return 0;

  auto reply = handle_callback(*plain, state);
  ZARN_FUZZ_EXPECT(handle_callback(*gathered, state) == reply, *plain);
  // A callback is exactly a target whose URL's path is /callback.
  auto url = parse_url("http://127.0.0.1" + *plain);
  ZARN_FUZZ_EXPECT(url.has_value() == (reply.status != 400 || reply.body != "Malformed sign-in callback."), *plain);
  if (!url) return 0;
  ZARN_FUZZ_EXPECT((url->path == "/callback") == (reply.status != 404), *plain);
  auto again = parse_url(url->href);
  ZARN_FUZZ_EXPECT(again.has_value(), url->href);
  ZARN_FUZZ_EXPECT(again->href == url->href, url->href + " -> " + again->href);
  ZARN_FUZZ_EXPECT(again->path == url->path && again->query == url->query && again->host == url->host, url->href);
  // A provider's error reaches the failure text printable and short.
  if (reply.outcome && !*reply.outcome) {
    const auto& text = reply.outcome->error();
    ZARN_FUZZ_EXPECT(text.size() <= std::string_view("sign-in failed: ").size() + shown_error_limit + 3, text);
    for (unsigned char c : std::string_view(text).substr(0, text.size() - (text.ends_with("…") ? 3 : 0)))
      ZARN_FUZZ_EXPECT(c >= 0x20 && c <= 0x7E, text);
  }
  return 0;
}
