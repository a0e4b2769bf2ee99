#pragma once

#include <zarn/base.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zarn::auth {

// The sign-in settings, read afresh from the environment by every sign-in.
struct OAuthConfig {
  std::string client_id;
  std::string issuer;
  std::string scopes;
  // Replaces the discovered authorization endpoint in the browser sign-in.
  std::optional<std::string> register_url;

  // ZARN_FUSIONAUTH_URL, ZARN_OAUTH_CLIENT_ID, ZARN_OAUTH_SCOPES and
  // ZARN_OAUTH_REGISTER_URL, trimmed, over the build's defaults. Error: the
  // text for an empty issuer or client identifier. Any thread.
  [[nodiscard]] static std::expected<OAuthConfig, std::string> from_env();
};

inline constexpr std::string_view default_scopes = "openid email profile";

// True when no browser can be shown here: an SSH session, or no display
// variable at all. Any thread.
[[nodiscard]] bool is_headless();

// `text` without leading and trailing Unicode white space (UTF-8).
using zarn::trim_unicode;

}  // namespace zarn::auth
