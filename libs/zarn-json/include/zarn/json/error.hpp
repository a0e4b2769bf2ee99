#pragma once

#include <zarn/base.hpp>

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
