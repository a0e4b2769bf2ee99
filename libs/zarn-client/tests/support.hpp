#pragma once

// Helpers of the client tests: running one operation, checking its result, and the
// host header.
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <zarn/testing/expect.hpp>
#include <zarn/testing/run.hpp>
#include <zarn/testing/standin.hpp>
#include <zarn/testing/wait.hpp>

namespace zarn::testing {

// The socket path as the host header spells it, written out independently.
inline std::string hex_host(const std::filesystem::path& socket) {
  std::string out;
  char two[3];
  for (unsigned char c : socket.native()) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out + ":0";
}

}  // namespace zarn::testing
