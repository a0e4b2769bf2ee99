#pragma once

#include <gtest/gtest.h>

#include <string>

#include <zarn/desktop/log.hpp>
#include <zarn/testing/files.hpp>
#include <zarn/testing/temp_dir.hpp>

namespace zarn::desktop::testing {

// Captures the desktop log of one test.
struct Logs {
  zarn::testing::TempDir dir;
  Logs() { EXPECT_TRUE(log::start({dir.path / "app.log", dir.path / "desktop.log", false})); }
  ~Logs() { log::stop(); }
  Logs(const Logs&) = delete;
  Logs& operator=(const Logs&) = delete;
  std::string text() const { return zarn::testing::read(dir.path / "desktop.log"); }
  // How often `piece` occurs in the log.
  std::size_t count(std::string_view piece) const {
    auto all = text();
    std::size_t n = 0;
    for (auto at = all.find(piece); at != std::string::npos; at = all.find(piece, at + piece.size())) ++n;
    return n;
  }
};

}  // namespace zarn::desktop::testing
