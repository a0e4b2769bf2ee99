#pragma once

// Enumerations with data, written as one object tagged by a member:
//   internally tagged   {"kind":"foreignDaemon","runningVersion":"1.2"}  (record variants inline)
//   adjacently tagged   {"kind":"Internal","message":"…"}               (one value under the content member)
// Unit variants write the tag alone. Reading is not generic: a type that reads declares
// `deserialize` (text) and `deserialize_content` (tree), which records holding it then use.
// Declared once:
//
//   struct ConnStatus {
//     struct Offline {}; struct Online { std::string version; };
//     std::variant<Offline, Online> value;
//     static constexpr json::TypeInfo info = json::type_info("ConnStatus", "zarn_ipc::conn", json::doc("…"));
//     static constexpr auto variants() {
//       return json::tagged(json::tag("state"), json::content("version"),
//                           json::alt<Offline>("Offline", json::doc("…")),
//                           json::alt("Online", &Online::version, json::doc("…")));
//     }
//   };

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include <zarn/json/record.hpp>

namespace zarn::json {

struct Tag {
  std::string_view name;
};
constexpr Tag tag(std::string_view name) { return {name}; }
struct Content {
  std::string_view name;
};
constexpr Content content(std::string_view name) { return {name}; }

template <class Alt, class Member>
struct member_pointer {
  using type = Member Alt::*;
};
template <class Alt>
struct member_pointer<Alt, void> {
  using type = std::nullptr_t;
};

// One alternative. `Member` is void for unit variants and record variants, else the
// type of the single value carried under the content member.
template <class Alt, class Member = void>
struct AltInfo {
  using alt_type = Alt;
  using member_type = Member;
  std::string_view name;
  Doc doc;
  std::string_view wire;
  // Newtype alternatives: the member that holds the carried value.
  typename member_pointer<Alt, Member>::type member{};
};

template <class Alt, class... Opts>
constexpr AltInfo<Alt> alt(std::string_view name, Opts... opts) {
  AltInfo<Alt> a{name, {}, {}, nullptr};
  auto apply = [&]<class O>(O o) {
    if constexpr (std::is_same_v<O, Doc>) a.doc = o;
    else a.wire = o.name;
  };
  (apply(opts), ...);
  (void)apply;
  return a;
}

template <class Alt, class Member, class... Opts>
constexpr AltInfo<Alt, Member> alt(std::string_view name, Member Alt::*member, Opts... opts) {
  AltInfo<Alt, Member> a{name, {}, {}, member};
  auto apply = [&]<class O>(O o) {
    if constexpr (std::is_same_v<O, Doc>) a.doc = o;
    else a.wire = o.name;
  };
  (apply(opts), ...);
  (void)apply;
  return a;
}

struct VariantNaming {
  Naming variants = Naming::none;
  // Renaming rule for the members of record variants, per variant in the description.
  Naming fields = Naming::none;
};

template <class... Alts>
struct TaggedDef {
  Tag tag_member;
  Content content_member;
  VariantNaming naming;
  std::tuple<Alts...> alts;
};

template <class... Alts>
constexpr TaggedDef<Alts...> tagged(Tag t, Content c, Alts... alts) {
  return {t, c, {}, {alts...}};
}
template <class... Alts>
constexpr TaggedDef<Alts...> tagged(Tag t, Alts... alts) {
  return {t, {}, {}, {alts...}};
}
template <class... Alts>
constexpr TaggedDef<Alts...> tagged(Tag t, VariantNaming n, Alts... alts) {
  return {t, {}, n, {alts...}};
}

namespace detail {

template <class T>
constexpr std::size_t alt_count = std::tuple_size_v<decltype(T::variants().alts)>;

// Alternative I's wire name, derived once at compile time.
template <class T, std::size_t I>
inline constexpr auto alt_wire_text = [] {
  constexpr auto def = T::variants();
  constexpr auto a = std::get<I>(def.alts);
  constexpr std::size_t n = a.wire.empty() ? name_under(def.naming.variants, a.name, nullptr) : a.wire.size();
  std::array<char, n> out{};
  if constexpr (n > 0) {
    if (a.wire.empty()) name_under(def.naming.variants, a.name, out.data());
    else std::copy(a.wire.begin(), a.wire.end(), out.begin());
  }
  return out;
}();

template <class T, std::size_t I>
constexpr std::string_view alt_wire() {
  return {alt_wire_text<T, I>.data(), alt_wire_text<T, I>.size()};
}

// The tag member that opens alternative I, name and value escaped, written in one piece:
// "kind":"foreignDaemon".
template <class T, std::size_t I>
inline constexpr auto tag_member_text = [] {
  constexpr std::string_view tag = T::variants().tag_member.name;
  constexpr std::string_view wire = alt_wire<T, I>();
  std::array<char, escaped_size(tag) + 1 + escaped_size(wire)> out{};
  std::size_t k = escape_into(tag, out.data());
  out[k++] = ':';
  escape_into(wire, out.data() + k);
  return out;
}();

// The content member's name, escaped once, with its colon.
template <class T>
inline constexpr auto written_content_key =
    escaped_key<escaped_size(T::variants().content_member.name) + 1>(T::variants().content_member.name);

}  // namespace detail

template <class T>
struct detail::CodecBody<T, detail::CodecKind::tagged_enum> {
  static constexpr auto def = T::variants();
  static void write(Writer& w, const T& v);
  static TypeExpr describe(Registry& r);
};

template <TaggedEnum T>
struct Codec<T> : detail::CodecBody<T> {
  // Reading is the type's own: `static Status deserialize(TextReader&, T&)` for JSON text,
  // `static Status deserialize_content(const Node&, T&, Road)` for a tree.
  static Status read(TextReader& r, T& out)
    requires requires { { T::deserialize(r, out) } -> std::same_as<Status>; }
  {
    return T::deserialize(r, out);
  }
  static Status read(const Node& n, T& out, Road road)
    requires requires { { T::deserialize_content(n, out, road) } -> std::same_as<Status>; }
  {
    return T::deserialize_content(n, out, road);
  }
};

// Out of the class, like the record codec, for ZARN_JSON_EXTERN.
template <class T>
void detail::CodecBody<T, detail::CodecKind::tagged_enum>::write(Writer& w, const T& v) {
  w.begin_object();
  std::visit(
      [&](const auto& alt_value) {
        using Alt = std::decay_t<decltype(alt_value)>;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
          auto one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
            constexpr const auto& info = std::get<K>(def.alts);
            using Info = std::decay_t<decltype(info)>;
            if constexpr (std::is_same_v<typename Info::alt_type, Alt>) {
              constexpr const auto& tag = tag_member_text<T, K>;
              w.escaped_member(std::string_view(tag.data(), tag.size()));
              if constexpr (!std::is_void_v<typename Info::member_type>) {
                constexpr const auto& content = written_content_key<T>;
                w.escaped_key(std::string_view(content.data(), content.size()));
                Codec<typename Info::member_type>::write(w, alt_value.*(info.member));
              } else if constexpr (Record<Alt>) {
                detail::write_members(w, alt_value);
              }
            }
          };
          (one(std::integral_constant<std::size_t, I>{}), ...);
        }(std::make_index_sequence<alt_count<T>>{});
      },
      v.value);
  w.end_object();
}

template <class T>
TypeExpr detail::CodecBody<T, detail::CodecKind::tagged_enum>::describe(Registry& r) {
  return r.refer(T::info.module, T::info.name, [](Registry& reg, NamedType& t) {
    t.doc = stored_doc(T::info.doc);
    t.location = {T::info.file, T::info.line, T::info.column};
    t.definition.kind = Definition::Kind::enumeration;
    t.markers.push_back({std::string(marker::tag), std::string(def.tag_member.name)});
    if (!def.content_member.name.empty())
      t.markers.push_back({std::string(marker::content), std::string(def.content_member.name)});
    if (def.naming.variants != Naming::none) {
      t.markers.push_back({std::string(marker::rename_all_serialize), std::string(naming_name(def.naming.variants))});
      t.markers.push_back(
          {std::string(marker::rename_all_deserialize), std::string(naming_name(def.naming.variants))});
    }
    std::apply(
        [&](const auto&... a) {
          auto one = [&](const auto& info) {
            using Info = std::decay_t<decltype(info)>;
            using Alt = typename Info::alt_type;
            VariantDesc vd;
            vd.name = std::string(info.name);
            vd.doc = stored_doc(info.doc);
            if (!info.wire.empty()) {
              vd.markers.push_back({std::string(marker::rename_serialize), std::string(info.wire)});
              vd.markers.push_back({std::string(marker::rename_deserialize), std::string(info.wire)});
            }
            if constexpr (!std::is_void_v<typename Info::member_type>) {
              vd.form = VariantDesc::Form::unnamed;
              vd.members.push_back({"", Codec<typename Info::member_type>::describe(reg), "", std::nullopt, false, {}});
            } else if constexpr (Record<Alt>) {
              vd.form = VariantDesc::Form::named;
              if (def.naming.fields != Naming::none)
                vd.markers.push_back({std::string(marker::rename_all_fields), std::string(naming_name(def.naming.fields))});
              detail::describe_fields<Alt>(reg, vd.members);
            }
            t.definition.variants.push_back(std::move(vd));
          };
          (one(a), ...);
        },
        def.alts);
  });
}

}  // namespace zarn::json
