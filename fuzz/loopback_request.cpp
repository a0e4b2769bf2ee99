// The loopback sign-in listener's handling of one request, without a socket:
// the request's first read (at most the listener's buffer), its target, the
// decision and the answer's bytes. Only a request carrying this sign-in's
// state hands over an outcome; the page shown is one of the fixed ones and
// never echoes the request; the answer reads back, through the client's own
// answer reader, with the decided status and page.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <zarn/auth/loopback.hpp>
#include <zarn/client/answer.hpp>

#include "fuzz_support.hpp"

namespace {

using namespace zarn::auth;

constexpr std::string_view state = "S1234567890abcdefghijk";
constexpr std::string_view other_state = "S1234567890abcdefghijK";

constexpr std::array<std::string_view, 6> pages = {
    "Signed in — you can close this tab and return to your terminal.",
    "Sign-in failed — you can close this tab and return to your terminal.",
    "Sign-in couldn't be verified — you can close this tab and return to your terminal.",
    "Sign-in callback was incomplete — you can close this tab and return to your terminal.",
    "Malformed sign-in callback.",
    "",
};

bool fixed_page(std::string_view body) {
  for (auto page : pages)
    if (body == page) return true;
  return false;
}

void check_reply(const CallbackReply& reply, std::string_view target) {
  ZARN_FUZZ_EXPECT(reply.status == 200 || reply.status == 400 || reply.status == 404, target);
  ZARN_FUZZ_EXPECT(reply.outcome.has_value() == (reply.status == 200), target);
  ZARN_FUZZ_EXPECT(fixed_page(reply.body), reply.body);
  if (reply.outcome && *reply.outcome) ZARN_FUZZ_EXPECT(!reply.outcome->value().empty(), target);
  if (reply.outcome && !*reply.outcome)
    ZARN_FUZZ_EXPECT(reply.outcome->error().starts_with("sign-in failed: "), reply.outcome->error());

  // The answer as a browser gets it, read back.
  std::string bytes = response_bytes(reply);
  zarn::client::AnswerReader reader;
  std::string body;
  auto head = reader.read(bytes, body);
  ZARN_FUZZ_EXPECT(head.has_value(), bytes);
  auto rest = reader.read(std::string_view(bytes).substr(*head), body);
  ZARN_FUZZ_EXPECT(rest.has_value(), bytes);
  ZARN_FUZZ_EXPECT(*head + *rest == bytes.size(), bytes);
  ZARN_FUZZ_EXPECT(reader.stage() == zarn::client::AnswerReader::Stage::done, bytes);
  ZARN_FUZZ_EXPECT(reader.status() == reply.status, bytes);
  ZARN_FUZZ_EXPECT(body == reply.body, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The listener reads once, into a buffer of this size.
  std::string_view request(reinterpret_cast<const char*>(data), std::min(size, callback_buffer_size));
  auto target = request_target(request);
  if (!target) return 0;
  ZARN_FUZZ_EXPECT(!request.empty(), request);
  ZARN_FUZZ_EXPECT(!target->empty(), request);
  // One word of the first line: no blank, no line end.
  ZARN_FUZZ_EXPECT(target->find_first_of(" \t\r\n\v\f") == std::string::npos, *target);

  auto reply = handle_callback(*target, state);
  check_reply(reply, *target);
  ZARN_FUZZ_EXPECT(handle_callback(*target, state) == reply, *target);
  // A request decides for at most one state: no other sign-in's callback
  // can hand this one a code.
  auto other = handle_callback(*target, other_state);
  check_reply(other, *target);
  ZARN_FUZZ_EXPECT(!(reply.outcome && other.outcome), *target);
  return 0;
}
