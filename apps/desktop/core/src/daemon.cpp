#include <zarn/desktop/daemon.hpp>

#include <zarn/desktop/log.hpp>

namespace zarn::desktop {

std::string debug_form(const DaemonHealth& health) {
  struct Visit {
    std::string operator()(const DaemonHealth::Healthy&) const { return "Healthy"; }
    std::string operator()(const DaemonHealth::ForeignDaemon& f) const {
      return "ForeignDaemon { running_version: " + log::debug_text(f.running_version) + " }";
    }
    std::string operator()(const DaemonHealth::StopBlocked&) const { return "StopBlocked"; }
  };
  return std::visit(Visit{}, health.value);
}

}  // namespace zarn::desktop
