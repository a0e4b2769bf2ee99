#pragma once

// Sample values for the type check of the page's bindings: for every named
// type that a command or event reaches, the JSON that its C++ writer produces
// for a populated and for an empty value (and for each variant of an
// enumeration), so that a writer and its description cannot drift apart.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <zarn/json/tagged.hpp>
#include <zarn/json/wrapper.hpp>

namespace zarn::bindings {

namespace json = zarn::json;

// Samples by the described type's short name, each a list of JSON texts.
using Samples = std::map<std::string, std::vector<std::string>>;

namespace sample {

// Deep enough to fill every member once; a type that contains itself stops here.
inline constexpr int max_depth = 4;

template <class T>
struct is_vector : std::false_type {};
template <class X>
struct is_vector<std::vector<X>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class X>
struct is_string_map<std::map<std::string, X>> : std::true_type {};

template <class T>
T populated(int depth);

template <class R>
void fill_record(R& out, int depth) {
  json::apply([&](const auto&... f) { ((out.*(f.member) = populated<typename std::decay_t<decltype(f)>::value_type>(depth + 1)), ...); },
             json::detail::table<R>);
}

// The alternative of a tagged enumeration, filled.
template <class T, class Info>
auto populated_alt(const Info& info, int depth) {
  using Alt = typename Info::alt_type;
  Alt alt{};
  if constexpr (!std::is_void_v<typename Info::member_type>) alt.*(info.member) = populated<typename Info::member_type>(depth + 1);
  else if constexpr (json::Record<Alt>) fill_record(alt, depth);
  return alt;
}

template <class T>
T populated(int depth) {
  if constexpr (std::is_same_v<T, std::string>) {
    return "text";
  } else if constexpr (std::is_same_v<T, bool>) {
    return true;
  } else if constexpr (std::is_integral_v<T> || std::is_floating_point_v<T>) {
    return static_cast<T>(7);
  } else if constexpr (json::is_optional<T>::value) {
    if (depth >= max_depth) return std::nullopt;
    return populated<typename T::value_type>(depth + 1);
  } else if constexpr (is_vector<T>::value) {
    if (depth >= max_depth) return {};
    T out;
    out.push_back(populated<typename T::value_type>(depth + 1));
    return out;
  } else if constexpr (is_string_map<T>::value) {
    if (depth >= max_depth) return {};
    T out;
    out.emplace("key", populated<typename T::mapped_type>(depth + 1));
    return out;
  } else if constexpr (json::Identifier<T>) {
    T out{};
    out.value = "id";
    return out;
  } else if constexpr (json::UnitEnum<T>) {
    constexpr auto def = enum_def(std::type_identity<T>{});
    return def.variants[def.variants.size() - 1].value;
  } else if constexpr (json::Wrapper<T>) {
    T out{};
    using Inner = typename json::Codec<T>::Inner;
    out.*(T::wrapped) = populated<Inner>(depth + 1);
    return out;
  } else if constexpr (json::MarkerRecord<T>) {
    return T{};
  } else if constexpr (json::TaggedEnum<T>) {
    // The last alternative: the first is usually the one without data. Built
    // from the alternative: a nested alternative with member initializers
    // leaves the variant without a default constructor.
    constexpr auto def = T::variants();
    return T{populated_alt<T>(std::get<std::tuple_size_v<decltype(def.alts)> - 1>(def.alts), depth)};
  } else if constexpr (json::Record<T>) {
    T out{};
    if (depth < max_depth) fill_record(out, depth);
    return out;
  } else {
    static_assert(sizeof(T) == 0, "no sample for this type");
  }
}

// The value with nothing in it: the first alternative of a tagged enumeration,
// else the value-initialised T.
template <class T>
T empty() {
  if constexpr (json::TaggedEnum<T>) {
    using First = std::variant_alternative_t<0, std::remove_cvref_t<decltype(std::declval<T&>().value)>>;
    return T{First{}};
  } else {
    return T{};
  }
}

// Enters the samples of T and of every named type it reaches.
template <class T>
void collect(Samples& out, std::set<std::string>& seen);

template <class T>
std::string path_of() {
  return std::string(T::info.module) + "::" + std::string(T::info.name);
}

template <class R>
void collect_fields(Samples& out, std::set<std::string>& seen) {
  json::apply([&](const auto&... f) { (collect<typename std::decay_t<decltype(f)>::value_type>(out, seen), ...); },
             json::detail::table<R>);
}

template <class T>
void collect(Samples& out, std::set<std::string>& seen) {
  if constexpr (json::is_optional<T>::value || is_vector<T>::value) {
    collect<typename T::value_type>(out, seen);
  } else if constexpr (is_string_map<T>::value) {
    collect<typename T::mapped_type>(out, seen);
  } else if constexpr (requires { T::info; }) {
    if (!seen.insert(path_of<T>()).second) return;
    auto& list = out[std::string(T::info.name)];
    list.push_back(json::serialize(populated<T>(0)));
    list.push_back(json::serialize(empty<T>()));
    if constexpr (json::TaggedEnum<T>) {
      constexpr auto def = T::variants();
      std::apply(
          [&](const auto&... a) {
            auto one = [&](const auto& info) {
              using Info = std::decay_t<decltype(info)>;
              list.push_back(json::serialize(T{populated_alt<T>(info, 0)}));
              if constexpr (!std::is_void_v<typename Info::member_type>) collect<typename Info::member_type>(out, seen);
              else if constexpr (json::Record<typename Info::alt_type>) collect_fields<typename Info::alt_type>(out, seen);
            };
            (one(a), ...);
          },
          def.alts);
    } else if constexpr (json::Wrapper<T>) {
      collect<typename json::Codec<T>::Inner>(out, seen);
    } else if constexpr (json::Record<T>) {
      collect_fields<T>(out, seen);
    }
  } else if constexpr (json::UnitEnum<T>) {
    constexpr auto def = enum_def(std::type_identity<T>{});
    std::string name(def.info.name);
    if (!seen.insert(std::string(def.info.module) + "::" + name).second) return;
    for (const auto& v : def.variants) out[name].push_back(json::serialize(v.value));
  }
}

}  // namespace sample
}  // namespace zarn::bindings
