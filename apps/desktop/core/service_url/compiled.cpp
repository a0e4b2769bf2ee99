// The desktop's service base URL, as the build's settings compiled it.
#include <zarn/auth/build_settings.hpp>
#include <zarn/desktop/account_target.hpp>

namespace zarn::desktop::commands {

std::string_view service_base_url() { return auth::build::service_base_url; }

}  // namespace zarn::desktop::commands
