// The client's reading of an HTTP answer (heads, then a body by length, by
// chunks or to the close): whatever the bytes, the reader ends in an answer or
// in one of its failure texts, never holds more body than it was given,
// never consumes more than it was handed, and reads the same answer whether
// the bytes arrive in one piece or in many.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <zarn/client/answer.hpp>

#include "fuzz_support.hpp"

namespace {

using zarn::client::AnswerReader;

struct Outcome {
  std::expected<std::string, std::string> answer;  // "status|body", or the failure text
  std::size_t left = 0;                            // bytes after the answer, not consumed
  bool operator==(const Outcome&) const = default;
};

// Hands the bytes over as the client does, keeping what the reader leaves.
Outcome read(std::string_view bytes, zarn::fuzz::Cuts* cuts) {
  AnswerReader reader;
  std::string pending;
  std::string body;
  std::size_t handed = 0;
  std::size_t at = 0;
  std::optional<std::string> failure;
  while (at < bytes.size() && !failure) {
    std::size_t n = cuts ? cuts->next(bytes.size() - at) : bytes.size() - at;
    pending.append(bytes.substr(at, n));
    at += n;
    while (!pending.empty() && reader.stage() != AnswerReader::Stage::done) {
      auto used = reader.read(pending, body);
      if (!used) {
        failure = used.error();
        break;
      }
      ZARN_FUZZ_EXPECT(*used <= pending.size(), bytes);
      handed += *used;
      if (*used == 0) break;
      pending.erase(0, *used);
    }
    ZARN_FUZZ_EXPECT(body.size() <= at, bytes);
  }
  if (failure) return {std::unexpected(*failure), 0};
  if (reader.stage() != AnswerReader::Stage::done) {
    if (auto closed = reader.close(); !closed) return {std::unexpected(closed.error()), 0};
  }
  ZARN_FUZZ_EXPECT(reader.stage() == AnswerReader::Stage::done, bytes);
  ZARN_FUZZ_EXPECT(reader.status() >= 100 && reader.status() <= 599, bytes);
  // Passed over interim heads never end an answer, 101 aside.
  ZARN_FUZZ_EXPECT(reader.status() >= 200 || reader.status() == 101, bytes);
  ZARN_FUZZ_EXPECT(handed + pending.size() == bytes.size(), bytes);
  return {std::to_string(reader.status()) + "|" + body, pending.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Outcome whole = read(bytes, nullptr);
  if (!whole.answer) {
    const std::string& text = whole.answer.error();
    ZARN_FUZZ_EXPECT(text.starts_with("bad answer: ") || text == "end of stream" || text == "partial message", text);
    ZARN_FUZZ_EXPECT(text != "end of stream" || bytes.empty(), text);
  } else {
    ZARN_FUZZ_EXPECT(whole.answer->size() <= bytes.size(), bytes);
  }
  zarn::fuzz::Cuts cuts(bytes);
  Outcome pieces = read(bytes, &cuts);
  ZARN_FUZZ_EXPECT(pieces == whole, std::string(bytes) + "\n whole: " +
                                        (whole.answer ? *whole.answer : whole.answer.error()) + "\n pieces: " +
                                        (pieces.answer ? *pieces.answer : pieces.answer.error()));
  return 0;
}
