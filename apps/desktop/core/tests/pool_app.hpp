#pragma once

// A fake application whose blocking work goes to a runtime's blocking pool,
// as in the program, or is dropped unrun, as a stopped pool does.
#include <functional>
#include <regex>
#include <string>

#include <zarn/desktop/runtime.hpp>

#include "fake_app.hpp"

namespace zarn::desktop::testing {

class PoolApp : public FakeApp {
 public:
  Runtime* runtime = nullptr;
  bool drop = false;
  void blocking(std::move_only_function<void()> work) override {
    if (drop) return;
    runtime->blocking(std::move(work));
  }
};

// "task 12 panicked" reads "task N panicked": job numbers depend on the order of tests.
inline std::string without_job_ids(const std::string& text) {
  static const std::regex id("task [0-9]+ ");
  return std::regex_replace(text, id, "task N ");
}

}  // namespace zarn::desktop::testing
