#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace zarn::auth {

// base64url without padding.
[[nodiscard]] std::string base64url(std::string_view bytes);

// `n` bytes from the system's random source as base64url text. Error:
// "crypto randomness unavailable: {e}". Any thread.
[[nodiscard]] std::expected<std::string, std::string> random_urlsafe(std::size_t n);

// The S256 challenge of a verifier: base64url(SHA-256(verifier)).
[[nodiscard]] std::string s256_challenge(std::string_view verifier);

struct Pkce {
  std::string verifier;
  std::string challenge;

  // A fresh verifier (32 random bytes) and its challenge. Error: the text of
  // random_urlsafe.
  [[nodiscard]] static std::expected<Pkce, std::string> make();
};

// Equal texts, compared in time that does not depend on where they differ.
[[nodiscard]] bool equal_constant_time(std::string_view a, std::string_view b);

}  // namespace zarn::auth
