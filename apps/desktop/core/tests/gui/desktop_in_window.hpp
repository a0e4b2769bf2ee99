#pragma once

// The fixture of the tests that run the real program in its window: a home
// and a configuration directory of their own, under with-display.sh.
#include <zarn/testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <utility>

namespace zarn::desktop::testing {

class DesktopInWindow : public ::testing::Test {
 protected:
  zarn::testing::TempDir home, config;

  void SetUp() override {
    ASSERT_NE(std::getenv("ZARN_TEST_TMP"), nullptr) << "run under with-display.sh";
    ::setenv("HOME", home.path.c_str(), 1);
    ::unsetenv("ZARN_CONFIG_DIR");
    ::unsetenv("APPIMAGE");
    ::unsetenv("APPDIR");
  }

  // The program's command line: its name and the configuration directory.
  struct Arguments {
    std::string program = "zarn-desktop", flag = "--config-dir", dir;
    std::array<char*, 4> argv{program.data(), flag.data(), dir.data(), nullptr};
    explicit Arguments(std::string d) : dir(std::move(d)) {}
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    int argc() const { return 3; }
  };
};

}  // namespace zarn::desktop::testing
