#pragma once

// Checking a result that is either a value or a failure against the one a
// table row wants.
#include <concepts>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace zarn::testing {

// The text of a failure: its `message` (member or function), or the failure
// itself when it is text.
template <class E>
std::string error_text(const E& error) {
  if constexpr (requires {
                  { error.message() } -> std::convertible_to<std::string_view>;
                }) {
    return std::string(error.message());
  } else if constexpr (requires {
                         { error.message } -> std::convertible_to<std::string_view>;
                       }) {
    return std::string(error.message);
  } else {
    return std::string(error);
  }
}

// The wanted value, or the wanted failure exactly.
template <class T, class E>
void expect_result(const std::expected<T, E>& got, const std::expected<T, E>& want) {
  if (want) {
    ASSERT_TRUE(got) << ::testing::PrintToString(got.error());
    EXPECT_EQ(*got, *want);
  } else {
    ASSERT_FALSE(got) << ::testing::PrintToString(*got);
    EXPECT_EQ(got.error(), want.error());
  }
}

// `value` when one is wanted, else a failure whose text is `error`.
template <class T, class E>
void expect_result(const std::expected<T, E>& got, const std::optional<T>& value, std::string_view error) {
  if (value) {
    ASSERT_TRUE(got) << error_text(got.error());
    EXPECT_EQ(*got, *value);
  } else {
    ASSERT_FALSE(got) << ::testing::PrintToString(*got);
    EXPECT_EQ(error_text(got.error()), error);
  }
}

}  // namespace zarn::testing
