#pragma once

// The sign-in commands: `sign_in` runs the keyless sign-in inside the core,
// one attempt at a time, and saves the minted key through the daemon;
// `cancel_sign_in` stops the attempt that is still signing in.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <zarn/auth/progress.hpp>
#include <zarn/auth/signin.hpp>
#include <zarn/desktop/app.hpp>
#include <zarn/desktop/commands.hpp>
#include <zarn/ipc/error.hpp>

namespace zarn::desktop::commands {

// What a sign-in uses of the world; tests replace it.
struct SignInDeps {
  auth::Services services;
  // The service the flow mints the key at instead of the saved base URL;
  // empty: the saved base URL.
  std::string mint_base_url;
};

// Registers sign_in and cancel_sign_in running on `deps`.
void register_sign_in_commands(Dispatcher& d, SignInDeps deps);

// The profile after profile_or_default and the checked base URL; the check's
// error unchanged. Any thread.
[[nodiscard]] std::expected<std::pair<std::string, std::string>, ipc::IpcError> resolve_sign_in_target(
    std::string_view profile, std::string_view base_url);

// Emits one progress value to the page as "sign-in-event"; a failure to emit
// is dropped. Any thread.
void forward_sign_in_progress(App& app, auth::SignInProgress progress);

}  // namespace zarn::desktop::commands
