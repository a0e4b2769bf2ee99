/*
 * Signs the user in and stores the resulting account: the profile and base URL are resolved, the
 * auth flow runs while its progress goes to the page as events, and the daemon is then asked to
 * add the account with the minted key. A permit from AppState keeps two attempts from overlapping.
 * A cancellation token kept in AppState lets the separate cancel command reach the running flow;
 * it is stored before the flow starts and removed once the flow ends, so saving the account cannot
 * be cancelled through it.
 */
#include <zarn/desktop/sign_in.hpp>

#include <memory>
#include <optional>

#include <zarn/desktop/account_target.hpp>
#include <zarn/desktop/events.hpp>
#include <zarn/desktop/log.hpp>
#include <zarn/desktop/records.hpp>
#include <zarn/desktop/state.hpp>
#include <zarn/ipc/commands.hpp>

namespace zarn::desktop::commands {

namespace {

namespace asio = boost::asio;
using ipc::IpcError;

// The page's event of the same step, every field copied.
events::SignInEvent to_event(const auth::SignInProgress& progress) {
  using E = events::SignInEvent;
  using P = auth::SignInProgress;
  if (const auto* s = std::get_if<P::BrowserUrl>(&progress.step)) return {E::BrowserUrl{s->url, s->opened}};
  if (std::holds_alternative<P::WaitingForBrowser>(progress.step)) return {E::WaitingForBrowser{}};
  if (const auto* s = std::get_if<P::DeviceCode>(&progress.step))
    return {E::DeviceCode{s->verification_url, s->user_code}};
  if (std::holds_alternative<P::Minting>(progress.step)) return {E::Minting{}};
  // SignedIn is reached by elimination. A new kind of step without its own branch above would make
  // std::get throw std::bad_variant_access here.
  return {E::SignedIn{std::get<P::SignedIn>(progress.step).handle}};
}

asio::awaitable<std::expected<SignInResult, IpcError>> sign_in(App& app, std::shared_ptr<state::AppState> state,
                                                               std::string profile_arg, std::string base_url_arg,
                                                               bool device, std::shared_ptr<const SignInDeps> deps) {
  // Tried, never awaited: a second attempt is refused at once. Released when
  // this body ends, before the answer goes out.
  auto permit = state->try_sign_in();
  if (!permit) co_return std::unexpected(IpcError::conflict("sign-in is already in progress"));
  // Checked after the permit, so bad input sent during a running attempt is answered with the
  // conflict, not with the input's own error. An error here returns at once and frees the permit.
  auto [profile, base_url] = ZARN_CO_TRY(resolve_sign_in_target(profile_arg, base_url_arg));

  contract::CancellationToken cancel;
  // Stored before the flow starts, or a cancel sent early would find no token to fire.
  state->set_sign_in(cancel);
  log::info(log_target, "desktop keyless sign-in started",
            {log::display_field("profile", profile), log::display_field("base_url", base_url),
             log::field("device", device)});

  // The override redirects the flow alone: the account is still saved, logged and answered under
  // `base_url`.
  std::string flow_base_url = deps->mint_base_url.empty() ? base_url : deps->mint_base_url;
  auth::ProgressFn on_progress = [page = &app](auth::SignInProgress progress) {
    forward_sign_in_progress(*page, std::move(progress));
  };
  auto way = device ? auth::Way::Device : auth::Way::Chosen;
  auto services = deps->services;
  auto minted = co_await auth::sign_in(std::move(flow_base_url), way, auth::Browser::Open, std::move(on_progress),
                                       cancel, std::move(services));
  // From here on a cancel finds nothing to stop.
  state->set_sign_in(std::nullopt);
  if (!minted) co_return std::unexpected(IpcError::upstream(std::move(minted).error()));

  std::string handle = minted->handle;
  std::optional<domain::AccountIdentity> identity;
  // Without a handle the account is saved with no identity at all, not with an identity whose
  // handle is empty.
  if (!handle.empty()) {
    identity.emplace();
    identity->handle = handle;
  }
  // These are copies because the originals are still needed for the log line and the answer after
  // the save.
  std::string save_profile = profile;
  std::string save_base_url = base_url;
  auto saved = co_await ipc::commands::add_account(*state->control(), std::move(save_profile),
                                                   std::move(save_base_url), std::move(minted->api_key),
                                                   std::move(identity));
  // Only the error matters here: a failed save ends the command, so neither the completion line
  // nor a result is produced.
  ZARN_CO_TRY(std::move(saved));
  log::info(log_target, "desktop keyless sign-in completed",
            {log::display_field("profile", profile), log::display_field("base_url", base_url),
             log::display_field("handle", handle)});
  co_return SignInResult{std::move(profile), std::move(base_url), std::move(handle)};
}

asio::awaitable<std::expected<void, IpcError>> cancel_sign_in(std::shared_ptr<state::AppState> state) {
  // Fires the running attempt's token, which answers on its own call.
  state->cancel_sign_in();
  // The answer is success whether or not an attempt was running; the outcome of the attempt itself
  // comes from the sign_in call.
  co_return std::expected<void, IpcError>{};
}

}  // namespace

std::expected<std::pair<std::string, std::string>, IpcError> resolve_sign_in_target(std::string_view profile,
                                                                                    std::string_view base_url) {
  auto resolved_profile = profile_or_default(profile);
  auto checked = ZARN_TRY(check_base_url_override(base_url));
  // Profile first, base URL second: both are strings, so the compiler would not notice a swap in
  // the caller's structured binding.
  return std::pair{std::move(resolved_profile), std::move(checked)};
}

void forward_sign_in_progress(App& app, auth::SignInProgress progress) {
  // The page missing one step is no reason to stop signing in.
  (void)events::emit(app, to_event(progress));
}

void register_sign_in_commands(Dispatcher& d, SignInDeps deps) {
  // One immutable set is shared by all attempts. Each coroutine holds its own pointer to it, so
  // the set stays alive while an attempt is suspended.
  auto shared = std::make_shared<const SignInDeps>(std::move(deps));
  d.add<"sign_in">([shared](App& app, std::shared_ptr<state::AppState> state, std::string profile,
                            std::string base_url, bool device) {
    return sign_in(app, std::move(state), std::move(profile), std::move(base_url), device, shared);
  });
  d.add<"cancel_sign_in">(cancel_sign_in);
}

void register_sign_in_commands(Dispatcher& d) { register_sign_in_commands(d, SignInDeps{}); }

}  // namespace zarn::desktop::commands
