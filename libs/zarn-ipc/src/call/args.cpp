/*
 * Looks up one argument in a call's payload and words the error when it is not there. Both finders
 * return a pointer to the node instead of a copy, so the payload must outlive the result.
 */
#include <zarn/ipc/args.hpp>

#include <zarn/json/writer.hpp>

namespace zarn::ipc {

std::string InvalidArgs::message() const {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

std::string InvalidArgs::to_json() const {
  std::string out;
  json::write_escaped(out, message());
  return out;
}

ArgResult<const json::Node*> find_argument(const CommandItem& item) {
  auto fail = [&](std::string reason) {
    return std::unexpected(InvalidArgs{std::string(item.command), std::string(item.key), std::move(reason)});
  };
  // Has to come first: std::get below would throw on a bytes payload.
  if (std::holds_alternative<BytesPayload>(item.payload))
    return fail("command " + std::string(item.command) + " expected a value for key " + std::string(item.key) +
                " but the IPC call used a bytes payload");
  const auto& payload = std::get<json::Node>(item.payload);
  // A payload of another kind, such as an array, ends in the same "missing required key" text as
  // an absent key.
  const json::Node* value = payload.kind() == json::Node::Kind::object ? payload.find(item.key) : nullptr;
  if (!value) return fail("command " + std::string(item.command) + " missing required key " + std::string(item.key));
  return value;
}

ArgResult<const json::Node*> find_optional_argument(const CommandItem& item) {
  // Borrows the required finder's error, so both word it alike.
  if (std::holds_alternative<BytesPayload>(item.payload)) return find_argument(item);
  const auto& payload = std::get<json::Node>(item.payload);
  if (payload.kind() != json::Node::Kind::object) return nullptr;
  return payload.find(item.key);
}

}  // namespace zarn::ipc
