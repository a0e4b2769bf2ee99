#pragma once

// Two record shapes without keys of their own:
//   a wrapper holds one unnamed member and is written as that member's value;
//   a marker holds nothing and is written as null.
//
//   struct ConnEvent {
//     ConnStatus status;
//     static constexpr json::TypeInfo info = json::type_info("ConnEvent", "zarn_desktop::events", json::doc("…"));
//     static constexpr auto wrapped = &ConnEvent::status;
//   };
//   struct ResyncEvent {
//     static constexpr json::TypeInfo info = json::type_info("ResyncEvent", "zarn_desktop::events", json::doc("…"));
//     static constexpr bool is_marker = true;
//   };

#include <type_traits>

#include <zarn/json/record.hpp>

namespace zarn::json {

template <class T>
concept Wrapper = requires {
  T::info;
  T::wrapped;
} && std::is_member_object_pointer_v<std::remove_cvref_t<decltype(T::wrapped)>>;

template <class T>
concept MarkerRecord = requires {
  T::info;
  requires T::is_marker;
};

namespace detail {

template <class T>
struct wrapped_type;
template <class Owner, class M>
struct wrapped_type<M Owner::*> {
  using type = M;
};

template <class T>
void enter_header(NamedType& t) {
  t.doc = stored_doc(T::info.doc);
  t.location = {T::info.file, T::info.line, T::info.column};
  t.definition.kind = Definition::Kind::record;
}

}  // namespace detail

template <Wrapper T>
struct Codec<T> {
  using Inner = typename detail::wrapped_type<std::remove_cvref_t<decltype(T::wrapped)>>::type;

  static Status read(TextReader& r, T& out)
    requires requires(Inner& v) { Codec<Inner>::read(r, v); }
  {
    return Codec<Inner>::read(r, out.*(T::wrapped));
  }
  static Status read(const Node& n, T& out, Road road)
    requires requires(Inner& v) { Codec<Inner>::read(n, v, road); }
  {
    return Codec<Inner>::read(n, out.*(T::wrapped), road);
  }
  static void write(Writer& w, const T& v) { Codec<Inner>::write(w, v.*(T::wrapped)); }
  static TypeExpr describe(Registry& r) {
    return r.refer(T::info.module, T::info.name, [](Registry& reg, NamedType& t) {
      detail::enter_header<T>(t);
      t.definition.unnamed = true;
      t.definition.members.push_back({"", Codec<Inner>::describe(reg), "", std::nullopt, false, {}});
    });
  }
};

template <MarkerRecord T>
struct Codec<T> {
  static Status read(TextReader& r, T&) {
    auto is_null = ZARN_TRY(r.read_null());
    if (!is_null) return std::unexpected(r.invalid_type("null"));
    return {};
  }
  static Status read(const Node& n, T&, Road) {
    if (!n.is_null()) return detail::tree_invalid_type(n, "null");
    return {};
  }
  static void write(Writer& w, const T&) { w.null(); }
  static TypeExpr describe(Registry& r) {
    return r.refer(T::info.module, T::info.name, [](Registry&, NamedType& t) { detail::enter_header<T>(t); });
  }
};

}  // namespace zarn::json
