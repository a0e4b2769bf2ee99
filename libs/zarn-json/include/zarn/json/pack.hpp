#pragma once

// A fixed list of values of different types, as std::tuple, for the tables
// that every file reads: the records' field lists and the command catalogue.
// It has one plain constructor that takes every element; a std::tuple is built
// through overload resolution over its many constrained constructors, which
// made every file that includes the records' headers seconds slower to
// compile.
//
//   static constexpr auto fields() { return json::Pack{json::field(…), …}; }
//   json::get<0>(pack), json::apply(fn, pack), std::tuple_size_v<decltype(pack)>

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

namespace zarn::json {

namespace detail {

template <std::size_t I, class T>
struct PackLeaf {
  T value;
};

template <class Sequence, class... T>
struct PackBase;
template <std::size_t... I, class... T>
struct PackBase<std::index_sequence<I...>, T...> : PackLeaf<I, T>... {
  constexpr PackBase(T... values) : PackLeaf<I, T>{std::move(values)}... {}
};

// Declared only: the type of the element at I, found as the one base PackLeaf<I, T>.
template <std::size_t I, class T>
T pack_element(const PackLeaf<I, T>&);

}  // namespace detail

template <class... T>
struct Pack : detail::PackBase<std::index_sequence_for<T...>, T...> {
  constexpr Pack(T... values) : detail::PackBase<std::index_sequence_for<T...>, T...>(std::move(values)...) {}
};

template <std::size_t I, class T>
constexpr const T& get(const detail::PackLeaf<I, T>& leaf) {
  return leaf.value;
}

// Calls `fn` with every element, in order.
template <class Fn, class... T>
constexpr decltype(auto) apply(Fn&& fn, const Pack<T...>& pack) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) -> decltype(auto) {
    return std::forward<Fn>(fn)(json::get<I>(pack)...);
  }(std::index_sequence_for<T...>{});
}

}  // namespace zarn::json

template <class... T>
struct std::tuple_size<zarn::json::Pack<T...>> : std::integral_constant<std::size_t, sizeof...(T)> {};

template <std::size_t I, class... T>
struct std::tuple_element<I, zarn::json::Pack<T...>> {
  using type = decltype(zarn::json::detail::pack_element<I>(std::declval<const zarn::json::Pack<T...>&>()));
};
