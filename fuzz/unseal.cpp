// The shell's reading of a page's sealed call: arguments sealed under the
// run key for this command, content type, frame and count open to exactly
// what was sealed (JSON read as the value road reads it, bytes as they are);
// any change to what was sealed, or anything not sealed at all, is refused
// with the one refusal text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <glib.h>

#include <zarn/json/node.hpp>

#include "detail/unseal.hpp"
#include "fuzz_support.hpp"
#include "sealing.hpp"

namespace {

using namespace zarn::shell;
namespace json = zarn::json;
namespace ipc = zarn::ipc;

// The pattern under test and the test's own sealing share this fixed key, so a failing input fails
// again when it is replayed.
constexpr std::array<unsigned char, 32> key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                               17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// Built on the first call and kept for the whole process. The isolation frame receives the address
// of `assets`, so the table is static too and is declared before the pattern that points to it.
const IsolationPattern& pattern() {
  static const AssetTable assets{};
  static const auto made = IsolationPattern::with_key(IsolationFrame{"isolation-fuzz", &assets}, key).value();
  return *made;
}

std::vector<unsigned char> seal(std::span<const unsigned char> iv, std::string_view text, std::string_view additional) {
  return testing::seal(key, iv, text, additional);
}

// GLib allocates the encoded text and leaves it to the caller, so it is copied before it is freed.
std::string base64(std::span<const unsigned char> bytes) {
  gchar* text = g_base64_encode(bytes.data(), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

// Comparing the whole text matters as much as the refusal: a changed command, frame, count or
// cipher must not be distinguishable by its message.
void expect_refused(const Unsealed& got, std::string_view what) {
  ZARN_FUZZ_EXPECT(!got.has_value(), what);
  ZARN_FUZZ_EXPECT(got.error() == unsealed_call_text, got.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::string command = in.ConsumeRandomLengthString(40);
  std::string content_type;
  // Two of the three cases name the known types, so both readings are reached often. The random
  // case can also spell a known type, which is why the checks below compare the text and not this
  // choice.
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: content_type = "application/json"; break;
    case 1: content_type = "application/octet-stream"; break;
    default: content_type = in.ConsumeRandomLengthString(40); break;
  }
  auto frame = in.ConsumeIntegral<std::uint64_t>();
  auto sequence = in.ConsumeIntegral<std::uint64_t>();
  bool forged = in.ConsumeBool();
  if (forged) {
    // Texts the page made up: nothing authenticates.
    SealedArguments sealed{in.ConsumeRandomLengthString(64), in.ConsumeRemainingBytesAsString(), content_type, frame,
                           sequence};
    expect_refused(unseal(pattern(), command, sealed), sealed.data);
    return 0;
  }
  auto iv = in.ConsumeBytes<unsigned char>(IsolationPattern::iv_size);
  // A short input yields fewer bytes than asked for; the rest is filled with zeros so that the
  // vector has its full size.
  iv.resize(IsolationPattern::iv_size);
  std::string text = in.ConsumeRemainingBytesAsString();
  // The four values bound into the seal here are the same ones handed to `unseal` below; any
  // difference between the two would make a good call fail.
  auto cipher = seal(iv, text, sealed_call_data(command, content_type, frame, sequence));
  SealedArguments sealed{base64(iv), base64(cipher), content_type, frame, sequence};

  auto got = unseal(pattern(), command, sealed);
  if (content_type == "application/json") {
    auto want = json::parse_value(text);
    if (want) {
      ZARN_FUZZ_EXPECT(got.has_value(), text + " | " + got.error());
      ZARN_FUZZ_EXPECT(*got == ipc::Payload(*want), text);
    } else {
      // The seal is good, so the parser's own message is reported instead of the uniform refusal.
      ZARN_FUZZ_EXPECT(!got.has_value(), text);
      ZARN_FUZZ_EXPECT(got.error() == "invalid IPC message: " + want.error().message, got.error());
    }
  } else if (content_type == "application/octet-stream") {
    ZARN_FUZZ_EXPECT(got.has_value(), got.error());
    ZARN_FUZZ_EXPECT(*got == ipc::Payload(ipc::BytesPayload{std::vector<std::uint8_t>(text.begin(), text.end())}),
                     text);
  } else {
    ZARN_FUZZ_EXPECT(!got.has_value(), text);
    ZARN_FUZZ_EXPECT(got.error() == "invalid IPC message: unknown content type " + content_type, got.error());
  }

  // Whatever differs from what was sealed is refused.
  expect_refused(unseal(pattern(), command + "x", sealed), "other command");
  // Each change starts from a fresh copy of the good call, so one field at a time is wrong.
  auto spoil = [&](auto change) {
    SealedArguments copy = sealed;
    change(copy);
    expect_refused(unseal(pattern(), command, copy), copy.data);
  };
  spoil([](SealedArguments& s) { s.frame ^= 1; });
  // At the largest count this wraps to 0, which still differs from the sealed one.
  spoil([](SealedArguments& s) { s.sequence += 1; });
  spoil([](SealedArguments& s) { s.content_type += ";"; });
  // With a cipher longer than the text, the remainder is the text's own length: 5 bytes of text
  // select index 5.
  std::size_t flip = text.empty() ? 0 : text.size() % cipher.size();
  spoil([&](SealedArguments& s) {
    auto bytes = cipher;
    bytes[flip] ^= 0x20;
    // The altered bytes are encoded again, so the base64 stays well formed and the refusal has to
    // come from the cipher.
    s.data = base64(bytes);
  });
  spoil([&](SealedArguments& s) {
    auto bytes = cipher;
    bytes.pop_back();
    s.data = base64(bytes);
  });
  spoil([&](SealedArguments& s) {
    auto vector = iv;
    // The index was chosen for the cipher and may lie beyond the vector, hence the second
    // remainder.
    vector[flip % vector.size()] ^= 1;
    s.iv = base64(vector);
  });
  return 0;
}
