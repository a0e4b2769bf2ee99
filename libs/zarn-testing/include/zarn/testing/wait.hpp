#pragma once

#include <chrono>
#include <thread>

namespace zarn::testing {

// Polls `condition` until it holds or `limit` passes; true when it held. The
// default limit is generous: it only runs out when a test is failing, and the
// sanitizer builds start processes slowly.
template <class Fn>
bool wait_until(Fn condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace zarn::testing
