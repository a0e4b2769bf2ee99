#include <zarn/desktop/commands.hpp>

#include <algorithm>
#include <span>

#include <zarn/auth/url.hpp>
#include <zarn/desktop/account_target.hpp>
#include <zarn/desktop/command_frame.hpp>
#include <zarn/desktop/log.hpp>
#include <zarn/ipc/commands.hpp>

namespace zarn::desktop::commands {

namespace {

using contract::Control;

// The address must lie inside an account's base URL; it is not echoed back
// or logged, since the page may have put anything into it.
constexpr std::string_view outside_tavlo = "open_in_tavlo opens only http(s) addresses of a Tavlo account";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) { return lower(a) == lower(b); });
}

// "http://HOST…" or "https://HOST…": a host before any path, query or fragment.
bool absolute_http(std::string_view url) {
  std::string_view rest;
  if (starts_with_nocase(url, "https://")) rest = url.substr(8);
  else if (starts_with_nocase(url, "http://")) rest = url.substr(7);
  else return false;
  return !rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#';
}

bool has_space_or_control(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
  });
}

// Whether `url` is an absolute http(s) address inside one of `bases`: it
// begins with the base (trailing slashes aside) and goes on with nothing, "/",
// "?" or "#", so its scheme, host and port are the base's.
bool within_base_url(std::string_view url, std::span<const std::string> bases) {
  if (has_space_or_control(url) || !absolute_http(url)) return false;
  return std::ranges::any_of(bases, [&](const std::string& full) {
    auto base = auth::trim_trailing_slashes(full);
    if (has_space_or_control(base) || !absolute_http(base) || !starts_with_nocase(url, base)) return false;
    auto rest = url.substr(base.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
  });
}

// A key typed by the person: checked base URL, then saved with no identity.
// The key reaches only the daemon request.
boost::asio::awaitable<CommandResult<void>> add_account(std::shared_ptr<state::AppState> state, std::string profile,
                                                        std::string base_url, std::string user_key) {
  auto checked = ZARN_CO_TRY(check_base_url_override(base_url));
  log::info(log_target, "desktop manual account save requested",
            {log::display_field("profile", profile_or_default(profile)), log::display_field("base_url", checked)});
  const auto& control = state->control();
  if (!control) co_return std::unexpected(no_daemon_client());
  co_return co_await ipc::commands::add_account(*control, std::move(profile), std::move(checked),
                                                std::move(user_key), std::nullopt);
}

// An account operation on the profile as the daemon should see it: trimmed,
// or "default"; the request is logged (profile only) before it goes out.
boost::asio::awaitable<CommandResult<void>> on_profile(std::shared_ptr<state::AppState> state, std::string profile,
                                                       log::Level level, std::string_view message,
                                                       contract::Op<void> (Control::*operation)(std::string) const) {
  auto name = profile_or_default(profile);
  log::write(level, log_target, message, {log::display_field("profile", name)});
  const auto& control = state->control();
  if (!control) co_return std::unexpected(no_daemon_client());
  co_return co_await settle(((*control).*operation)(std::move(name)));
}

boost::asio::awaitable<CommandResult<void>> sign_out_account(std::shared_ptr<state::AppState> state,
                                                             std::string profile) {
  return on_profile(std::move(state), std::move(profile), log::Level::Info, "desktop account sign-out requested",
                    &Control::sign_out_account);
}

boost::asio::awaitable<CommandResult<void>> delete_local_account_data(std::shared_ptr<state::AppState> state,
                                                                      std::string profile) {
  return on_profile(std::move(state), std::move(profile), log::Level::Warn,
                    "desktop local account data deletion requested", &Control::delete_local_account_data);
}

// The bases an address may lie in: the build's own service URL, which every
// account saved from this desktop has, and those of the daemon's accounts.
boost::asio::awaitable<bool> inside_an_account(App& app, const std::string& url) {
  const std::string compiled(service_base_url());
  if (within_base_url(url, std::span(&compiled, 1))) co_return true;
  auto state = app.state().get<state::AppState>();
  if (!state || !state->control()) co_return false;
  auto accounts = co_await state->control()->accounts();
  if (!accounts) co_return false;
  std::vector<std::string> bases;
  for (auto& account : *accounts) bases.push_back(std::move(account.base_url));
  co_return within_base_url(url, bases);
}

// Opens a page of the service in the browser: only an absolute http(s)
// address inside an account's base URL, handed to the desktop's URL opener
// (no shell).
boost::asio::awaitable<CommandResult<void>> open_in_tavlo(App& app, std::string url) {
  if (!co_await inside_an_account(app, url)) co_return std::unexpected(ipc::IpcError::internal(std::string(outside_tavlo)));
  auto opened = app.open_url(url);
  if (!opened) co_return std::unexpected(ipc::IpcError::internal(std::move(opened).error()));
  co_return CommandResult<void>{};
}

}  // namespace

void register_account_commands(Dispatcher& d) {
  d.add<"accounts">(daemon_command<&Control::accounts>);
  d.add<"whoami">(daemon_command<&Control::whoami>);
  d.add<"add_account">(add_account);
  d.add<"sign_out_account">(sign_out_account);
  d.add<"delete_local_account_data">(delete_local_account_data);
  d.add<"delete_account">(daemon_command<&Control::delete_account>);
  d.add<"open_in_tavlo">(open_in_tavlo);
}

}  // namespace zarn::desktop::commands
