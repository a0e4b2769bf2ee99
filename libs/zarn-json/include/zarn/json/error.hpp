#pragma once

#include <expected>
#include <string>
#include <utility>

namespace zarn::json {

// A failed read. On the text road the message ends with " at line L column C".
struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

}  // namespace zarn::json

// Early return on failure; yields the value on success. Never wrap a co_await in it.
#define ZARN_TRY(expr)                                        \
  __extension__({                                             \
    auto zarn_try_result_ = (expr);                           \
    if (!zarn_try_result_) [[unlikely]]                       \
      return std::unexpected(std::move(zarn_try_result_).error()); \
    std::move(zarn_try_result_).value();                      \
  })

// The coroutine form: the awaited result is bound first, then checked.
#define ZARN_CO_TRY(expr)                                     \
  __extension__({                                             \
    auto zarn_try_result_ = (expr);                           \
    if (!zarn_try_result_) [[unlikely]]                       \
      co_return std::unexpected(std::move(zarn_try_result_).error()); \
    std::move(zarn_try_result_).value();                      \
  })
