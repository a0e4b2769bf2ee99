#pragma once

// What the sign-in takes from a discovery document only after checking it:
// the document is the configured issuer's, and no endpoint would carry a
// code, verifier or token over plain http off the issuer's own loopback host.

#include <expected>
#include <string>
#include <string_view>

#include <zarn/auth/records.hpp>

namespace zarn::auth {

// The configured issuer as an address discovery may be fetched from: when it
// reads as a URL it is https, or plain http to a loopback host. (One that
// does not read is left to the request, which fails without an answer.)
// Error: the text naming the issuer. Any thread.
[[nodiscard]] std::expected<void, std::string> check_issuer_address(std::string_view issuer);

// Checks the document `body`, already read as `endpoints`, against the
// configured `issuer`: an `issuer` member, where the document has one, names
// the same issuer (trailing "/" aside); each endpoint that reads as a URL is
// https, or plain http on the host of a plain-http loopback issuer. (An
// endpoint that does not read is left to the step that uses it.) Error: the
// text naming what did not match, escaped and cut. Any thread.
[[nodiscard]] std::expected<void, std::string> check_discovery(std::string_view issuer, std::string_view body,
                                                             const OidcEndpoints& endpoints);

}  // namespace zarn::auth
