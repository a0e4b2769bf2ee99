#pragma once

// The rules the account and sign-in commands share: which profile a command
// means, which base URL this build saves an account with, and which addresses
// may be opened in the browser on the person's behalf.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <zarn/ipc/error.hpp>

namespace zarn::desktop::commands {

// The profile without Unicode white space around it; "default" when nothing
// is left.
[[nodiscard]] std::string profile_or_default(std::string_view profile);

// The chat service's base URL compiled into this build.
[[nodiscard]] std::string_view service_base_url();

// The refusal of a base URL this build does not save accounts with.
inline constexpr std::string_view custom_base_url_refused =
    "custom Tavlo base URL selection is not compiled into this desktop build";

// The base URL an account is saved with: the build's own service URL, as
// compiled, for an empty (or blank) text or for that URL with any number of
// trailing slashes. Any other URL logs a warning and is refused (Internal).
[[nodiscard]] std::expected<std::string, ipc::IpcError> check_base_url_override(std::string_view base_url);
// The same against `compiled`, the build's URL (tests).
[[nodiscard]] std::expected<std::string, ipc::IpcError> check_base_url_override(std::string_view base_url,
                                                                                std::string_view compiled);

// Whether `url` is an absolute http(s) address inside one of `bases` (account
// base URLs): it begins with the base (trailing slashes aside) and goes on
// with nothing, "/", "?" or "#", so the scheme, host and port are the base's.
// White space and control characters refuse it, and so does a base that is not
// itself an absolute http(s) URL.
[[nodiscard]] bool within_base_url(std::string_view url, std::span<const std::string> bases);

}  // namespace zarn::desktop::commands
