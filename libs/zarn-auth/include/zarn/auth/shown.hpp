#pragma once

// Texts from outside (a provider's error code, values of a discovery
// document) as they may stand in a text the person sees: never raw.

#include <cstddef>
#include <string>
#include <string_view>

namespace zarn::auth {

// `text` with every byte outside printable ASCII written as \xHH, a
// backslash as \\ and a double quote as \", cut after at most `limit`
// characters without splitting an escape; "…" marks a cut. Any thread.
[[nodiscard]] std::string shown_text(std::string_view text, std::size_t limit);

// How much of a provider's error code the sign-in's failure text shows.
inline constexpr std::size_t shown_error_limit = 64;
// How much of an address or issuer a discovery failure shows.
inline constexpr std::size_t shown_address_limit = 200;

}  // namespace zarn::auth
