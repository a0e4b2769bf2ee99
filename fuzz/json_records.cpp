// The JSON text reader on records the desktop reads from the daemon: a value
// that reads writes a text that reads back equal on all three roads and is
// written again unchanged; the same input read as a buffered tree agrees with
// the text reading; every text-road failure ends in its position.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <zarn/domain/account.hpp>
#include <zarn/domain/event.hpp>
#include <zarn/domain/roommsg.hpp>
#include <zarn/domain/status.hpp>
#include <zarn/domain/update.hpp>
#include <zarn/json/node.hpp>
#include <zarn/json/record.hpp>

#include "fuzz_support.hpp"

namespace {

namespace json = zarn::json;
namespace domain = zarn::domain;

template <class T>
void check_written(const T& value, std::string_view input) {
  std::string once = json::serialize(value);
  auto again = json::deserialize<T>(once);
  ZARN_FUZZ_EXPECT(again.has_value(), once + " | " + again.error().message);
  ZARN_FUZZ_EXPECT(*again == value, std::string(input) + " -> " + once);
  ZARN_FUZZ_EXPECT(json::serialize(*again) == once, once);
  auto buffered = json::parse_buffered(once);
  ZARN_FUZZ_EXPECT(buffered.has_value(), once);
  auto value_tree = json::parse_value(once);
  ZARN_FUZZ_EXPECT(value_tree.has_value(), once);
  if constexpr (json::TreeReadable<T>) {
    auto from_buffered = json::deserialize<T>(*buffered, json::Road::buffered);
    ZARN_FUZZ_EXPECT(from_buffered.has_value(), once + " | " + from_buffered.error().message);
    ZARN_FUZZ_EXPECT(*from_buffered == value, once);
    auto from_value = json::deserialize<T>(*value_tree, json::Road::value);
    ZARN_FUZZ_EXPECT(from_value.has_value(), once + " | " + from_value.error().message);
    ZARN_FUZZ_EXPECT(*from_value == value, once);
  }
}

template <class T>
void check_record(std::string_view input, const json::Result<json::Node>& buffered) {
  auto read = json::deserialize<T>(input);
  if (!read) {
    ZARN_FUZZ_EXPECT(zarn::fuzz::positioned_inside(read.error().message, input), read.error().message);
    return;
  }
  check_written(*read, input);
  // What reads from the text reads the same from its buffered tree. (The
  // text road passes over an unknown member checking its syntax only, so the
  // tree may fail where the text did not.)
  if constexpr (json::TreeReadable<T>) {
    if (buffered) {
      auto from_tree = json::deserialize<T>(*buffered, json::Road::buffered);
      ZARN_FUZZ_EXPECT(from_tree.has_value(), std::string(input) + " | " + from_tree.error().message);
      ZARN_FUZZ_EXPECT(*from_tree == *read, input);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto buffered = json::parse_buffered(input);
  if (!buffered)
    ZARN_FUZZ_EXPECT(zarn::fuzz::positioned_inside(buffered.error().message, input), buffered.error().message);
  check_record<domain::PeerStatus>(input, buffered);
  check_record<domain::RoomMessagePage>(input, buffered);
  check_record<domain::Event>(input, buffered);
  check_record<domain::UpdateStatus>(input, buffered);
  check_record<domain::AccountInfo>(input, buffered);
  // The event stream's own entry point reads as the generic one does.
  auto line = domain::Event::deserialize(input);
  auto generic = json::deserialize<domain::Event>(input);
  ZARN_FUZZ_EXPECT(line.has_value() == generic.has_value(), input);
  if (line) ZARN_FUZZ_EXPECT(*line == *generic, input);
  else ZARN_FUZZ_EXPECT(line.error() == generic.error(), line.error().message);
  return 0;
}
