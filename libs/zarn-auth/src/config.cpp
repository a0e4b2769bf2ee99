/*
 * Builds the sign-in settings from environment variables laid over built-in defaults, and judges
 * from the environment whether a local display is there.
 */
#include <zarn/auth/config.hpp>

#include <zarn/auth/build_settings.hpp>

#include <cstdint>
#include <cstdlib>

namespace zarn::auth {

namespace {

// Bytes that are not UTF-8 count as unset, but a blank value yields an empty string, so value_or
// keeps it instead of the default.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  std::string_view text(value);
  if (!valid_utf8(text)) return std::nullopt;
  return std::string(trim_unicode(text));
}

}  // namespace

std::expected<OAuthConfig, std::string> OAuthConfig::from_env() {
  OAuthConfig config;
  config.issuer = env_text("ZARN_FUSIONAUTH_URL").value_or(std::string(build::default_issuer));
  config.client_id = env_text("ZARN_OAUTH_CLIENT_ID").value_or(std::string(build::default_client_id));
  config.scopes = env_text("ZARN_OAUTH_SCOPES").value_or(std::string(default_scopes));
  if (auto reg = env_text("ZARN_OAUTH_REGISTER_URL"); reg && !reg->empty()) config.register_url = std::move(*reg);
  // The defaults may carry white space too; trim them alike.
  config.issuer = std::string(trim_unicode(config.issuer));
  config.client_id = std::string(trim_unicode(config.client_id));
  // A variable set to blanks arrives here as "" and is refused, whereas blank scopes fall back to
  // the default.
  if (config.issuer.empty()) return std::unexpected("ZARN_FUSIONAUTH_URL is empty; cannot start browser sign-in");
  if (config.client_id.empty()) return std::unexpected("ZARN_OAUTH_CLIENT_ID is empty; cannot start browser sign-in");
  if (config.scopes.empty()) config.scopes = std::string(default_scopes);
  return config;
}

// SSH is tested first, so a session with a forwarded DISPLAY still counts as headless. Presence
// alone decides, even for empty values.
bool is_headless() {
  auto present = [](const char* name) { return std::getenv(name) != nullptr; };
  if (present("SSH_CONNECTION")) return true;
  if (present("SSH_TTY")) return true;
  if (present("DISPLAY")) return false;
  if (present("WAYLAND_DISPLAY")) return false;
  return true;
}

}  // namespace zarn::auth
