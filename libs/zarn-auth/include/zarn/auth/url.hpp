#pragma once

// Addresses of the sign-in: URLs read as browsers read them (the WHATWG URL
// Standard's steps for http, https, ws, wss and ftp, without IDNA), with
// application/x-www-form-urlencoded pairs. Any thread.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn::auth {

// An absolute URL and its parts. For http, https, ws, wss and ftp the parts
// are as the Standard gives them: scheme and host in lower case, no default
// port, "\" read as "/", dot segments (also percent-encoded ones) removed,
// path, query and fragment percent-encoded. Other schemes are read by
// libcurl's RFC 3986 parser and only passed on, never fetched.
struct Url {
  // The whole URL in its normal written form.
  std::string href;
  std::string scheme;
  // "user:password" as written, without "@"; empty when none.
  std::string userinfo;
  // A domain, dotted IPv4, or IPv6 in brackets; empty when none.
  std::string host;
  // Absent when none was given or it is the scheme's default.
  std::optional<std::uint16_t> port;
  std::string path;
  // Without its "?"; empty when the URL has none.
  std::string query;
  bool has_query = false;
  // Without its "#".
  std::string fragment;
  bool has_fragment = false;
};

// Parses an absolute URL. Error: the parser's description of the problem.
[[nodiscard]] std::expected<Url, std::string> parse_url(std::string_view text);

// True for an absolute http or https URL: the only addresses handed to a
// browser.
[[nodiscard]] bool is_web_url(std::string_view text);

// True for the hosts that name this machine's loopback interface the way
// the sign-in allows plain http to: 127.0.0.1, [::1] and localhost.
[[nodiscard]] bool is_loopback_host(std::string_view host);

// Form encoding of one name or value: space as "+", everything but
// alphanumerics and "*-._" percent-encoded.
[[nodiscard]] std::string form_encode(std::string_view text);
// "name=value&name=value", each side form-encoded.
[[nodiscard]] std::string form_body(const std::vector<std::pair<std::string, std::string>>& pairs);

// Decodes each pair of `query` into `out`; a later pair replaces an earlier
// one of the same key.
void parse_query(std::string_view query, std::map<std::string, std::string>& out);

// `base` with `pairs` appended to its query, in its normal written form.
// Error: the parser's description when `base` is not an absolute URL.
[[nodiscard]] std::expected<std::string, std::string> append_query(
    std::string_view base, const std::vector<std::pair<std::string, std::string>>& pairs);

// The browser sign-in address. Error: "bad authorize endpoint: {e}".
[[nodiscard]] std::expected<std::string, std::string> authorize_url(std::string_view base, std::string_view client_id,
                                                                    std::string_view scopes,
                                                                    std::string_view redirect_uri,
                                                                    std::string_view state,
                                                                    std::string_view challenge);

// The verification address with "client_id" added; unchanged when it is not
// an absolute URL.
[[nodiscard]] std::string url_with_client_id(std::string_view address, std::string_view client_id);

// Every trailing "/" removed.
[[nodiscard]] std::string_view trim_trailing_slashes(std::string_view text);

}  // namespace zarn::auth
