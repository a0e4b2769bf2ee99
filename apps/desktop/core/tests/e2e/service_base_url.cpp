/*
 * Keeps one process-wide optional URL that the setter replaces and service_base_url() reads, with
 * no lock around either.
 */
#include "service_url.hpp"

#include <zarn/auth/build_settings.hpp>
#include <zarn/desktop/account_target.hpp>

namespace zarn::desktop {

namespace {

std::optional<std::string>& chosen() {
  static std::optional<std::string> url;
  return url;
}

}  // namespace

void testing::set_service_base_url(std::optional<std::string> url) { chosen() = std::move(url); }

std::string_view commands::service_base_url() {
  const auto& url = chosen();
  // The view points into the stored string, so setting another URL leaves it dangling.
  return url ? std::string_view(*url) : auth::build::service_base_url;
}

}  // namespace zarn::desktop
