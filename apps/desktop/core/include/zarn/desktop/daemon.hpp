#pragma once

#include <string>
#include <variant>

#include <zarn/json/tagged.hpp>

namespace zarn::desktop {

namespace json = zarn::json;

// The lasting daemon-lifecycle health the page reads with `daemon_health` and
// follows through "daemon-health-event".
struct DaemonHealth {
  struct Healthy {
    bool operator==(const Healthy&) const = default;
  };
  struct ForeignDaemon {
    std::string running_version;
    static constexpr json::TypeInfo info = json::type_info("ForeignDaemon", "zarn_desktop::daemon");
    static constexpr auto fields() {
      return std::tuple{json::field("runningVersion", &ForeignDaemon::running_version)};
    }
    bool operator==(const ForeignDaemon&) const = default;
  };
  struct StopBlocked {
    bool operator==(const StopBlocked&) const = default;
  };

  std::variant<Healthy, ForeignDaemon, StopBlocked> value;

  static constexpr json::TypeInfo info = json::type_info(
      "DaemonHealth", "zarn_desktop::daemon",
      json::doc("Durable daemon-lifecycle health, read by the page on mount and pushed on change."));
  static constexpr auto variants() {
    return json::tagged(
        json::tag("kind"), json::VariantNaming{json::Naming::camel_case, json::Naming::camel_case},
        json::alt<Healthy>("Healthy", json::doc("A daemon of our version serves the socket; no banner.")),
        json::alt<ForeignDaemon>("ForeignDaemon",
                                 json::doc("A daemon of another version runs under an external supervisor; destructive "
                                           "banner pointing to `zarn daemon uninstall`.")),
        json::alt<StopBlocked>("StopBlocked",
                               json::doc("A stop was defeated: a supervisor brought the daemon back; warning banner "
                                         "pointing to `zarn daemon uninstall`.")));
  }

  static DaemonHealth healthy() { return {Healthy{}}; }
  static DaemonHealth foreign_daemon(std::string running_version) {
    return {ForeignDaemon{std::move(running_version)}};
  }
  static DaemonHealth stop_blocked() { return {StopBlocked{}}; }

  bool operator==(const DaemonHealth&) const = default;
};

// The debug form used in log records: Healthy, ForeignDaemon { running_version: "…" }, StopBlocked.
[[nodiscard]] std::string debug_form(const DaemonHealth& health);

}  // namespace zarn::desktop
