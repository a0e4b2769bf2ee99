/*
 * Reads tagged variants, whose tag sits among an object's members or first in an array. The
 * streaming visitors take a TextReader and return a Split of the tag's index and the remaining
 * content; visit_tagged_content does the same for a node already in memory. An index is a position
 * in the caller's tags vector, so the order of that vector must match the caller's variants.
 * Content left for a variant without data can then go to deserialize_tagged_unit_variant.
 */
#include <zarn/domain/tagged_content.hpp>

#include <optional>

namespace zarn::domain {

// A unit variant carries no data, yet an object passes whatever members it has, while an array
// passes only when empty.
json::Status deserialize_tagged_unit_variant(const json::Node& content, std::string_view enum_name,
                                             std::string_view variant_name) {
  switch (content.kind()) {
    case json::Node::Kind::object:
      return {};
    case json::Node::Kind::array:
      if (content.items().empty()) return {};
      return json::fail(json::detail::invalid_length_text(content.items().size(), "0 elements in sequence"));
    default:
      return json::detail::tree_invalid_type(
          content, "unit variant " + std::string(enum_name) + "::" + std::string(variant_name));
  }
}

namespace tagged {

// Returns the position of the first match; with tags {"a","b"}, "b" gives 1. The list of views is
// built only for the error text.
json::Result<std::size_t> variant_from_name(std::string_view text, const std::vector<std::string>& tags) {
  for (std::size_t i = 0; i < tags.size(); ++i)
    if (tags[i] == text) return i;
  std::vector<std::string_view> views(tags.begin(), tags.end());
  return json::fail(json::unknown_variant(text, views));
}

// Accepts only a string tag, unlike variant_from_content, which also takes a number.
json::Result<std::size_t> tag_from_str(json::TextReader& r, const std::vector<std::string>& tags) {
  int c = r.peek_ws();
  if (c < 0) return std::unexpected(r.error_next("EOF while parsing a value"));
  if (c != '"') return std::unexpected(r.invalid_type("variant identifier"));
  std::string scratch;
  auto text = ZARN_TRY(r.string(scratch));
  auto index = variant_from_name(text, tags);
  // The lookup knows nothing of the input, so its error goes through the reader to be placed.
  if (!index) return std::unexpected(r.place(std::move(index).error()));
  return *index;
}

json::Result<std::size_t> variant_from_content(const json::Node& tag, const std::vector<std::string>& tags) {
  switch (tag.kind()) {
    case json::Node::Kind::string:
      return variant_from_name(tag.as_string(), tags);
    // A number is taken as the index itself: with three tags 2 is accepted, and 3 fails the range
    // check.
    case json::Node::Kind::u64:
      if (tag.as_u64() < tags.size()) return static_cast<std::size_t>(tag.as_u64());
      return json::fail("invalid value: " + json::describe_u64(tag.as_u64()) + ", expected variant index 0 <= i < " +
                        std::to_string(tags.size()));
    default:
      return json::detail::tree_invalid_type(tag, "variant identifier");
  }
}

json::Result<Split> visit_tagged_map(json::TextReader& r, std::string_view tag_key,
                                     const std::vector<std::string>& tags) {
  // Empty means no tag seen yet, which index 0 could not express.
  std::optional<std::size_t> index;
  json::Object members;
  bool first = true;
  std::string scratch;
  for (;;) {
    auto more = ZARN_TRY(r.next_key(first));
    if (!more) break;
    auto key = ZARN_TRY(r.string(scratch));
    if (key == tag_key) {
      if (index) return std::unexpected(r.error_here("duplicate field `" + std::string(tag_key) + "`"));
      ZARN_TRY(r.colon());
      index = ZARN_TRY(tag_from_str(r, tags));
      continue;
    }
    // The member outlives this pass, while scratch is reused for the next key, so the name is
    // copied.
    std::string name(key);
    ZARN_TRY(r.colon());
    // The tag may come after other members, so their values are buffered until the variant is
    // known.
    json::Node value;
    ZARN_TRY(json::read_node(r, value, json::Road::buffered));
    members.emplace_back(std::move(name), std::move(value));
  }
  ZARN_TRY(r.end_object());
  if (!index) return std::unexpected(r.error_here("missing field `" + std::string(tag_key) + "`"));
  return Split{*index, json::Node(std::move(members))};
}

// The tag must be the first element: ["a",1,2] with tags {"a","b"} yields index 0 and the content
// [1,2].
json::Result<Split> visit_tagged_seq(json::TextReader& r, std::string_view tag_key,
                                     const std::vector<std::string>& tags) {
  bool first = true;
  auto more = ZARN_TRY(r.next_element(first));
  if (!more) {
    ZARN_TRY(r.end_array());
    return std::unexpected(r.error_here("missing field `" + std::string(tag_key) + "`"));
  }
  auto index = ZARN_TRY(tag_from_str(r, tags));
  json::Array items;
  for (;;) {
    more = ZARN_TRY(r.next_element(first));
    if (!more) break;
    json::Node item;
    ZARN_TRY(json::read_node(r, item, json::Road::buffered));
    items.push_back(std::move(item));
  }
  ZARN_TRY(r.end_array());
  return Split{index, json::Node(std::move(items))};
}

// For an object, rest is left untouched and the tag is still among the node's members, so the
// caller continues with node itself. For an array, rest receives the elements after the tag:
// [1,"x"] with two tags gives index 1 and ["x"].
json::Result<std::size_t> visit_tagged_content(const json::Node& node, std::string_view tag_key,
                                               std::string_view expecting, const std::vector<std::string>& tags,
                                               json::Node& rest) {
  if (node.kind() == json::Node::Kind::object) {
    std::optional<std::size_t> index;
    for (const auto& [key, value] : node.members()) {
      if (key != tag_key) continue;
      if (index) return json::fail("duplicate field `" + std::string(tag_key) + "`");
      index = ZARN_TRY(variant_from_content(value, tags));
    }
    if (!index) return json::fail("missing field `" + std::string(tag_key) + "`");
    return *index;
  }
  if (node.kind() == json::Node::Kind::array) {
    const auto& items = node.items();
    if (items.empty()) return json::fail("missing field `" + std::string(tag_key) + "`");
    auto index = ZARN_TRY(variant_from_content(items.front(), tags));
    rest = json::Node(json::Array(items.begin() + 1, items.end()));
    return index;
  }
  return json::detail::tree_invalid_type(node, expecting);
}

}  // namespace tagged
}  // namespace zarn::domain
