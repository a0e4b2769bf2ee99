#pragma once

// Addresses of the sign-in: the parts of URL handling the flows need, with
// application/x-www-form-urlencoded pairs. Any thread.

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn::auth {

// An absolute URL split into the parts the flows look at; `query` is without
// its "?" and empty when the URL has none.
struct Url {
  std::string scheme;
  std::string path;
  std::string query;
  bool has_query = false;
};

// Parses an absolute URL (dot segments removed). Error: the parser's
// description of the problem.
[[nodiscard]] std::expected<Url, std::string> parse_url(std::string_view text);

// True for an absolute http or https URL: the only addresses handed to a
// browser.
[[nodiscard]] bool is_web_url(std::string_view text);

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
