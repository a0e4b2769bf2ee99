#pragma once

// Where an account is saved: its profile name and the service base URL. The
// account and sign-in commands share these; neither blocks or touches a file
// or the network.

#include <expected>
#include <string>
#include <string_view>

#include <zarn/ipc/error.hpp>

namespace zarn::desktop::commands {

inline constexpr std::string_view default_profile = "default";

// The service base URL this desktop was built for, which every account saved
// from it has. Defined in a library of its own beside this one (one object)
// so that a test program can give its own definition; the desktop program
// has the compiled one. Any thread.
[[nodiscard]] std::string_view service_base_url();

// `profile` without leading and trailing Unicode white space; "default" when
// nothing is left. Any thread.
[[nodiscard]] std::string profile_or_default(std::string_view profile);

// The base URL to save an account with: service_base_url() for an empty (or
// blank) request or for that URL with trailing slashes; any other URL
// is refused with a warning, as Internal "custom Tavlo base URL selection is
// not compiled into this desktop build". Any thread.
[[nodiscard]] std::expected<std::string, ipc::IpcError> check_base_url_override(std::string_view requested);

// The same against `compiled`, the URL the build accepts.
[[nodiscard]] std::expected<std::string, ipc::IpcError> check_base_url_override(std::string_view requested,
                                                                              std::string_view compiled);

}  // namespace zarn::desktop::commands
