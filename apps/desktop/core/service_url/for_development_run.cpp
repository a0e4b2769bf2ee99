// The service base URL of the development program that `make run` starts
// (zarn-desktop-run, never installed): ZARN_RUN_SERVICE_BASE_URL when it is
// set, so that a newcomer's run mints its key at the stand-in sign-in server
// beside it; else the compiled one. The installed program has only the
// compiled URL (compiled.cpp).
#include <zarn/auth/build_settings.hpp>
#include <zarn/desktop/account_target.hpp>

#include <cstdlib>
#include <string>

namespace zarn::desktop::commands {

std::string_view service_base_url() {
  // Read once: the address stays the same for the life of the process.
  static const std::string url = [] {
    const char* set = std::getenv("ZARN_RUN_SERVICE_BASE_URL");
    return set && *set ? std::string(set) : std::string(auth::build::service_base_url);
  }();
  return url;
}

}  // namespace zarn::desktop::commands
