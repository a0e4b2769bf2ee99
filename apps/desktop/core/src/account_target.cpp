/*
 * Settles the profile name and the base URL that account commands work with. A blank profile
 * becomes the default one, and a base URL passes only when it is blank or equals the compiled URL
 * apart from trailing slashes. The one-argument check supplies the URL from service_base_url() and
 * leaves the decision to the two-argument form.
 */
#include <zarn/desktop/account_target.hpp>

#include <zarn/auth/config.hpp>
#include <zarn/auth/url.hpp>
#include <zarn/desktop/log.hpp>

namespace zarn::desktop::commands {

std::string profile_or_default(std::string_view profile) {
  auto trimmed = auth::trim_unicode(profile);
  return std::string(trimmed.empty() ? default_profile : trimmed);
}

std::expected<std::string, ipc::IpcError> check_base_url_override(std::string_view requested) {
  return check_base_url_override(requested, service_base_url());
}

std::expected<std::string, ipc::IpcError> check_base_url_override(std::string_view requested,
                                                                std::string_view compiled) {
  auto trimmed = auth::trim_unicode(requested);
  // The build's URL as compiled, never the text the page sent.
  if (trimmed.empty() || auth::trim_trailing_slashes(trimmed) == auth::trim_trailing_slashes(compiled))
    return std::string(compiled);
  // A refusal logs both URLs, but the error returned to the caller names neither.
  log::warn(log_target, "custom Tavlo base URL rejected by production desktop build",
            {log::display_field("attempted_base_url", trimmed), log::display_field("compiled_base_url", compiled)});
  return std::unexpected(
      ipc::IpcError::internal("custom Tavlo base URL selection is not compiled into this desktop build"));
}

}  // namespace zarn::desktop::commands
