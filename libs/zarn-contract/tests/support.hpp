#pragma once

// Helpers shared by the contract tests: command payloads and description dumps.

#include <string>
#include <string_view>

#include <zarn/ipc/args.hpp>
#include <zarn/json/describe.hpp>
#include <zarn/json/node.hpp>
#include <zarn/json/writer.hpp>

#include <gtest/gtest.h>

namespace support {

namespace json = zarn::json;
namespace contract = zarn::contract;
namespace ipc = zarn::ipc;

// The payload of a call whose only argument `key` holds the JSON text `value`.
inline ipc::Payload payload_with(std::string_view key, std::string_view value) {
  std::string text = "{";
  json::write_escaped(text, key);
  text += ":";
  text += value;
  text += "}";
  auto node = json::parse_value(text);
  if (!node) {
    ADD_FAILURE() << "bad test payload " << text << ": " << node.error().message;
    return json::Node(nullptr);
  }
  return std::move(*node);
}

// Reads the argument `key` of `command` from a payload holding only it.
template <class T>
ipc::ArgResult<T> read_arg(std::string_view command, std::string_view key, std::string_view value) {
  const ipc::Payload payload = payload_with(key, value);
  return ipc::from_command<T>(ipc::CommandItem{command, key, payload});
}

// The reader's text of a failed read, or "<read>".
template <class T>
std::string reason_of(const ipc::ArgResult<T>& got) {
  return got ? std::string("<read>") : got.error().reason;
}

// One line per member: "name: type [marker=value, …]", then "optional" when so.
inline std::string dump_members(const json::NamedType& type) {
  std::string out;
  for (const auto& m : type.definition.members) {
    out += m.name + ": " + m.type.to_string();
    if (!m.markers.empty()) {
      out += " [";
      for (std::size_t i = 0; i < m.markers.size(); ++i) {
        if (i) out += ", ";
        out += m.markers[i].key + "=" + m.markers[i].value;
      }
      out += "]";
    }
    if (m.optional) out += " optional";
    out += "\n";
  }
  return out;
}

}  // namespace support
