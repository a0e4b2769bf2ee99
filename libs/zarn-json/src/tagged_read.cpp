/*
 * Reads enum values whose variant is named by a tag, either a member of an object or the first
 * element of an array. The visit functions find the tag, turn it into an index into tags, and hand
 * back that index with the remaining content for the variant to be read from. Two of them take the
 * value straight from a TextReader and buffer what is not the tag; visit_tagged_content does the
 * same work on a tree already built.
 */
#include <zarn/json/tagged_read.hpp>

#include <optional>

namespace zarn::json::tagged_read {

Status read_unit_variant(const Node& content, std::string_view enum_name, std::string_view variant_name) {
  switch (content.kind()) {
    case Node::Kind::object:
      // Members are not looked at, so an object with extra members still passes as a unit variant;
      // an array must be empty.
      return {};
    case Node::Kind::array:
      if (content.items().empty()) return {};
      return fail(detail::invalid_length_text(content.items().size(), "0 elements in sequence"));
    default:
      return detail::tree_invalid_type(
          content, "unit variant " + std::string(enum_name) + "::" + std::string(variant_name));
  }
}

// Linear search giving the position in tags; if a name appears twice, the first position wins. The
// list of views is built just for the error, so a match costs no allocation.
Result<std::size_t> variant_from_name(std::string_view text, const std::vector<std::string>& tags) {
  for (std::size_t i = 0; i < tags.size(); ++i)
    if (tags[i] == text) return i;
  std::vector<std::string_view> views(tags.begin(), tags.end());
  return fail(unknown_variant(text, views));
}

Result<std::size_t> tag_from_str(TextReader& r, const std::vector<std::string>& tags) {
  int c = r.peek_ws();
  if (c < 0) return std::unexpected(r.error_next("EOF while parsing a value"));
  if (c != '"') return std::unexpected(r.invalid_type("variant identifier"));
  std::string scratch;
  auto text = ZARN_TRY(r.string(scratch));
  auto index = variant_from_name(text, tags);
  // The lookup has no reader, so its error goes through r.place here before it is returned.
  if (!index) return std::unexpected(r.place(std::move(index).error()));
  return *index;
}

Result<std::size_t> variant_from_content(const Node& tag, const std::vector<std::string>& tags) {
  switch (tag.kind()) {
    case Node::Kind::string:
      return variant_from_name(tag.as_string(), tags);
    case Node::Kind::u64:
      // Buffered tags may also be numeric, which tag_from_str rejects. With three tags, 2 is
      // accepted and 3 fails as outside 0 <= i < 3.
      if (tag.as_u64() < tags.size()) return static_cast<std::size_t>(tag.as_u64());
      return fail("invalid value: " + describe_u64(tag.as_u64()) + ", expected variant index 0 <= i < " +
                        std::to_string(tags.size()));
    default:
      return detail::tree_invalid_type(tag, "variant identifier");
  }
}

Result<Split> visit_tagged_map(TextReader& r, std::string_view tag_key,
                                     const std::vector<std::string>& tags) {
  // An optional keeps "no tag yet" apart from variant 0, which both the duplicate and the missing
  // check depend on.
  std::optional<std::size_t> index;
  Object members;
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
    // The key is copied before reading on, since scratch is reused for the next key.
    std::string name(key);
    ZARN_TRY(r.colon());
    Node value;
    // The tag may come after other members, so they are held as nodes until the variant is known.
    // With tag_key "t", {"a":1,"t":"B"} yields B's index and an object holding just "a".
    ZARN_TRY(read_node(r, value, Road::buffered));
    members.emplace_back(std::move(name), std::move(value));
  }
  ZARN_TRY(r.end_object());
  if (!index) return std::unexpected(r.error_here("missing field `" + std::string(tag_key) + "`"));
  return Split{*index, Node(std::move(members))};
}

Result<Split> visit_tagged_seq(TextReader& r, std::string_view tag_key,
                                     const std::vector<std::string>& tags) {
  bool first = true;
  auto more = ZARN_TRY(r.next_element(first));
  if (!more) {
    ZARN_TRY(r.end_array());
    return std::unexpected(r.error_here("missing field `" + std::string(tag_key) + "`"));
  }
  auto index = ZARN_TRY(tag_from_str(r, tags));
  Array items;
  for (;;) {
    // The same first flag carries on from the tag, so the reader knows this is not the array's
    // opening element.
    more = ZARN_TRY(r.next_element(first));
    if (!more) break;
    Node item;
    ZARN_TRY(read_node(r, item, Road::buffered));
    items.push_back(std::move(item));
  }
  ZARN_TRY(r.end_array());
  return Split{index, Node(std::move(items))};
}

Result<std::size_t> visit_tagged_content(const Node& node, std::string_view tag_key,
                                               std::string_view expecting, const std::vector<std::string>& tags,
                                               Node& rest) {
  if (node.kind() == Node::Kind::object) {
    std::optional<std::size_t> index;
    for (const auto& [key, value] : node.members()) {
      // The loop runs on after a match so that a second tag is noticed.
      if (key != tag_key) continue;
      if (index) return fail("duplicate field `" + std::string(tag_key) + "`");
      index = ZARN_TRY(variant_from_content(value, tags));
    }
    if (!index) return fail("missing field `" + std::string(tag_key) + "`");
    // Rest is left untouched for an object, and the tag is still among node's members; the array
    // branch below does fill rest.
    return *index;
  }
  if (node.kind() == Node::Kind::array) {
    const auto& items = node.items();
    if (items.empty()) return fail("missing field `" + std::string(tag_key) + "`");
    auto index = ZARN_TRY(variant_from_content(items.front(), tags));
    // The emptiness check above keeps begin() + 1 within range. The elements are copied, as node
    // is const.
    rest = Node(Array(items.begin() + 1, items.end()));
    return index;
  }
  return detail::tree_invalid_type(node, expecting);
}

}  // namespace zarn::json::tagged_read
