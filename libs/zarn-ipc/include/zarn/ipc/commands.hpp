#pragma once

// Command logic shared by several page commands, free of the shell.

#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include <zarn/contract/control.hpp>
#include <zarn/domain/account.hpp>
#include <zarn/ipc/error.hpp>

namespace zarn::ipc::commands {

// Saves an account in the daemon, which keeps the user key in its own store:
// one add_account call, nothing retried, nothing logged; without an identity
// none is sent. The key goes only into that call; should a failure text carry
// it anyway, it is masked before the error goes back.
[[nodiscard]] boost::asio::awaitable<std::expected<void, IpcError>> add_account(const contract::Control& control,
                                                                               std::string profile,
                                                                               std::string base_url,
                                                                               std::string user_key,
                                                                               std::optional<domain::AccountIdentity> identity);

// Where a masked key stood in a failure text.
inline constexpr std::string_view redacted_key = "[redacted]";

}  // namespace zarn::ipc::commands
