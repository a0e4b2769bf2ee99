/*
 * Vets the configured issuer address and then the discovery document fetched for it. The document
 * must not name another issuer, and its endpoints must be https or, for a loopback http issuer,
 * http on that same host. The first failed check ends the reading with a text that quotes the
 * offending value through shown_text.
 */
#include <zarn/auth/discovery.hpp>

#include <optional>

#include <zarn/auth/shown.hpp>
#include <zarn/auth/url.hpp>
#include <zarn/json/node.hpp>

namespace zarn::auth {

namespace {

// Not "quoted": for a std::string argument, std::quoted would be found by
// argument lookup wherever <iomanip> comes in, and win.
std::string in_quotes(std::string_view text) { return "\"" + shown_text(text, shown_address_limit) + "\""; }

std::unexpected<std::string> refused(std::string what) {
  return std::unexpected("sign-in service discovery refused: " + std::move(what));
}

}  // namespace

std::expected<void, std::string> check_issuer_address(std::string_view issuer) {
  auto url = parse_url(issuer);
  // An address that does not parse passes here; fetchable_url turns it down before a request is
  // made.
  if (!url || url->scheme == "https" || (url->scheme == "http" && is_loopback_host(url->host))) return {};
  return std::unexpected("the sign-in service address " + in_quotes(issuer) +
                         " is not https (plain http only for 127.0.0.1, [::1] or localhost)");
}

std::expected<void, std::string> check_discovery(std::string_view issuer, std::string_view body,
                                                 const OidcEndpoints& endpoints) {
  auto configured = trim_trailing_slashes(issuer);
  // Every `issuer` member counts, a repeated one too.
  if (auto document = json::parse_buffered(body); document && document->kind() == json::Node::Kind::object) {
    for (const auto& [key, value] : document->members()) {
      // An absent or null issuer is accepted; only a value that is present can contradict the
      // configured one.
      if (key != "issuer" || value.kind() == json::Node::Kind::null) continue;
      std::string named = value.kind() == json::Node::Kind::string ? value.as_string() : json::to_json(value);
      // Trailing slashes are ignored on both sides, and the rest must match byte for byte. A
      // number or object is refused whatever its text, which is written as JSON only for the
      // message.
      if (value.kind() != json::Node::Kind::string || trim_trailing_slashes(named) != configured)
        return refused("its issuer " + in_quotes(named) + " is not the configured " + in_quotes(issuer));
    }
  }

  auto issuer_url = parse_url(issuer);
  bool loopback_http = issuer_url && issuer_url->scheme == "http" && is_loopback_host(issuer_url->host);
  auto check = [&](std::string_view name, std::string_view address) -> std::expected<void, std::string> {
    auto url = parse_url(address);
    if (!url || url->scheme == "https") return {};
    if (url->scheme == "http" && loopback_http && url->host == issuer_url->host) return {};
    return refused(std::string(name) + " " + in_quotes(address) +
                   " is neither https nor on the issuer's own loopback host");
  };
  if (auto ok = check("authorization_endpoint", endpoints.authorization_endpoint); !ok) return ok;
  if (auto ok = check("token_endpoint", endpoints.token_endpoint); !ok) return ok;
  if (endpoints.device_authorization_endpoint)
    if (auto ok = check("device_authorization_endpoint", *endpoints.device_authorization_endpoint); !ok) return ok;
  return {};
}

}  // namespace zarn::auth
