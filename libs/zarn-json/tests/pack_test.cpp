// The list that holds the records' field tables and the command catalogue.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include <zarn/json/pack.hpp>

namespace json = zarn::json;

namespace {

// Two elements of one type: each index must still reach its own.
constexpr auto mixed = json::Pack{1, std::string_view("two"), 3, 4.5};

static_assert(std::tuple_size_v<decltype(mixed)> == 4);
// A constexpr variable is const, and the element type takes that over; the next lines strip it to
// see the types as they were stored.
static_assert(std::is_same_v<std::tuple_element_t<0, decltype(mixed)>, const int>);
static_assert(std::is_same_v<std::tuple_element_t<1, std::remove_const_t<decltype(mixed)>>, std::string_view>);
static_assert(std::is_same_v<std::tuple_element_t<3, std::remove_const_t<decltype(mixed)>>, double>);
static_assert(json::get<0>(mixed) == 1 && json::get<2>(mixed) == 3);
static_assert(json::get<1>(mixed) == "two");

TEST(Pack, ApplyPassesEveryElementInOrder) {
  std::string seen;
  json::apply(
      [&](const auto&... e) {
        // The comma fold around this lambda runs strictly from left to right, which makes the
        // order in the result meaningful. std::to_string takes no string_view, so the branch has
        // to be chosen at compile time.
        auto one = [&](const auto& v) {
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string_view>) seen += v;
          else seen += std::to_string(v);
          seen += ';';
        };
        (one(e), ...);
      },
      mixed);
  EXPECT_EQ(seen, "1;two;3;4.500000;");
}

TEST(Pack, ApplyReturnsWhatTheFunctionReturns) {
  // The constexpr result proves that apply works at compile time: 0 + 1 + 2 + 39 is 42. The empty
  // list below still calls the function, with no arguments.
  constexpr auto sum = json::apply([](auto... v) { return (0 + ... + v); }, json::Pack{1, 2, 39});
  static_assert(sum == 42);
  EXPECT_EQ(json::apply([](auto... v) { return sizeof...(v); }, json::Pack{}), 0u);
}

}  // namespace
