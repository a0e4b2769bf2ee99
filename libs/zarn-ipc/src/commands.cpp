#include <zarn/ipc/commands.hpp>

namespace zarn::ipc::commands {

namespace {

// A daemon that echoes the request back in its error must not show the key.
void mask(std::string& text, std::string_view key) {
  if (key.empty()) return;
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + redacted_key.size()))
    text.replace(at, key.size(), redacted_key);
}

}  // namespace

boost::asio::awaitable<std::expected<void, IpcError>> add_account(const contract::Control& control,
                                                                 std::string profile, std::string base_url,
                                                                 std::string user_key,
                                                                 std::optional<domain::AccountIdentity> identity) {
  // The key stays ours for masking; the call gets its own copy.
  auto added = co_await control.add_account(std::move(profile), std::move(base_url), user_key, std::move(identity));
  if (added) co_return std::expected<void, IpcError>{};
  auto error = from_control(std::move(added).error());
  if (auto* text = error.text()) mask(*text, user_key);
  co_return std::unexpected(std::move(error));
}

}  // namespace zarn::ipc::commands
