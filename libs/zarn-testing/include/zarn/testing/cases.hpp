#pragma once

#include <string>

#include <gtest/gtest.h>

namespace zarn::testing {

// The test-name generator of a table whose cases carry a readable `name`.
// Give the case type a PrintTo that prints the same name, so that the names
// ctest lists stay the same from build to build.
inline constexpr auto case_name = [](const auto& info) { return std::string(info.param.name); };

}  // namespace zarn::testing
