#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::desktop {

// One desktop process per user, keyed by a well-known name on the session
// bus. The first process owns the name and serves hand-overs; a later one
// sends its arguments and working directory to it.
class SingleInstance {
 public:
  using Handler = std::function<void(std::vector<std::string> args, std::string cwd)>;

  enum class Outcome { Primary, HandedOver, NoBus };
  struct Claim {
    Outcome outcome = Outcome::NoBus;
    // Primary only: keeps the name until destroyed.
    std::unique_ptr<SingleInstance> instance;
    // NoBus: why the bus could not be used; HandedOver: a failed hand-over's reason, or empty.
    std::string error;
  };

  // Claims `name` on the session bus (DBUS_SESSION_BUS_ADDRESS). Hand-overs
  // are served by the thread-default GLib main context of the caller, so the
  // GTK loop of the main thread runs the handler. Main thread, before GTK.
  [[nodiscard]] static Claim claim(std::string_view name, std::span<const std::string> args, std::string_view cwd);

  // Installs the hand-over handler; hand-overs that arrived before it are
  // delivered now, in order. Main thread.
  void set_handler(Handler handler);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  struct Impl;

 private:
  explicit SingleInstance(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

// The object path and interface derived from a bus name ("com.kestova.zarn"
// gives "/com/kestova/zarn" and "com.kestova.zarn.SingleInstance").
[[nodiscard]] std::string object_path_for(std::string_view name);

}  // namespace zarn::desktop
