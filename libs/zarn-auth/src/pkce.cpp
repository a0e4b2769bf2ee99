/*
 * Makes and checks the random values of a PKCE sign-in, using OpenSSL. Pkce::make() draws 32
 * random bytes, encodes them as the 43-character verifier, and hashes that text into the
 * challenge. The same random source serves the state string, which equal_constant_time() later
 * compares with the one that comes back.
 */
#include <zarn/auth/pkce.hpp>

#include <zarn/base.hpp>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <vector>

namespace zarn::auth {

std::string base64url(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // The exact length without padding, rounded up: 32 bytes give 130 / 3 = 43 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  // Without the cast, a byte above 0x7F could be negative and spill sign bits into its neighbours.
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  // One leftover byte fills two characters and two fill three; no = signs follow.
  if (bytes.size() - i == 1) {
    unsigned v = at(i) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
  } else if (bytes.size() - i == 2) {
    unsigned v = (at(i) << 16) | (at(i + 1) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
  }
  return out;
}

// n counts raw bytes, not characters, and must fit in an int.
std::expected<std::string, std::string> random_urlsafe(std::size_t n) {
  std::vector<unsigned char> bytes(n);
  if (n > 0 && RAND_bytes(bytes.data(), static_cast<int>(n)) != 1) {
    char text[256] = "the random source failed";
    if (auto code = ERR_get_error()) ERR_error_string_n(code, text, sizeof text);
    return std::unexpected("crypto randomness unavailable: " + std::string(text));
  }
  auto out = base64url(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // Wipes the raw bytes in a way the compiler won't drop; the encoded copy lives on with the
  // caller.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return out;
}

// Hashes the verifier's text as sent, not the bytes it encodes, so the server can repeat the sum.
std::string s256_challenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::expected<Pkce, std::string> Pkce::make() {
  auto verifier = ZARN_TRY(random_urlsafe(32));
  Pkce pkce;
  pkce.challenge = s256_challenge(verifier);
  pkce.verifier = std::move(verifier);
  return pkce;
}

bool equal_constant_time(std::string_view a, std::string_view b) {
  // The length of the expected state is no secret; its content is.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace zarn::auth
