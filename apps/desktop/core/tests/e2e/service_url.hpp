#pragma once

// The service base URL of the desktop that the journeys run: this program
// defines service_base_url() itself, so that a journey can mint its key at
// the stand-in sign-in server rather than at the address the build compiled.

#include <optional>
#include <string>

namespace zarn::desktop::testing {

// Set before the desktop runs, cleared after it: the threads that read it
// start and end within the run. Unset: the compiled URL.
void set_service_base_url(std::optional<std::string> url);

}  // namespace zarn::desktop::testing
