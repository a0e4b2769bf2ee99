/*
 * Turns a tagged variant into text by appending to one shared string, with no runtime type table.
 * debug_form starts the string, debug_tagged finds the active alternative and writes its name and
 * members, and debug_value writes each member by its static type. The two helpers call each other,
 * so optionals, vectors and nested tagged values may nest freely.
 */
#pragma once

// The debug form of local setup's outcomes and verdicts, as log fields show
// them: `Repaired { path: "/home/u/.local/bin/zarn" }`, `NotInstalled`,
// `Conflict { existing: "…", version: None }`.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <zarn/json/tagged.hpp>

namespace zarn::setup {

namespace detail {

// Declared ahead because debug_value calls it before its definition, and argument-dependent lookup
// would not search detail for types of the enclosing namespace.
template <class T>
void debug_tagged(std::string& out, const T& value);

// The bool test must precede the integral one, since bool is an integral type and would print as 1
// or 0.
template <class T>
void debug_value(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    out += json::debug_quoted(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    out += std::to_string(value);
  } else if constexpr (json::is_optional<T>::value) {
    if (!value) {
      out += "None";
    } else {
      out += "Some(";
      debug_value(out, *value);
      out += ")";
    }
  } else if constexpr (json::detail::is_vector<T>::value) {
    out += "[";
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i) out += ", ";
      debug_value(out, value[i]);
    }
    out += "]";
  } else if constexpr (json::UnitEnum<T>) {
    // enum_def is found through the enum's own namespace by way of type_identity. A value matching
    // no listed variant appends nothing.
    constexpr auto def = enum_def(std::type_identity<T>{});
    for (const auto& v : def.variants)
      if (v.value == value) out += v.name;
  } else {
    static_assert(json::TaggedEnum<T>, "no debug form for this member type");
    debug_tagged(out, value);
  }
}

template <class T>
void debug_tagged(std::string& out, const T& value) {
  constexpr auto def = T::variants();
  std::visit(
      [&](const auto& alt_value) {
        using Alt = std::decay_t<decltype(alt_value)>;
        std::apply(
            [&](const auto&... a) {
              auto one = [&](const auto& info) {
                using Info = std::decay_t<decltype(info)>;
                // Alternatives are matched by type, not by index, so a type listed twice would
                // print twice.
                if constexpr (std::is_same_v<typename Info::alt_type, Alt>) {
                  out += info.name;
                  if constexpr (json::Record<Alt>) {
                    // An alternative without fields prints its bare name, with no braces.
                    if constexpr (json::detail::field_count<Alt> > 0) {
                      out += " { ";
                      bool first = true;
                      json::apply(
                          [&](const auto&... f) {
                            auto member = [&](const auto& fd) {
                              // A Foreign with path "/x" and version "1.2" gives: Foreign { path:
                              // "/x", version: Some("1.2"), shadows_ours: false, ours: None }.
                              if (!first) out += ", ";
                              first = false;
                              out += json::declared_member_name(Alt::info.naming, fd.key);
                              out += ": ";
                              debug_value(out, alt_value.*(fd.member));
                            };
                            (member(f), ...);
                          },
                          Alt::fields());
                      out += " }";
                    }
                  }
                }
              };
              (one(a), ...);
            },
            def.alts);
      },
      value.value);
}

}  // namespace detail

// Any tagged outcome or verdict of local setup in its debug form.
template <json::TaggedEnum T>
[[nodiscard]] std::string debug_form(const T& value) {
  std::string out;
  detail::debug_tagged(out, value);
  return out;
}

}  // namespace zarn::setup
