#include <zarn/auth/url.hpp>

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "detail/utf8.hpp"

namespace zarn::auth {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

std::string url_error(CURLUcode code) {
  const char* text = curl_url_strerror(code);
  return text ? text : "invalid URL";
}

// Parses `text` as an absolute URL into a handle.
std::expected<UrlHandle, std::string> parse_handle(std::string_view text) {
  if (text.empty()) return std::unexpected("empty URL");
  if (text.find('\0') != std::string_view::npos) return std::unexpected("URL holds a NUL byte");
  UrlHandle handle(curl_url());
  if (!handle) return std::unexpected("out of memory");
  std::string copy(text);
  auto rc = curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return std::unexpected(url_error(rc));
  return handle;
}

std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned flags = 0) {
  CurlText out;
  if (curl_url_get(handle, which, &out.text, flags) != CURLUE_OK || !out.text) return std::nullopt;
  return std::string(out.text);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string form_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  return to_text_lossy(bytes);
}

}  // namespace

std::expected<Url, std::string> parse_url(std::string_view text) {
  auto handle = ZARN_TRY(parse_handle(text));
  Url url;
  url.scheme = part(handle.get(), CURLUPART_SCHEME).value_or("");
  url.path = part(handle.get(), CURLUPART_PATH).value_or("/");
  if (auto query = part(handle.get(), CURLUPART_QUERY)) {
    url.has_query = true;
    url.query = std::move(*query);
  }
  return url;
}

bool is_web_url(std::string_view text) {
  auto handle = parse_handle(text);
  if (!handle) return false;
  auto scheme = part(handle->get(), CURLUPART_SCHEME);
  auto host = part(handle->get(), CURLUPART_HOST);
  return scheme && (*scheme == "http" || *scheme == "https") && host && !host->empty();
}

std::string form_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '*' || c == '-' ||
                c == '.' || c == '_';
    if (keep) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string form_body(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += form_encode(name);
    out += '=';
    out += form_encode(value);
  }
  return out;
}

void parse_query(std::string_view query, std::map<std::string, std::string>& out) {
  while (!query.empty()) {
    auto amp = query.find('&');
    auto piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (piece.empty()) continue;
    auto eq = piece.find('=');
    auto name = piece.substr(0, eq);
    auto value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    out.insert_or_assign(form_decode(name), form_decode(value));
  }
}

std::expected<std::string, std::string> append_query(std::string_view base,
                                                     const std::vector<std::pair<std::string, std::string>>& pairs) {
  auto handle = ZARN_TRY(parse_handle(base));
  std::string query = part(handle.get(), CURLUPART_QUERY).value_or("");
  if (!query.empty() && !pairs.empty()) query += '&';
  query += form_body(pairs);
  // The query and fragment are put back by hand: the library would rewrite
  // the escapes in lower case.
  auto fragment = part(handle.get(), CURLUPART_FRAGMENT);
  curl_url_set(handle.get(), CURLUPART_QUERY, nullptr, 0);
  curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0);
  auto written = part(handle.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
  if (!written) return std::unexpected("URL cannot be written");
  *written += '?' + query;
  if (fragment) *written += '#' + *fragment;
  return std::move(*written);
}

std::expected<std::string, std::string> authorize_url(std::string_view base, std::string_view client_id,
                                                      std::string_view scopes, std::string_view redirect_uri,
                                                      std::string_view state, std::string_view challenge) {
  auto url = append_query(base, {{"response_type", "code"},
                                 {"client_id", std::string(client_id)},
                                 {"redirect_uri", std::string(redirect_uri)},
                                 {"scope", std::string(scopes)},
                                 {"state", std::string(state)},
                                 {"code_challenge", std::string(challenge)},
                                 {"code_challenge_method", "S256"}});
  if (!url) return std::unexpected("bad authorize endpoint: " + url.error());
  return url;
}

std::string url_with_client_id(std::string_view address, std::string_view client_id) {
  auto url = append_query(address, {{"client_id", std::string(client_id)}});
  return url ? std::move(*url) : std::string(address);
}

std::string_view trim_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

}  // namespace zarn::auth
