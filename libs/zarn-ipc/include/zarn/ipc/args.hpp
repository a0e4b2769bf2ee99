#pragma once

// Taking one argument of a page's command call out of its payload and reading it
// into a contract record, an enumeration or a plain value.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <zarn/json/record.hpp>

namespace zarn::ipc {

// The call's payload when the page sent raw bytes instead of JSON.
struct BytesPayload {
  std::vector<std::uint8_t> bytes;
  bool operator==(const BytesPayload&) const = default;
};

// The payload of one command call as the shell hands it over: the arguments
// object read by json::parse_value (keys ascending and unique, which fixes the
// order in which record members are checked), or raw bytes.
using Payload = std::variant<json::Node, BytesPayload>;

// What a handler has for one argument: the command's snake_case name, the
// argument's camelCase key and the call's payload.
struct CommandItem {
  std::string_view command;
  std::string_view key;
  const Payload& payload;
};

// The shell's invalid-arguments error: the page's call is rejected with
// message() as one JSON string (not an IpcError, no kind).
struct InvalidArgs {
  std::string command;
  std::string key;
  std::string reason;  // the reader's text

  // "invalid args `KEY` for command `NAME`: REASON"
  std::string message() const;
  // message() as a JSON string, the form the page's promise is rejected with.
  std::string to_json() const;
  bool operator==(const InvalidArgs&) const = default;
};

template <class T>
using ArgResult = std::expected<T, InvalidArgs>;

// Finds the argument's value in the payload: fails on a bytes payload, and when
// the payload is no object or has no member named exactly like the key.
// Any thread.
[[nodiscard]] ArgResult<const json::Node*> find_argument(const CommandItem& item);

// Reads one argument into T through T's JSON mapping (objects by member name,
// arrays by position, anything else refused with "struct Name" for a record).
// The value is passed on as read: no default of the daemon's is filled in.
// Any thread.
template <class T>
[[nodiscard]] ArgResult<T> from_command(const CommandItem& item) {
  const json::Node* node = ZARN_TRY(find_argument(item));
  auto value = json::deserialize<T>(*node, json::Road::value);
  if (!value) return std::unexpected(InvalidArgs{std::string(item.command), std::string(item.key),
                                                 std::move(value).error().message});
  return std::move(*value);
}

// Like find_argument for an optional argument: a payload that is no object, a
// missing key and null give null; a bytes payload still fails. Any thread.
[[nodiscard]] ArgResult<const json::Node*> find_optional_argument(const CommandItem& item);

// Reads an optional argument: absent when the key is missing or null.
// Any thread.
template <class T>
[[nodiscard]] ArgResult<std::optional<T>> from_command_optional(const CommandItem& item) {
  const json::Node* node = ZARN_TRY(find_optional_argument(item));
  if (!node || node->is_null()) return std::optional<T>();
  auto value = json::deserialize<T>(*node, json::Road::value);
  if (!value) return std::unexpected(InvalidArgs{std::string(item.command), std::string(item.key),
                                                 std::move(value).error().message});
  return std::optional<T>(std::move(*value));
}

}  // namespace zarn::ipc
