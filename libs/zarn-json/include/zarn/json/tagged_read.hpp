#pragma once

// Reading of the enumerations tagged by a member of their own object ("kind"),
// for the `deserialize` and `deserialize_content` that such a type declares
// (tagged.hpp): `return json::tagged_read::read_text(r, out);`. The tag
// may stand anywhere among the members, or first in an array form, so the variant is
// known only once the whole value is read: the other members are buffered once and the
// variant's body is then read from that buffer. Bodies follow the record rules, with
// the expecting text "struct variant <Enum>::<Variant>".

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <zarn/json/node.hpp>
#include <zarn/json/reader.hpp>
#include <zarn/json/tagged.hpp>

namespace zarn::json::tagged_read {

// The body of a variant without fields: an object's members are dropped unread,
// whatever they hold; an array must be empty. Any thread.
[[nodiscard]] Status read_unit_variant(const Node& content, std::string_view enum_name, std::string_view variant_name);

// The variant's index and what is left of the value: the other members or elements.
struct Split {
  std::size_t index = 0;
  Node content;
};

// Exact comparison with the tags, in declaration order; else the unknown-variant text.
[[nodiscard]] Result<std::size_t> variant_from_name(std::string_view text, const std::vector<std::string>& tags);

// The tag on JSON text: a string only.
[[nodiscard]] Result<std::size_t> tag_from_str(TextReader& r, const std::vector<std::string>& tags);

// The tag in a tree: a string, or an unsigned integer naming the variant by position.
[[nodiscard]] Result<std::size_t> variant_from_content(const Node& tag,
                                                             const std::vector<std::string>& tags);

// JSON text just past the opening '{' (its depth already taken), through the closing '}'.
[[nodiscard]] Result<Split> visit_tagged_map(TextReader& r, std::string_view tag_key,
                                                   const std::vector<std::string>& tags);

// JSON text just past the opening '[' (its depth already taken), through the closing ']'.
[[nodiscard]] Result<Split> visit_tagged_seq(TextReader& r, std::string_view tag_key,
                                                   const std::vector<std::string>& tags);

// A tree: the index of the tag. An object's body is the object itself (the tag's key
// names no field of any variant); an array's body, the elements after the tag, goes to `rest`.
[[nodiscard]] Result<std::size_t> visit_tagged_content(const Node& node, std::string_view tag_key,
                                                             std::string_view expecting,
                                                             const std::vector<std::string>& tags, Node& rest);

// ---------------------------------------------------------------- per enumeration

template <TaggedEnum T>
constexpr std::size_t variant_count = detail::alt_count<T>;

template <TaggedEnum T>
const std::vector<std::string>& tag_names() {
  static const std::vector<std::string> names = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::vector<std::string>{std::string(detail::alt_wire<T, I>())...};
  }(std::make_index_sequence<variant_count<T>>{});
  return names;
}

template <TaggedEnum T>
const std::string& enum_expecting() {
  static const std::string text = "internally tagged enum " + std::string(T::info.name);
  return text;
}

template <TaggedEnum T, std::size_t I>
Status read_alternative(const Node& content, T& out) {
  constexpr auto info = std::get<I>(T::variants().alts);
  using Alt = typename decltype(info)::alt_type;
  static_assert(std::is_same_v<Alt, std::variant_alternative_t<I, decltype(T::value)>>,
                "variants are declared in the order of the alternatives");
  Alt alt{};
  if constexpr (Record<Alt>) {
    static const std::string expecting = "struct variant " + std::string(T::info.name) + "::" + std::string(info.name);
    ZARN_TRY(detail::read_record_tree(content, alt, Road::buffered, expecting));
  } else {
    ZARN_TRY(read_unit_variant(content, T::info.name, info.name));
  }
  out.value.template emplace<I>(std::move(alt));
  return {};
}

// Reads the body of the variant at `index` from buffered content.
template <TaggedEnum T>
Status read_body(std::size_t index, const Node& content, T& out) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    Status result;
    (void)((index == I ? (result = read_alternative<T, I>(content, out), true) : false) || ...);
    return result;
  }(std::make_index_sequence<variant_count<T>>{});
}

template <TaggedEnum T>
inline constexpr PlainPattern tag_pattern = plain_pattern(T::variants().tag_member.name);

// The body of the variant at I read in place, after its tag: true when it was read
// whole, the closing '}' included.
template <TaggedEnum T, std::size_t I>
bool read_body_in_place(TextReader& r, T& out) {
  constexpr auto def = T::variants();
  using Alt = typename std::tuple_element_t<I, decltype(def.alts)>::alt_type;
  if constexpr (Record<Alt>) {
    // A field named like the tag would see the tag when buffered; read those the long way.
    if constexpr (detail::find_key<Alt>(def.tag_member.name) != detail::field_count<Alt> ||
                  !detail::fields_text_readable<Alt>) {
      return false;
    } else {
      Alt alt{};
      if (!detail::read_object_members(r, alt, false, def.tag_member.name)) return false;
      out.value.template emplace<I>(std::move(alt));
      return true;
    }
  } else {
    // Other members of a unit variant are read only to be dropped: the long way.
    if (r.peek_ws() != '}') return false;
    r.eat();
    out.value.template emplace<I>();
    return true;
  }
}

// The common form, `{"kind":"name",…}` with the tag first, read in one pass without
// buffering. False when the value is in another form or anything in it fails; the
// caller then reads it again from the same place the buffered way, which gives the
// same value where this one succeeds and the exact failure where it does not.
template <TaggedEnum T>
bool read_tag_first(TextReader& r, T& out) {
  if (!r.enter()) return false;
  r.eat();
  if (r.peek_ws() != '"' || !r.take_plain(tag_pattern<T>)) return false;
  if (!r.colon() || r.peek_ws() != '"') return false;
  std::string scratch;
  auto name = r.string(scratch);
  if (!name) return false;
  const auto& tags = tag_names<T>();
  std::size_t index = 0;
  while (index < tags.size() && tags[index] != *name) ++index;
  bool read = [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool ok = false;
    (void)((index == I ? (ok = read_body_in_place<T, I>(r, out), true) : false) || ...);
    return ok;
  }(std::make_index_sequence<variant_count<T>>{});
  // Reading in full would have gone past the nesting allowance inside a skipped member.
  if (!read || r.skipped_too_deep()) return false;
  r.leave();
  return true;
}

// Reads the enumeration from JSON text at the cursor; body failures are placed where
// reading stands, just past the value.
template <TaggedEnum T>
Status read_text(TextReader& r, T& out) {
  constexpr auto def = T::variants();
  int c = r.peek_ws();
  Result<Split> split;
  if (c == '{') {
    auto mark = r.mark();
    if (read_tag_first(r, out)) {
      r.keep(mark);
      return {};
    }
    r.rewind(mark);
    ZARN_TRY(r.enter());
    r.eat();
    split = visit_tagged_map(r, def.tag_member.name, tag_names<T>());
  } else if (c == '[') {
    ZARN_TRY(r.enter());
    r.eat();
    split = visit_tagged_seq(r, def.tag_member.name, tag_names<T>());
  } else if (c < 0) {
    return std::unexpected(r.error_next("EOF while parsing a value"));
  } else {
    return std::unexpected(r.invalid_type(enum_expecting<T>()));
  }
  if (!split) return std::unexpected(std::move(split).error());
  r.leave();
  auto body = read_body(split->index, split->content, out);
  if (!body) return std::unexpected(r.place(std::move(body).error()));
  return {};
}

// Reads the enumeration from a tree, where a tag may also be a variant's position.
template <TaggedEnum T>
Status read_content(const Node& node, T& out) {
  constexpr auto def = T::variants();
  Node rest;
  auto index = ZARN_TRY(visit_tagged_content(node, def.tag_member.name, enum_expecting<T>(), tag_names<T>(), rest));
  return read_body(index, node.kind() == Node::Kind::array ? rest : node, out);
}

}  // namespace zarn::json::tagged_read
