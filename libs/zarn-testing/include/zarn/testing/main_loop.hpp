#pragma once

// Waiting on the GLib main loop of the test's thread: what a test uses where
// the work it waits for is dispatched by that loop.
#include <chrono>
#include <functional>

namespace zarn::testing {

// Runs this thread's default main context (the global one unless the test
// pushed its own) until `done` holds or `limit` passes; whether it held.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace zarn::testing
