#pragma once

// The record mechanism: one declaration per record, identifier and unit enumeration
// drives writing, reading on the three roads and the type description.
//
//   struct PeerArchive {
//     std::string id; ArchiveReason reason{}; std::int64_t archived_at{};
//     static constexpr json::TypeInfo info = json::type_info("PeerArchive", "zarn_domain::archive", "…");
//     static constexpr auto fields() {
//       return json::Pack{json::field("id", &PeerArchive::id, json::doc("…")), …};
//     }
//   };

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <zarn/json/describe.hpp>
#include <zarn/json/error.hpp>
#include <zarn/json/node.hpp>
#include <zarn/json/pack.hpp>
#include <zarn/json/reader.hpp>
#include <zarn/json/writer.hpp>

namespace zarn::json {

// ---------------------------------------------------------------- vocabulary

// The rule that turns declared variant names into wire names.
enum class Naming : std::uint8_t { none, snake_case, camel_case, kebab_case, lower_case, screaming_snake_case };
std::string_view naming_name(Naming rule);
std::string apply_naming(Naming rule, std::string_view declared);

namespace detail {

constexpr bool ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr char ascii_to_lower(char c) { return ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_to_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// `declared` under `rule`, into `out` when it is not null; its length either way.
// What apply_naming returns, so that names known at compile time are derived there.
constexpr std::size_t name_under(Naming rule, std::string_view declared, char* out) {
  std::size_t k = 0;
  auto put = [&](char c) {
    if (out) out[k] = c;
    ++k;
  };
  auto words = [&](std::size_t i, char sep, bool upper) {
    if (i > 0 && ascii_upper(declared[i])) put(sep);
    put(upper ? ascii_to_upper(declared[i]) : ascii_to_lower(declared[i]));
  };
  for (std::size_t i = 0; i < declared.size(); ++i) {
    switch (rule) {
      case Naming::none: put(declared[i]); break;
      case Naming::snake_case: words(i, '_', false); break;
      case Naming::kebab_case: words(i, '-', false); break;
      case Naming::screaming_snake_case: words(i, '_', true); break;
      case Naming::lower_case: put(ascii_to_lower(declared[i])); break;
      case Naming::camel_case: put(i == 0 ? ascii_to_lower(declared[i]) : declared[i]); break;
    }
  }
  return k;
}

}  // namespace detail
// The declared snake_case member name behind a record key written under `rule`
// ("inputTokens" under camel_case is "input_tokens"); other rules keep the key.
std::string declared_member_name(Naming rule, std::string_view key);

struct Doc {
  std::string_view text;
  // As written in the sources: a blank after the comment marker. Exact texts keep none.
  bool exact = false;
};
constexpr Doc doc(std::string_view text) { return {text, false}; }
constexpr Doc exact_doc(std::string_view text) { return {text, true}; }
std::string stored_doc(Doc d);

struct TypeInfo {
  std::string_view name;
  std::string_view module;
  Doc doc;
  Naming naming = Naming::none;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  const char* file = "";
};

constexpr TypeInfo type_info(std::string_view name, std::string_view module, Doc d = {}, Naming naming = Naming::none,
                             std::source_location loc = std::source_location::current()) {
  return {name, module, d, naming, loc.line(), loc.column(), loc.file_name()};
}

enum class Reading : std::uint8_t { required, defaulted };
enum class Omit : std::uint8_t { never, empty, absent };

using DescribeFn = TypeExpr (*)(Registry&);

template <class Owner, class M>
struct Field {
  using owner_type = Owner;
  using value_type = M;
  std::string_view key;
  M Owner::*member;
  Reading reading = Reading::required;
  Omit omit = Omit::never;
  Doc doc;
  DescribeFn shown = nullptr;
};

struct DefaultedTag {};
inline constexpr DefaultedTag defaulted{};
struct RequiredTag {};
inline constexpr RequiredTag required{};
struct OmitEmptyTag {};
inline constexpr OmitEmptyTag omit_empty{};
struct OmitAbsentTag {};
inline constexpr OmitAbsentTag omit_absent{};
template <class T>
struct Codec;

// Whether T reads from JSON text, and from a tree. A record or container reads where
// all it holds does; an enumeration with data reads only where it says so. A container
// of records is taken to read, which keeps records that hold lists of themselves finite.
template <class T>
concept TextReadable = requires(TextReader& r, T& out) { Codec<T>::read(r, out); };
template <class T>
concept TreeReadable = requires(const Node& n, T& out, Road road) { Codec<T>::read(n, out, road); };

template <class Shown>
struct ShownTag {
  static TypeExpr describe(Registry& r) { return Codec<Shown>::describe(r); }
};
// The field is described as `Shown` instead of its own type (times as f64).
template <class Shown>
inline constexpr ShownTag<Shown> shown{};

template <class Owner, class M, class... Opts>
constexpr Field<Owner, M> field(std::string_view key, M Owner::*member, Opts... opts) {
  Field<Owner, M> f{key, member};
  auto apply = [&]<class O>(O o) {
    if constexpr (std::is_same_v<O, DefaultedTag>) f.reading = Reading::defaulted;
    else if constexpr (std::is_same_v<O, RequiredTag>) f.reading = Reading::required;
    else if constexpr (std::is_same_v<O, OmitEmptyTag>) f.omit = Omit::empty;
    else if constexpr (std::is_same_v<O, OmitAbsentTag>) f.omit = Omit::absent;
    else if constexpr (std::is_same_v<O, Doc>) f.doc = o;
    else f.shown = &O::describe;
  };
  (apply(opts), ...);
  (void)apply;
  return f;
}

template <class E>
struct VariantInfo {
  E value;
  std::string_view name;  // declared, upper camel case
  Doc doc;
  std::string_view wire;  // its own wire name, when not derived by the rule
};

struct Wire {
  std::string_view name;
};
constexpr Wire wire(std::string_view name) { return {name}; }

template <class E, class... Opts>
constexpr VariantInfo<E> variant(E value, std::string_view name, Opts... opts) {
  VariantInfo<E> v{value, name, {}, {}};
  auto apply = [&]<class O>(O o) {
    if constexpr (std::is_same_v<O, Doc>) v.doc = o;
    else v.wire = o.name;
  };
  (apply(opts), ...);
  (void)apply;
  return v;
}

template <class E, std::size_t N>
struct EnumDef {
  TypeInfo info;
  std::array<VariantInfo<E>, N> variants;
};

template <class E, class... V>
constexpr EnumDef<E, sizeof...(V)> enumeration(TypeInfo info, V... variants) {
  return {info, {variants...}};
}

// ---------------------------------------------------------------- concepts

template <class T>
concept Record = requires {
  T::info;
  T::fields();
};

// A wrapper around one text, written as the plain string.
template <class T>
concept Identifier = requires(T t) {
  T::info;
  requires T::is_identifier;
  { t.value } -> std::convertible_to<std::string>;
};

template <class E>
concept UnitEnum = std::is_enum_v<E> && requires { enum_def(std::type_identity<E>{}); };

namespace detail {
// What a failure text says a unit variant's one-member object must hold
// besides null: "unit", unless the enumeration names its own form with a
// `unit_expected_text(std::type_identity<E>)` found beside its `enum_def`.
template <class E>
constexpr std::string_view unit_expected() {
  if constexpr (requires { unit_expected_text(std::type_identity<E>{}); })
    return unit_expected_text(std::type_identity<E>{});
  else
    return "unit";
}
}  // namespace detail

// An enumeration with data, declared with json::tagged (tagged.hpp).
template <class T>
concept TaggedEnum = requires(T t) {
  T::info;
  T::variants();
  t.value;
};

namespace detail {

// The reading, writing and description of records and enumerations live in CodecBody,
// a class template of its own with its members defined outside it, so that one file
// can compile them for each type while the others only declare them (ZARN_JSON_EXTERN).
// Not in Codec itself: g++ 12 gives members of its constrained partial specializations
// that are defined outside the class internal linkage.
enum class CodecKind : std::uint8_t { record, unit_enum, tagged_enum };
template <class T>
constexpr CodecKind codec_kind = Record<T> ? CodecKind::record : UnitEnum<T> ? CodecKind::unit_enum : CodecKind::tagged_enum;
template <class T, CodecKind = codec_kind<T>>
struct CodecBody;

}  // namespace detail

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// ---------------------------------------------------------------- helpers

namespace detail {

std::string invalid_type_text(std::string_view found, std::string_view expected);
std::string invalid_length_text(std::size_t count, std::string_view expected);

inline std::unexpected<Error> tree_invalid_type(const Node& node, std::string_view expected) {
  return std::unexpected(Error{invalid_type_text(describe(node), expected)});
}

template <class T>
constexpr auto table = T::fields();

template <class T>
constexpr std::size_t field_count = std::tuple_size_v<decltype(T::fields())>;

// Calls `fn(field)` for the field at runtime index `i`.
template <class T, class Fn, std::size_t... I>
void visit_at(std::size_t i, Fn&& fn, std::index_sequence<I...>) {
  // Cast: for a record without fields the fold is a bare `false`.
  (void)((i == I ? (fn(json::get<I>(table<T>)), true) : false) || ...);
}
template <class T, class Fn>
void visit_at(std::size_t i, Fn&& fn) {
  visit_at<T>(i, std::forward<Fn>(fn), std::make_index_sequence<field_count<T>>{});
}

template <class T>
constexpr std::array<std::string_view, field_count<T>> keys = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<std::string_view, field_count<T>>{json::get<I>(table<T>).key...};
}(std::make_index_sequence<field_count<T>>{});

template <class T>
constexpr std::array<bool, field_count<T>> defaulted_flags = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<bool, field_count<T>>{(json::get<I>(table<T>).reading == Reading::defaulted)...};
}(std::make_index_sequence<field_count<T>>{});

template <class T>
constexpr std::array<bool, field_count<T>> optional_flags = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<bool, field_count<T>>{
      is_optional<typename std::tuple_element_t<I, decltype(T::fields())>::value_type>::value...};
}(std::make_index_sequence<field_count<T>>{});

// The keys as they appear in a text written without escapes, for a match in place.
template <class T>
constexpr std::array<PlainPattern, field_count<T>> key_patterns = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<PlainPattern, field_count<T>>{plain_pattern(json::get<I>(table<T>).key)...};
}(std::make_index_sequence<field_count<T>>{});

template <class T>
constexpr std::size_t find_key(std::string_view key) {
  for (std::size_t i = 0; i < field_count<T>; ++i)
    if (keys<T>[i] == key) return i;
  return field_count<T>;
}

template <class T>
std::string struct_expecting() {
  return "struct " + std::string(T::info.name);
}

template <class T>
std::string length_expecting(std::string_view expecting) {
  return std::string(expecting) + " with " + std::to_string(field_count<T>) + (field_count<T> == 1 ? " element" : " elements");
}

// Wire names of an enumeration, derived once.
template <class E>
const std::vector<std::string>& wire_names() {
  static const std::vector<std::string> names = [] {
    constexpr auto def = enum_def(std::type_identity<E>{});
    std::vector<std::string> out;
    for (const auto& v : def.variants)
      out.push_back(v.wire.empty() ? apply_naming(def.info.naming, v.name) : std::string(v.wire));
    return out;
  }();
  return names;
}

template <class E>
Result<E> variant_from_name(std::string_view text) {
  constexpr auto def = enum_def(std::type_identity<E>{});
  const auto& names = wire_names<E>();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return def.variants[i].value;
  std::vector<std::string_view> views(names.begin(), names.end());
  return std::unexpected(Error{unknown_variant(text, views)});
}

// The wire names as patterns, built once.
template <class E>
const auto& variant_patterns() {
  static const auto patterns = [] {
    constexpr auto def = enum_def(std::type_identity<E>{});
    std::array<PlainPattern, def.variants.size()> out{};
    const auto& names = wire_names<E>();
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = plain_pattern(names[i]);
    return out;
  }();
  return patterns;
}

template <class E>
std::string_view variant_name(E value) {
  constexpr auto def = enum_def(std::type_identity<E>{});
  for (std::size_t i = 0; i < def.variants.size(); ++i)
    if (def.variants[i].value == value) return wire_names<E>()[i];
  return {};
}

// The wire names as JSON strings, quoted and escaped once.
template <class E>
const std::vector<std::string>& written_wire_names() {
  static const std::vector<std::string> written = [] {
    std::vector<std::string> out;
    for (const auto& name : wire_names<E>()) write_escaped(out.emplace_back(), name);
    return out;
  }();
  return written;
}

// `value` as a JSON string, as Writer::string writes its wire name.
template <class E>
std::string_view written_variant_name(E value) {
  constexpr auto def = enum_def(std::type_identity<E>{});
  for (std::size_t i = 0; i < def.variants.size(); ++i)
    if (def.variants[i].value == value) return written_wire_names<E>()[i];
  return "\"\"";
}

template <class T>
struct is_vector : std::false_type {};
template <class X>
struct is_vector<std::vector<X>> : std::true_type {};

Markers field_markers(Reading reading, Omit omit, bool shown, bool list_like);

}  // namespace detail

// ---------------------------------------------------------------- scalar codecs

template <>
struct Codec<std::string> {
  static Status read(TextReader& r, std::string& out) { return r.read_string(out); }
  static Status read(const Node& n, std::string& out, Road) {
    if (n.kind() != Node::Kind::string) return detail::tree_invalid_type(n, "a string");
    out = n.as_string();
    return {};
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
  static TypeExpr describe(Registry& r) { return text_type(r); }
  static bool empty(const std::string& v) { return v.empty(); }
};

template <>
struct Codec<bool> {
  static Status read(TextReader& r, bool& out) { return r.read_bool(out); }
  static Status read(const Node& n, bool& out, Road) {
    if (n.kind() != Node::Kind::boolean) return detail::tree_invalid_type(n, "a boolean");
    out = n.as_bool();
    return {};
  }
  static void write(Writer& w, bool v) { w.boolean(v); }
  static TypeExpr describe(Registry&) { return TypeExpr::of(Primitive::boolean); }
};

namespace detail {
template <class Int>
Status read_tree_int(const Node& n, Int& out, std::string_view width) {
  if (n.kind() == Node::Kind::u64) {
    if (n.as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
      out = static_cast<Int>(n.as_u64());
      return {};
    }
    return std::unexpected(Error{"invalid value: " + describe_u64(n.as_u64()) + ", expected " + std::string(width)});
  }
  if (n.kind() == Node::Kind::i64) {
    if constexpr (std::is_signed_v<Int>) {
      if (n.as_i64() >= static_cast<std::int64_t>(std::numeric_limits<Int>::min())) {
        out = static_cast<Int>(n.as_i64());
        return {};
      }
    }
    return std::unexpected(Error{"invalid value: " + describe_i64(n.as_i64()) + ", expected " + std::string(width)});
  }
  return tree_invalid_type(n, width);
}
}  // namespace detail

#define ZARN_JSON_INT_CODEC(Type, Width, Prim, Method)                                              \
  template <>                                                                                       \
  struct Codec<Type> {                                                                              \
    static Status read(TextReader& r, Type& out) { return r.Method(out); }                          \
    static Status read(const Node& n, Type& out, Road) { return detail::read_tree_int(n, out, Width); } \
    static void write(Writer& w, Type v) {                                                          \
      if constexpr (std::is_signed_v<Type>) w.i64(v); else w.u64(v);                                 \
    }                                                                                               \
    static TypeExpr describe(Registry&) { return TypeExpr::of(Primitive::Prim); }                   \
  };
ZARN_JSON_INT_CODEC(std::int32_t, "i32", i32, read_i32)
ZARN_JSON_INT_CODEC(std::int64_t, "i64", i64, read_i64)
ZARN_JSON_INT_CODEC(std::uint32_t, "u32", u32, read_u32)
ZARN_JSON_INT_CODEC(std::uint64_t, "u64", u64, read_u64)
#undef ZARN_JSON_INT_CODEC

template <>
struct Codec<double> {
  static Status read(TextReader& r, double& out) { return r.read_f64(out); }
  static Status read(const Node& n, double& out, Road) {
    switch (n.kind()) {
      case Node::Kind::u64: out = static_cast<double>(n.as_u64()); return {};
      case Node::Kind::i64: out = static_cast<double>(n.as_i64()); return {};
      case Node::Kind::f64: out = n.as_f64(); return {};
      default: return detail::tree_invalid_type(n, "f64");
    }
  }
  static void write(Writer& w, double v) { w.f64(v); }
  static TypeExpr describe(Registry&) { return TypeExpr::of(Primitive::f64); }
};

// ---------------------------------------------------------------- containers

template <class X>
struct Codec<std::optional<X>> {
  static Status read(TextReader& r, std::optional<X>& out)
    requires(Record<X> || TextReadable<X>)
  {
    auto is_null = ZARN_TRY(r.read_null());
    if (is_null) {
      out.reset();
      return {};
    }
    X value{};
    ZARN_TRY(Codec<X>::read(r, value));
    out = std::move(value);
    return {};
  }
  static Status read(const Node& n, std::optional<X>& out, Road road)
    requires(Record<X> || TreeReadable<X>)
  {
    if (n.is_null()) {
      out.reset();
      return {};
    }
    X value{};
    ZARN_TRY(Codec<X>::read(n, value, road));
    out = std::move(value);
    return {};
  }
  static void write(Writer& w, const std::optional<X>& v) {
    if (v) Codec<X>::write(w, *v);
    else w.null();
  }
  static TypeExpr describe(Registry& r) { return TypeExpr::nullable(Codec<X>::describe(r)); }
};

namespace detail {
// Room reserved ahead for a list whose length is known: never more than 1 MiB.
template <class X>
std::size_t reserve_for(std::size_t count) {
  constexpr std::size_t cap = (std::size_t{1} << 20) / (sizeof(X) ? sizeof(X) : 1);
  return std::min(count, cap);
}
}  // namespace detail

template <class X>
struct Codec<std::vector<X>> {
  static Status read(TextReader& r, std::vector<X>& out)
    requires(Record<X> || TextReadable<X>)
  {
    int c = r.peek_ws();
    if (c != '[') {
      if (c < 0) return std::unexpected(r.error_next("EOF while parsing a value"));
      return std::unexpected(r.invalid_type("a sequence"));
    }
    ZARN_TRY(r.enter());
    r.eat();
    std::vector<X> items;
    bool first = true;
    for (;;) {
      auto more = ZARN_TRY(r.next_element(first));
      if (!more) break;
      ZARN_TRY(Codec<X>::read(r, items.emplace_back()));
    }
    ZARN_TRY(r.end_array());
    r.leave();
    out = std::move(items);
    return {};
  }
  static Status read(const Node& n, std::vector<X>& out, Road road)
    requires(Record<X> || TreeReadable<X>)
  {
    if (n.kind() != Node::Kind::array) return detail::tree_invalid_type(n, "a sequence");
    std::vector<X> items;
    items.reserve(detail::reserve_for<X>(n.items().size()));
    for (const auto& item : n.items()) ZARN_TRY(Codec<X>::read(item, items.emplace_back(), road));
    out = std::move(items);
    return {};
  }
  static void write(Writer& w, const std::vector<X>& v) {
    w.begin_array();
    for (const auto& item : v) Codec<X>::write(w, item);
    w.end_array();
  }
  static TypeExpr describe(Registry& r) { return list_type(r, Codec<X>::describe(r)); }
  static bool empty(const std::vector<X>& v) { return v.empty(); }
};

template <class X>
struct Codec<std::map<std::string, X>> {
  using Map = std::map<std::string, X>;
  static Status read(TextReader& r, Map& out)
    requires(Record<X> || TextReadable<X>)
  {
    int c = r.peek_ws();
    if (c != '{') {
      if (c < 0) return std::unexpected(r.error_next("EOF while parsing a value"));
      return std::unexpected(r.invalid_type("a map"));
    }
    ZARN_TRY(r.enter());
    r.eat();
    Map items;
    bool first = true;
    std::string key;
    for (;;) {
      auto more = ZARN_TRY(r.next_key(first));
      if (!more) break;
      ZARN_TRY(r.read_string(key));
      ZARN_TRY(r.colon());
      X value{};
      ZARN_TRY(Codec<X>::read(r, value));
      items.insert_or_assign(key, std::move(value));
    }
    ZARN_TRY(r.end_object());
    r.leave();
    out = std::move(items);
    return {};
  }
  static Status read(const Node& n, Map& out, Road road)
    requires(Record<X> || TreeReadable<X>)
  {
    if (n.kind() != Node::Kind::object) return detail::tree_invalid_type(n, "a map");
    Map items;
    for (const auto& [key, node] : n.members()) {
      X value{};
      ZARN_TRY(Codec<X>::read(node, value, road));
      items.insert_or_assign(key, std::move(value));
    }
    out = std::move(items);
    return {};
  }
  static void write(Writer& w, const Map& v) {
    w.begin_object();
    for (const auto& [key, value] : v) {
      w.key(key);
      Codec<X>::write(w, value);
    }
    w.end_object();
  }
  static TypeExpr describe(Registry& r) { return map_type(r, text_type(r), Codec<X>::describe(r)); }
  static bool empty(const Map& v) { return v.empty(); }
};

// ---------------------------------------------------------------- identifiers

template <Identifier T>
struct Codec<T> {
  static Status read(TextReader& r, T& out) { return r.read_string(out.value); }
  static Status read(const Node& n, T& out, Road road) { return Codec<std::string>::read(n, out.value, road); }
  static void write(Writer& w, const T& v) { w.string(v.value); }
  static bool empty(const T& v) { return v.value.empty(); }
  static TypeExpr describe(Registry& r) {
    return r.refer(T::info.module, T::info.name, [](Registry& reg, NamedType& t) {
      t.doc = stored_doc(T::info.doc);
      t.location = {T::info.file, T::info.line, T::info.column};
      t.definition.kind = Definition::Kind::record;
      t.definition.unnamed = true;
      t.definition.members.push_back({"", text_type(reg), "", std::nullopt, false, {}});
    });
  }
};

// ---------------------------------------------------------------- unit enumerations

template <class E>
struct detail::CodecBody<E, detail::CodecKind::unit_enum> {
  static Status read(TextReader& r, E& out);
  static Status read(const Node& n, E& out, Road road);
  static void write(Writer& w, E v);
  static TypeExpr describe(Registry& r);
};

template <UnitEnum E>
struct Codec<E> : detail::CodecBody<E> {};

// Members defined in the class would be inline, and inline members are compiled in
// every file that uses them, whatever ZARN_JSON_EXTERN says.
namespace detail {
template <class E>
Status read_unit_variant_text(TextReader& r, E& out, int c);
}

template <class E>
Status detail::CodecBody<E, detail::CodecKind::unit_enum>::read(TextReader& r, E& out) {
  int c = r.peek_ws();
  if (c == '"') {
    // A wire name written without escapes is matched in place.
    constexpr auto def = enum_def(std::type_identity<E>{});
    const auto& patterns = detail::variant_patterns<E>();
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      if (r.take_plain(patterns[i])) {
        out = def.variants[i].value;
        return {};
      }
    }
  }
  return detail::read_unit_variant_text(r, out, c);
}

// The rest: names with escapes, unknown names, the map form and failures.
template <class E>
Status detail::read_unit_variant_text(TextReader& r, E& out, int c) {
  if (c == '"') {
    std::string scratch;
    auto text = ZARN_TRY(r.string(scratch));
    auto v = detail::variant_from_name<E>(text);
    if (!v) return std::unexpected(r.place(v.error()));
    out = *v;
    return {};
  }
  if (c == '{') {
    ZARN_TRY(r.enter());
    r.eat();
    int k = r.peek_ws();
    if (k < 0) return std::unexpected(r.error_next("EOF while parsing an object"));
    if (k != '"') {
      if (k == '}' || k == ',') return std::unexpected(r.error_next("expected value"));
      return std::unexpected(r.error_next("key must be a string"));
    }
    std::string scratch;
    auto text = ZARN_TRY(r.string(scratch));
    auto v = detail::variant_from_name<E>(text);
    if (!v) return std::unexpected(r.place(v.error()));
    ZARN_TRY(r.colon());
    auto is_null = ZARN_TRY(r.read_null());
    if (!is_null) return std::unexpected(r.invalid_type(detail::unit_expected<E>()));
    int end = r.peek_ws();
    if (end == '}') {
      r.eat();
    } else if (end < 0) {
      return std::unexpected(r.error_here("EOF while parsing an object"));
    } else {
      return std::unexpected(r.error_here("expected value"));
    }
    r.leave();
    out = *v;
    return {};
  }
  if (c < 0) return std::unexpected(r.error_next("EOF while parsing a value"));
  return std::unexpected(r.error_next("expected value"));
}

template <class E>
Status detail::CodecBody<E, detail::CodecKind::unit_enum>::read(const Node& n, E& out, Road road) {
  if (n.kind() == Node::Kind::string) {
    auto v = ZARN_TRY(detail::variant_from_name<E>(n.as_string()));
    out = v;
    return {};
  }
  if (n.kind() == Node::Kind::object) {
    if (n.members().size() != 1) return std::unexpected(Error{"invalid value: map, expected map with a single key"});
    const auto& [name, value] = n.members().front();
    auto v = ZARN_TRY(detail::variant_from_name<E>(name));
    bool unit = value.is_null() ||
                (road == Road::buffered && value.kind() == Node::Kind::object && value.members().empty());
    if (!unit) return detail::tree_invalid_type(value, detail::unit_expected<E>());
    out = v;
    return {};
  }
  return detail::tree_invalid_type(n, "string or map");
}

template <class E>
void detail::CodecBody<E, detail::CodecKind::unit_enum>::write(Writer& w, E v) {
  w.raw(detail::written_variant_name(v));
}

template <class E>
TypeExpr detail::CodecBody<E, detail::CodecKind::unit_enum>::describe(Registry& r) {
  constexpr auto def = enum_def(std::type_identity<E>{});
  return r.refer(def.info.module, def.info.name, [](Registry&, NamedType& t) {
    constexpr auto d = enum_def(std::type_identity<E>{});
    t.doc = stored_doc(d.info.doc);
    t.location = {d.info.file, d.info.line, d.info.column};
    t.definition.kind = Definition::Kind::enumeration;
    if (d.info.naming != Naming::none) {
      t.markers.push_back({std::string(marker::rename_all_serialize), std::string(naming_name(d.info.naming))});
      t.markers.push_back({std::string(marker::rename_all_deserialize), std::string(naming_name(d.info.naming))});
    }
    for (const auto& v : d.variants) {
      VariantDesc vd;
      vd.name = std::string(v.name);
      vd.doc = stored_doc(v.doc);
      if (!v.wire.empty()) {
        vd.markers.push_back({std::string(marker::rename_serialize), std::string(v.wire)});
        vd.markers.push_back({std::string(marker::rename_deserialize), std::string(v.wire)});
      }
      t.definition.variants.push_back(std::move(vd));
    }
  });
}

// ---------------------------------------------------------------- records

namespace detail {

// Object form on the text road, after the '{' has been consumed. A tagged
// enumeration's record variant read in place passes `first` false (its tag came
// first) and the tag's key, which may not come again.
template <class T>
Status read_object_members(TextReader& r, T& out, bool first = true, std::string_view tag = {}) {
  constexpr std::size_t n = field_count<T>;
  static_assert(n <= 64, "records hold at most 64 fields");
  std::uint64_t seen = 0;
  std::string scratch;
  std::size_t next = 0;
  for (;;) {
    auto more = ZARN_TRY(r.next_key(first));
    if (!more) break;
    // Members mostly come in their declared order and without escapes: the one
    // after the last is matched in place first.
    std::size_t i;
    if (next < n && r.take_plain(key_patterns<T>[next])) {
      i = next;
    } else {
      auto key = ZARN_TRY(r.string(scratch));
      i = find_key<T>(key);
      if (i == n && !tag.empty() && key == tag)
        return std::unexpected(r.error_here("duplicate field `" + std::string(tag) + "`"));
    }
    next = i + 1;
    if (i == n) {
      ZARN_TRY(r.colon());
      ZARN_TRY(r.skip());
      continue;
    }
    if (seen & (std::uint64_t{1} << i)) return std::unexpected(r.error_here("duplicate field `" + std::string(keys<T>[i]) + "`"));
    ZARN_TRY(r.colon());
    Status s;
    visit_at<T>(i, [&](const auto& f) { s = Codec<typename std::decay_t<decltype(f)>::value_type>::read(r, out.*(f.member)); });
    if (!s) return s;
    seen |= std::uint64_t{1} << i;
  }
  ZARN_TRY(r.end_object());
  for (std::size_t i = 0; i < n; ++i) {
    if (seen & (std::uint64_t{1} << i)) continue;
    if (defaulted_flags<T>[i] || optional_flags<T>[i]) continue;
    return std::unexpected(r.error_here("missing field `" + std::string(keys<T>[i]) + "`"));
  }
  return {};
}

// Array form on the text road, after the '[' has been consumed.
template <class T>
Status read_array_elements(TextReader& r, T& out, std::string_view expecting) {
  constexpr std::size_t n = field_count<T>;
  bool first = true;
  bool ended = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!ended) {
      auto more = ZARN_TRY(r.next_element(first));
      ended = !more;
    }
    if (ended) {
      if (defaulted_flags<T>[i]) continue;
      ZARN_TRY(r.end_array());
      return std::unexpected(r.error_here(invalid_length_text(i, length_expecting<T>(expecting))));
    }
    Status s;
    visit_at<T>(i, [&](const auto& f) { s = Codec<typename std::decay_t<decltype(f)>::value_type>::read(r, out.*(f.member)); });
    if (!s) return s;
  }
  return r.end_array();
}

template <class T>
Status read_record_text(TextReader& r, T& out, std::string_view expecting) {
  int c = r.peek_ws();
  if (c == '{') {
    ZARN_TRY(r.enter());
    r.eat();
    ZARN_TRY(read_object_members(r, out));
    r.leave();
    return {};
  }
  if (c == '[') {
    ZARN_TRY(r.enter());
    r.eat();
    ZARN_TRY(read_array_elements(r, out, expecting));
    r.leave();
    return {};
  }
  if (c < 0) return std::unexpected(r.error_next("EOF while parsing a value"));
  return std::unexpected(r.invalid_type(expecting));
}

// A record from a tree: map content by key, sequence content by position.
template <class T>
Status read_record_tree(const Node& node, T& out, Road road, std::string_view expecting) {
  constexpr std::size_t n = field_count<T>;
  if (node.kind() == Node::Kind::object) {
    std::uint64_t seen = 0;
    for (const auto& [key, value] : node.members()) {
      std::size_t i = find_key<T>(key);
      if (i == n) continue;
      if (seen & (std::uint64_t{1} << i)) return std::unexpected(Error{"duplicate field `" + key + "`"});
      Status s;
      visit_at<T>(i, [&](const auto& f) {
        s = Codec<typename std::decay_t<decltype(f)>::value_type>::read(value, out.*(f.member), road);
      });
      if (!s) return s;
      seen |= std::uint64_t{1} << i;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (seen & (std::uint64_t{1} << i)) continue;
      if (defaulted_flags<T>[i] || optional_flags<T>[i]) continue;
      return std::unexpected(Error{"missing field `" + std::string(keys<T>[i]) + "`"});
    }
    return {};
  }
  if (node.kind() == Node::Kind::array) {
    const auto& items = node.items();
    for (std::size_t i = 0; i < n; ++i) {
      if (i >= items.size()) {
        if (defaulted_flags<T>[i]) continue;
        return std::unexpected(Error{invalid_length_text(i, length_expecting<T>(expecting))});
      }
      Status s;
      visit_at<T>(i, [&](const auto& f) {
        s = Codec<typename std::decay_t<decltype(f)>::value_type>::read(items[i], out.*(f.member), road);
      });
      if (!s) return s;
    }
    if (items.size() > n) {
      if (road == Road::buffered) {
        std::string exp = std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence");
        return std::unexpected(Error{invalid_length_text(items.size(), exp)});
      }
      return std::unexpected(Error{invalid_length_text(items.size(), "fewer elements in array")});
    }
    return {};
  }
  return tree_invalid_type(node, expecting);
}

// A record's member names, written once at compile time in their quotes with
// their colons.
template <class T, std::size_t I>
inline constexpr auto written_key = escaped_key<escaped_size(json::get<I>(table<T>).key) + 1>(json::get<I>(table<T>).key);

// Record members after the opening brace, in declaration order; omitted-when
// members left out. Tagged enumerations write their record variants this way too.
template <class R>
void write_members(Writer& w, const R& v) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
      constexpr const auto& fd = json::get<K>(table<R>);
      using M = typename std::decay_t<decltype(fd)>::value_type;
      const M& value = v.*(fd.member);
      if constexpr (is_optional<M>::value) {
        if (fd.omit == Omit::absent && !value) return;
      } else if constexpr (requires { Codec<M>::empty(value); }) {
        if (fd.omit == Omit::empty && Codec<M>::empty(value)) return;
      }
      w.escaped_key(written_key<R, K>);
      Codec<M>::write(w, value);
    };
    (void)one;  // a record without fields
    (one(std::integral_constant<std::size_t, I>{}), ...);
  }(std::make_index_sequence<field_count<R>>{});
}

template <class T>
void write_record(Writer& w, const T& v) {
  w.begin_object();
  write_members(w, v);
  w.end_object();
}

template <class T>
void describe_fields(Registry& reg, std::vector<MemberDesc>& out) {
  json::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          using M = typename std::decay_t<decltype(fd)>::value_type;
          MemberDesc m;
          m.name = declared_member_name(T::info.naming, fd.key);
          m.doc = stored_doc(fd.doc);
          m.type = fd.shown ? fd.shown(reg) : Codec<M>::describe(reg);
          m.markers = field_markers(fd.reading, fd.omit, fd.shown != nullptr, is_vector<M>::value);
          out.push_back(std::move(m));
        };
        (void)one;  // a record without fields
        (one(f), ...);
      },
      table<T>);
}

}  // namespace detail

namespace detail {
template <class T>
constexpr bool fields_text_readable = []<std::size_t... I>(std::index_sequence<I...>) {
  return (TextReadable<typename std::tuple_element_t<I, decltype(T::fields())>::value_type> && ...);
}(std::make_index_sequence<field_count<T>>{});
template <class T>
constexpr bool fields_tree_readable = []<std::size_t... I>(std::index_sequence<I...>) {
  return (TreeReadable<typename std::tuple_element_t<I, decltype(T::fields())>::value_type> && ...);
}(std::make_index_sequence<field_count<T>>{});
}  // namespace detail

template <class T>
struct detail::CodecBody<T, detail::CodecKind::record> {
  static Status read(TextReader& r, T& out)
    requires fields_text_readable<T>;
  static Status read(const Node& n, T& out, Road road)
    requires fields_tree_readable<T>;
  static void write(Writer& w, const T& v);
  static TypeExpr describe(Registry& r);
};

template <Record T>
struct Codec<T> : detail::CodecBody<T> {};

template <class T>
Status detail::CodecBody<T, detail::CodecKind::record>::read(TextReader& r, T& out)
  requires fields_text_readable<T>
{
  static const std::string expecting = detail::struct_expecting<T>();
  return detail::read_record_text(r, out, expecting);
}

template <class T>
Status detail::CodecBody<T, detail::CodecKind::record>::read(const Node& n, T& out, Road road)
  requires fields_tree_readable<T>
{
  static const std::string expecting = detail::struct_expecting<T>();
  return detail::read_record_tree(n, out, road, expecting);
}

template <class T>
void detail::CodecBody<T, detail::CodecKind::record>::write(Writer& w, const T& v) {
  detail::write_record(w, v);
}

template <class T>
TypeExpr detail::CodecBody<T, detail::CodecKind::record>::describe(Registry& r) {
  return r.refer(T::info.module, T::info.name, [](Registry& reg, NamedType& t) {
    t.doc = stored_doc(T::info.doc);
    t.location = {T::info.file, T::info.line, T::info.column};
    t.definition.kind = Definition::Kind::record;
    // A record whose keys follow a rule (the usage records' camelCase) is described
    // under its declared names with the rule, once for writing and once for reading.
    if (T::info.naming != Naming::none) {
      t.markers.push_back({std::string(marker::rename_all_serialize), std::string(naming_name(T::info.naming))});
      t.markers.push_back({std::string(marker::rename_all_deserialize), std::string(naming_name(T::info.naming))});
    }
    detail::describe_fields<T>(reg, t.definition.members);
  });
}

// ---------------------------------------------------------------- compiled once

// The reading, writing and description of a record or enumeration are compiled in
// one file of the library that declares the type, not in every file that uses it:
//   ZARN_JSON_EXTERN(zarn::domain::PeerArchive);       in its header, after the namespace
//   ZARN_JSON_INSTANTIATE(zarn::domain::PeerArchive);  in one source file of its library
#define ZARN_JSON_EXTERN(...) \
  extern template struct ::zarn::json::detail::CodecBody<__VA_ARGS__, ::zarn::json::detail::codec_kind<__VA_ARGS__>>
#define ZARN_JSON_INSTANTIATE(...) \
  template struct ::zarn::json::detail::CodecBody<__VA_ARGS__, ::zarn::json::detail::codec_kind<__VA_ARGS__>>

// ---------------------------------------------------------------- entry points

// Appends the compact JSON text of `value`. Cannot fail.
template <class T>
void serialize(const T& value, std::string& out) {
  Writer w(out);
  Codec<T>::write(w, value);
}

template <class T>
[[nodiscard]] std::string serialize(const T& value) {
  std::string out;
  serialize(value, out);
  return out;
}

// Reads one whole JSON text; failures end with " at line L column C".
template <class T>
[[nodiscard]] Result<T> deserialize(std::string_view text) {
  TextReader r(text);
  T out{};
  ZARN_TRY(Codec<T>::read(r, out));
  ZARN_TRY(r.finish());
  return out;
}

// Reads from buffered content (event stream) or a command-argument value.
template <class T>
[[nodiscard]] Result<T> deserialize(const Node& node, Road road) {
  T out{};
  ZARN_TRY(Codec<T>::read(node, out, road));
  return out;
}

// Enters the type's named description (and all it refers to) into `registry`.
template <class T>
TypeExpr type_definition(Registry& registry) {
  return Codec<T>::describe(registry);
}

}  // namespace zarn::json
