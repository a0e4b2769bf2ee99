#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <zarn/desktop/tray.hpp>

namespace zarn::desktop::tray {

// How the indicator is made and watched.
struct IndicatorOptions {
  // The libraries tried in order; the first that loads serves.
  std::vector<std::string> libraries{"libayatana-appindicator3.so.1", "libappindicator3.so.1"};
  // libayatana-appindicator 0.5.92 can lose its registration with a tray
  // host that is already running (it asks the host before its own bus
  // connection exists), and the item then never shows. An indicator that
  // has not registered this long after it was made, while a host runs, is
  // made again, at most `remakes` times.
  std::chrono::milliseconds registration_wait{std::chrono::seconds(10)};
  int remakes = 3;
  // Makes the library's indicator through `make`; tests use it to put the
  // library into the order that loses the registration.
  std::function<void*(const std::function<void*()>& make)> make_with;
};

// The tray through libayatana-appindicator3 (or libappindicator3), loaded
// at run time from the first library that loads; its icons are drawn at
// start-up and kept as files in a private folder until it goes.
[[nodiscard]] std::unique_ptr<TrayBackend> indicator_backend();
[[nodiscard]] std::unique_ptr<TrayBackend> indicator_backend(std::vector<std::string> libraries);
[[nodiscard]] std::unique_ptr<TrayBackend> indicator_backend(IndicatorOptions options);

}  // namespace zarn::desktop::tray
