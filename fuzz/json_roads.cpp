// The three ways JSON reaches a reader agree: the buffered tree (the event
// stream's) and the command-argument value read the same texts and fail
// with the same positioned texts; the value is the buffered tree with its
// keys sorted and the later of two equal keys kept; each tree writes a text
// that reads back equal; a command argument reads as the value road does;
// and what reads from the text reads the same from the value.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <zarn/contract/ensure.hpp>
#include <zarn/contract/room_query.hpp>
#include <zarn/contract/target.hpp>
#include <zarn/contract/usage_request.hpp>
#include <zarn/ipc/args.hpp>
#include <zarn/json/node.hpp>
#include <zarn/json/record.hpp>

#include "fuzz_support.hpp"

namespace {

namespace json = zarn::json;
namespace ipc = zarn::ipc;
namespace contract = zarn::contract;

// The buffered tree as the value road keeps it.
json::Node as_value(const json::Node& node) {
  switch (node.kind()) {
    case json::Node::Kind::array: {
      json::Array items;
      for (const auto& item : node.items()) items.push_back(as_value(item));
      return json::Node(std::move(items));
    }
    case json::Node::Kind::object: {
      json::Object members;
      for (const auto& [key, member] : node.members()) {
        auto at = std::lower_bound(members.begin(), members.end(), key,
                                   [](const json::Member& m, const std::string& k) { return m.first < k; });
        if (at != members.end() && at->first == key) at->second = as_value(member);
        else members.emplace(at, key, as_value(member));
      }
      return json::Node(std::move(members));
    }
    default:
      return node;
  }
}

template <class T>
void check_argument(std::string_view input, const json::Node& value) {
  // The whole text as one argument, and read from the text.
  json::Object members;
  members.emplace_back("arg", value);
  ipc::Payload payload(json::Node(std::move(members)));
  auto from_call = ipc::from_command<T>(ipc::CommandItem{"fuzz_command", "arg", payload});
  auto from_tree = json::deserialize<T>(value, json::Road::value);
  ZARN_FUZZ_EXPECT(from_call.has_value() == from_tree.has_value(), input);
  if (from_call) {
    ZARN_FUZZ_EXPECT(*from_call == *from_tree, input);
  } else {
    ZARN_FUZZ_EXPECT(from_call.error().message() ==
                         "invalid args `arg` for command `fuzz_command`: " + from_tree.error().message,
                     from_call.error().message());
  }
  auto optional = ipc::from_command_optional<T>(ipc::CommandItem{"fuzz_command", "arg", payload});
  if (value.is_null()) ZARN_FUZZ_EXPECT(optional.has_value() && !optional->has_value(), input);
  else ZARN_FUZZ_EXPECT(optional.has_value() == from_call.has_value(), input);

  auto from_text = json::deserialize<T>(input);
  if (!from_text) {
    ZARN_FUZZ_EXPECT(zarn::fuzz::positioned_inside(from_text.error().message, input), from_text.error().message);
    return;
  }
  ZARN_FUZZ_EXPECT(from_tree.has_value(), std::string(input) + " | " + from_tree.error().message);
  ZARN_FUZZ_EXPECT(*from_tree == *from_text, input);
}

// Keys ascending and unique at every level.
bool sorted_and_unique(const json::Node& node) {
  if (node.kind() == json::Node::Kind::array)
    return std::all_of(node.items().begin(), node.items().end(), sorted_and_unique);
  if (node.kind() != json::Node::Kind::object) return true;
  const auto& m = node.members();
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (i > 0 && !(m[i - 1].first < m[i].first)) return false;
    if (!sorted_and_unique(m[i].second)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto buffered = json::parse_buffered(input);
  auto value = json::parse_value(input);
  ZARN_FUZZ_EXPECT(buffered.has_value() == value.has_value(), input);
  if (!buffered) {
    ZARN_FUZZ_EXPECT(buffered.error() == value.error(), buffered.error().message + " | " + value.error().message);
    ZARN_FUZZ_EXPECT(zarn::fuzz::positioned_inside(buffered.error().message, input), buffered.error().message);
    return 0;
  }
  ZARN_FUZZ_EXPECT(*value == as_value(*buffered), input);
  ZARN_FUZZ_EXPECT(sorted_and_unique(*value), input);

  // Written and read again, each tree is unchanged, and writes the same text.
  std::string buffered_text = json::to_json(*buffered);
  auto buffered_again = json::parse_buffered(buffered_text);
  ZARN_FUZZ_EXPECT(buffered_again.has_value(), buffered_text);
  ZARN_FUZZ_EXPECT(*buffered_again == *buffered, buffered_text);
  ZARN_FUZZ_EXPECT(json::to_json(*buffered_again) == buffered_text, buffered_text);
  std::string value_text = json::to_json(*value);
  auto value_again = json::parse_value(value_text);
  ZARN_FUZZ_EXPECT(value_again.has_value(), value_text);
  ZARN_FUZZ_EXPECT(*value_again == *value, value_text);

  check_argument<contract::EnsureOpts>(input, *value);
  check_argument<contract::Target>(input, *value);
  check_argument<contract::RoomMsgQuery>(input, *value);
  check_argument<contract::UsageSessionsRequest>(input, *value);
  check_argument<std::vector<std::string>>(input, *value);
  check_argument<std::int32_t>(input, *value);

  // Raw bytes are never read as a value.
  ipc::Payload bytes(ipc::BytesPayload{std::vector<std::uint8_t>(data, data + size)});
  auto from_bytes = ipc::from_command<contract::Target>(ipc::CommandItem{"fuzz_command", "arg", bytes});
  ZARN_FUZZ_EXPECT(!from_bytes.has_value(), input);
  return 0;
}
