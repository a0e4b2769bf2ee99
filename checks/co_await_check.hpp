#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::checks {

// A temporary in a co_await expression that g++ 12 destroys twice: a braced
// temporary (`f(T{…})`, `f({…})`) or a lambda with captures.
struct CoAwaitTemporary {
  std::size_t line = 0;
  std::string what;  // "braced temporary" or "capturing lambda"
  std::string text;  // the awaited expression, on one line
};

// Finds every such temporary in the operand of each co_await of a C++
// source text; comments and string literals are skipped.
[[nodiscard]] std::vector<CoAwaitTemporary> find_co_await_temporaries(std::string_view source);

}  // namespace zarn::checks
