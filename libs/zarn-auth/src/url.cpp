/*
 * Turns URL text into a normalised `Url` and builds the query strings and authorize URLs of an
 * OAuth sign-in. `parse_url` cleans the input, reads the scheme and branches: http, https, ws, wss
 * and ftp take hand-written host, port and path steps, the rest go to libcurl's parser. Both
 * branches produce an `href` that ends with the query and then the fragment exactly as stored in
 * the `Url`, which `append_query` relies on to cut and rebuild them. Failures travel back as
 * message strings in `std::expected`.
 */
#include <zarn/auth/url.hpp>

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>

#include "detail/utf8.hpp"

namespace zarn::auth {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Owns a string allocated by curl_url_get, so `part` releases it on both of its return paths.
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

std::string url_error(CURLUcode code) {
  const char* text = curl_url_strerror(code);
  return text ? text : "invalid URL";
}

// `text` read by libcurl's parser into a handle.
std::expected<UrlHandle, std::string> curl_parse(const std::string& text) {
  // c_str() ends at the first NUL, so libcurl would read a shorter URL than the one passed in.
  if (text.find('\0') != std::string::npos) return std::unexpected("URL holds a NUL byte");
  UrlHandle handle(curl_url());
  if (!handle) return std::unexpected("out of memory");
  // The flag admits schemes libcurl cannot fetch; without it `parse_other` would refuse them.
  auto rc = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return std::unexpected(url_error(rc));
  return handle;
}

// Nullopt covers a part the URL lacks as well as any other libcurl error; callers cannot tell them
// apart.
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

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Only ASCII letters change, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = lower(c);
  return out;
}

// The percent-decoded bytes of `text`; a "%" not followed by two hex digits
// stays as it is.
std::string percent_decode(std::string_view text, bool plus_as_space) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plus_as_space) {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      // Skipping the two digits just used makes this a single pass: "%2541" gives "%41", not "A".
      i += 2;
    } else {
      bytes += c;
    }
  }
  return bytes;
}

// The percent-encode sets of the URL Standard, each holding the one before.
enum class Encode : std::uint8_t { fragment, query, special_query, path, userinfo };

// "%" is in none of the sets, so escapes already in the text survive and encoding twice changes
// nothing: in a path, "a%20b c" becomes "a%20b%20c".
bool encoded(unsigned char c, Encode set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case Encode::fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Encode::query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case Encode::special_query: return encoded(c, Encode::query) || c == '\'';
    case Encode::path:
      return encoded(c, Encode::query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case Encode::userinfo:
      return encoded(c, Encode::path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return true;
}

void percent_encode(std::string& out, std::string_view text, Encode set) {
  static constexpr char hex[] = "0123456789ABCDEF";
  for (char ch : text) {
    // Where char is signed, a byte above 0x7F would be negative and index outside `hex`.
    auto c = static_cast<unsigned char>(ch);
    if (!encoded(c, set)) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
}

std::string percent_encoded(std::string_view text, Encode set) {
  std::string out;
  percent_encode(out, text, set);
  return out;
}

// Schemes with a host whose URLs get the Standard's special steps, and their
// default ports. (file is special too, with host rules of its own; nothing
// here fetches or opens it, so libcurl reads it.)
std::optional<std::uint16_t> special_scheme(std::string_view scheme) {
  // The comparison is exact, so the scheme must already be in lower case, as `parse_url` passes
  // it.
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// ------------------------------------------------------------------ hosts

bool forbidden_in_domain(unsigned char c) {
  // This sees the decoded name, so a "%" here did not start a valid escape or was itself escaped;
  // either way the host is refused.
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@': case '[': case '\\': case ']':
    case '^': case '|': return true;
    default: return false;
  }
}

// Never returns an empty list, so callers may use back(): "" gives one empty part and "a." gives
// "a" and "". The views point into `text`.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

// One part of an IPv4 address: decimal, octal with a leading 0, or hex with
// 0x. Anything past 2^32 reads as 2^32 + 1: too large either way.
std::optional<std::uint64_t> ipv4_number(std::string_view text) {
  // An empty part, as in "1..2", is no number, but a bare "0x" is: nothing follows the prefix and
  // the value stays 0.
  if (text.empty()) return std::nullopt;
  unsigned radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    radix = 8;
    text.remove_prefix(1);
  }
  constexpr std::uint64_t too_large = (std::uint64_t{1} << 32) + 1;
  std::uint64_t value = 0;
  for (char c : text) {
    int digit = hex_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    // Clamping at each digit keeps the product within 64 bits however long the text is, and the
    // clamped value still fails the limits in `ipv4_host`.
    value = std::min(too_large, value * radix + static_cast<unsigned>(digit));
  }
  return value;
}

// Decides whether `parse_host` must read the name as IPv4. Only the last part counts, after one
// trailing dot is dropped, so "a.b.1" is sent to `ipv4_host` and fails there instead of passing as
// a name.
bool ends_in_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  auto last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') && ipv4_number(last).has_value();
}

std::expected<std::string, std::string> ipv4_host(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected("bad IPv4 address: more than four parts");
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return std::unexpected("bad IPv4 address: a part is not a number");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::unexpected("bad IPv4 address: a part above 255");
  // With n parts, the last one may fill 5 - n bytes: for "127.1" n is 2 and the limit is 1 << 24;
  // a single part may go up to 1 << 32. One to four parts get this far, so the shift stays between
  // 8 and 32.
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::unexpected("bad IPv4 address: out of range");
  std::uint64_t address = numbers.back();
  // Leading parts take the top bytes in turn: for "127.1", 127 << 24 is added to 1, giving
  // 2130706433, which is written as 127.0.0.1.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

std::expected<std::string, std::string> ipv6_host(std::string_view inside) {
  std::array<unsigned char, 16> bytes{};
  std::string text(inside);
  // A zone or anything else inet_pton would not read is no IPv6 address here.
  if (text.find('%') != std::string::npos || ::inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1)
    return std::unexpected("bad IPv6 address");
  std::array<unsigned, 8> pieces{};
  for (std::size_t i = 0; i < 8; ++i) pieces[i] = bytes[2 * i] * 256u + bytes[2 * i + 1];
  // The first longest run of two or more zero pieces is written "::".
  int compress = -1;
  // Starting at 1 keeps a lone zero piece from qualifying, and the strict comparison below keeps
  // the earlier of two equal runs.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = static_cast<int>(i);
    }
    i = j;
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "[";
  bool skipping = false;
  for (int i = 0; i < 8; ++i) {
    if (skipping && pieces[i] == 0) continue;
    skipping = false;
    if (i == compress) {
      // The piece before has already written its own ":", so one more makes "::"; at index 0
      // nothing is written yet and both are needed.
      out += i == 0 ? "::" : ":";
      skipping = true;
      continue;
    }
    std::string piece;
    // Digits are taken from the low end. The empty test makes 0 come out as "0", and stopping at
    // zero drops leading zeros, so 0x0db8 gives "db8".
    for (unsigned v = pieces[i]; v > 0 || piece.empty(); v >>= 4) piece.insert(piece.begin(), hex[v & 15]);
    out += piece;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// The result is a bracketed IPv6 address, a dotted IPv4 address or a lower-case ASCII name.
std::expected<std::string, std::string> parse_host(std::string_view text) {
  if (text.starts_with('[')) {
    if (!text.ends_with(']') || text.size() < 2) return std::unexpected("bad IPv6 address: no closing bracket");
    return ipv6_host(text.substr(1, text.size() - 2));
  }
  std::string domain = percent_decode(text, false);
  for (char c : domain)
    // Internationalised names would need IDNA, which this reader leaves out.
    if (static_cast<unsigned char>(c) >= 0x80) return std::unexpected("host name is not ASCII");
  domain = lowered(domain);
  if (domain.empty()) return std::unexpected("empty host name");
  for (char c : domain)
    if (forbidden_in_domain(static_cast<unsigned char>(c))) return std::unexpected("forbidden character in host name");
  if (ends_in_number(domain)) return ipv4_host(domain);
  return domain;
}

// ------------------------------------------------------------------ paths

bool single_dot(std::string_view s) { return s == "." || lowered(s) == "%2e"; }

// Escaped dots count in either letter case; otherwise "%2E%2e" would stay in the href as an
// ordinary segment.
bool double_dot(std::string_view s) {
  auto l = lowered(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// The path of a special URL: "\" as "/", dot segments resolved, each
// segment percent-encoded; always begins with "/".
std::string special_path(std::string_view text) {
  if (!text.empty() && (text.front() == '/' || text.front() == '\\')) text.remove_prefix(1);
  std::vector<std::string> segments;
  for (;;) {
    auto slash = text.find_first_of("/\\");
    bool last = slash == std::string_view::npos;
    auto segment = text.substr(0, slash);
    if (double_dot(segment)) {
      // At the root there is nothing to drop, so "/../a" gives "/a".
      if (!segments.empty()) segments.pop_back();
      // A path that ends in a dot segment keeps a closing slash: "/a/b/.." gives "/a/".
      if (last) segments.emplace_back();
    } else if (single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(percent_encoded(segment, Encode::path));
    }
    if (last) break;
    text.remove_prefix(slash + 1);
  }
  std::string path;
  // The last segment adds an entry in each branch above, so the list is never empty and even an
  // empty path becomes "/".
  for (const auto& s : segments) path += "/" + s;
  return path;
}

// ------------------------------------------------------------------ URLs

// What follows "scheme:" of a special URL.
std::expected<Url, std::string> parse_special(std::string scheme, std::uint16_t default_port, std::string_view rest) {
  Url url;
  url.scheme = std::move(scheme);
  // Any number of slashes, either way round, lead to the authority.
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  // The authority is cut off first, so an "@" or ":" in the path or query is not taken for
  // credentials or a port.
  auto authority_end = rest.find_first_of("/\\?#");
  auto authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);

  auto host_port = authority;
  // The last "@" splits, so earlier ones belong to the credentials: "a@b@host" gives the user
  // "a%40b" and the host "host".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    auto credentials = authority.substr(0, at);
    host_port = authority.substr(at + 1);
    if (host_port.empty()) return std::unexpected("credentials without a host");
    auto colon = credentials.find(':');
    auto user = percent_encoded(credentials.substr(0, colon), Encode::userinfo);
    auto password = colon == std::string_view::npos ? std::string()
                                                    : percent_encoded(credentials.substr(colon + 1), Encode::userinfo);
    if (!user.empty() || !password.empty()) url.userinfo = password.empty() ? user : user + ":" + password;
  }

  // The port follows the first ":" outside brackets.
  std::size_t colon = std::string_view::npos;
  bool in_brackets = false;
  // Colons inside an IPv6 address must not count: in "[::1]:8080" the search stops at the one
  // before 8080.
  for (std::size_t i = 0; i < host_port.size(); ++i) {
    if (host_port[i] == '[') in_brackets = true;
    else if (host_port[i] == ']') in_brackets = false;
    else if (host_port[i] == ':' && !in_brackets) {
      colon = i;
      break;
    }
  }
  auto host_text = host_port.substr(0, colon);
  if (host_text.empty()) return std::unexpected("empty host");
  url.host = ZARN_TRY(parse_host(host_text));
  if (colon != std::string_view::npos) {
    auto port_text = host_port.substr(colon + 1);
    if (!std::all_of(port_text.begin(), port_text.end(), is_digit)) return std::unexpected("port is not a number");
    // A colon with no digits after it is accepted and means no port.
    if (!port_text.empty()) {
      std::uint32_t port = 0;
      for (char c : port_text) {
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        // Testing after each digit keeps a long run of digits from wrapping the 32-bit value.
        if (port > 65535) return std::unexpected("port number too large");
      }
      if (port != default_port) url.port = static_cast<std::uint16_t>(port);
    }
  }

  // The fragment is split off first because a "?" after the "#" belongs to it.
  auto hash = rest.find('#');
  auto before_fragment = rest.substr(0, hash);
  auto question = before_fragment.find('?');
  url.path = special_path(before_fragment.substr(0, question));
  if (question != std::string_view::npos) {
    // The flag tells a bare "?" from no query at all, and the href keeps that difference.
    url.has_query = true;
    url.query = percent_encoded(before_fragment.substr(question + 1), Encode::special_query);
  }
  if (hash != std::string_view::npos) {
    url.has_fragment = true;
    url.fragment = percent_encoded(rest.substr(hash + 1), Encode::fragment);
  }

  // `without_query` counts back from the end of the href, so query and fragment must stay last, in
  // this order, with one separator each.
  url.href = url.scheme + "://";
  if (!url.userinfo.empty()) url.href += url.userinfo + "@";
  url.href += url.host;
  if (url.port) url.href += ":" + std::to_string(*url.port);
  url.href += url.path;
  if (url.has_query) url.href += "?" + url.query;
  if (url.has_fragment) url.href += "#" + url.fragment;
  // What is read here is what libcurl later fetches: it must read it too.
  if (auto fetchable = curl_parse(url.href); !fetchable) return std::unexpected(fetchable.error());
  return url;
}

// Any other scheme, as libcurl reads it.
std::expected<Url, std::string> parse_other(const std::string& text) {
  auto handle = ZARN_TRY(curl_parse(text));
  Url url;
  url.scheme = lowered(part(handle.get(), CURLUPART_SCHEME).value_or(""));
  url.host = part(handle.get(), CURLUPART_HOST).value_or("");
  url.path = part(handle.get(), CURLUPART_PATH).value_or("/");
  // Query and fragment must be copied out before the handle is cleared of them below.
  if (auto query = part(handle.get(), CURLUPART_QUERY)) {
    url.has_query = true;
    url.query = std::move(*query);
  }
  if (auto fragment = part(handle.get(), CURLUPART_FRAGMENT)) {
    url.has_fragment = true;
    url.fragment = std::move(*fragment);
  }
  // The query and fragment are put back by hand: the library would rewrite
  // their escapes in lower case.
  curl_url_set(handle.get(), CURLUPART_QUERY, nullptr, 0);
  curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0);
  auto written = part(handle.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
  if (!written) return std::unexpected("URL cannot be written");
  url.href = std::move(*written);
  if (url.has_query) url.href += "?" + url.query;
  if (url.has_fragment) url.href += "#" + url.fragment;
  return url;
}

// The href of `url` without its query and fragment.
std::string_view without_query(const Url& url) {
  std::string_view href = url.href;
  std::size_t cut = href.size();
  if (url.has_fragment) cut -= url.fragment.size() + 1;
  if (url.has_query) cut -= url.query.size() + 1;
  return href.substr(0, cut);
}

// Percent-decoding comes first because one character may span several escapes: "%C3%A9" is valid
// UTF-8 only once both bytes are joined.
std::string form_decode(std::string_view text) { return to_text_lossy(percent_decode(text, true)); }

}  // namespace

std::expected<Url, std::string> parse_url(std::string_view input) {
  // As a browser takes it: invalid UTF-8 as U+FFFD, no leading or trailing
  // controls or spaces, no tabs or line breaks anywhere.
  std::string text;
  {
    auto whole = to_text_lossy(input);
    std::string_view view = whole;
    while (!view.empty() && static_cast<unsigned char>(view.front()) <= 0x20) view.remove_prefix(1);
    while (!view.empty() && static_cast<unsigned char>(view.back()) <= 0x20) view.remove_suffix(1);
    for (char c : view)
      if (c != '\t' && c != '\n' && c != '\r') text += c;
  }
  if (text.empty()) return std::unexpected("empty URL");
  std::size_t colon = 0;
  if (!is_alpha(text[0])) return std::unexpected("no scheme: a relative URL needs a base");
  while (colon < text.size() && (is_alpha(text[colon]) || is_digit(text[colon]) || text[colon] == '+' ||
                                 text[colon] == '-' || text[colon] == '.'))
    ++colon;
  // "example.com/x" stops at the slash and fails here, but "localhost:80" passes with "localhost"
  // as its scheme and goes to `parse_other`.
  if (colon == text.size() || text[colon] != ':') return std::unexpected("no scheme: a relative URL needs a base");
  auto scheme = lowered(std::string_view(text).substr(0, colon));
  if (auto port = special_scheme(scheme))
    return parse_special(std::move(scheme), *port, std::string_view(text).substr(colon + 1));
  return parse_other(text);
}

bool is_web_url(std::string_view text) {
  auto url = parse_url(text);
  return url && (url->scheme == "http" || url->scheme == "https") && !url->host.empty();
}

bool is_loopback_host(std::string_view host) { return host == "127.0.0.1" || host == "[::1]" || host == "localhost"; }

// The counterpart of `form_decode`: a space becomes "+", so a real plus has to be written "%2B".
// Other bytes are escaped one by one, so "é" in UTF-8 gives "%C3%A9".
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
    // Even a pair of empty strings writes "=", so `out` is empty only before the first pair.
    if (!out.empty()) out += '&';
    out += form_encode(name);
    out += '=';
    out += form_encode(value);
  }
  return out;
}

// Expects the query without its "?". Entries already in `out` stay unless a name repeats, and the
// last value wins: "a=1&a=2" leaves "2". A name without "=" gets an empty value.
void parse_query(std::string_view query, std::map<std::string, std::string>& out) {
  while (!query.empty()) {
    auto amp = query.find('&');
    auto piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (piece.empty()) continue;
    // Splitting precedes decoding, so an escaped "&" or "=" stays inside its name or value.
    auto eq = piece.find('=');
    auto name = piece.substr(0, eq);
    auto value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    out.insert_or_assign(form_decode(name), form_decode(value));
  }
}

std::expected<std::string, std::string> append_query(std::string_view base,
                                                     const std::vector<std::pair<std::string, std::string>>& pairs) {
  auto url = ZARN_TRY(parse_url(base));
  std::string query = url.query;
  if (!query.empty() && !pairs.empty()) query += '&';
  query += form_body(pairs);
  std::string out(without_query(url));
  out += '?' + query;
  if (url.has_fragment) out += '#' + url.fragment;
  return out;
}

// The challenge is sent as given under the method S256, so the caller must pass the hashed PKCE
// challenge, not the verifier.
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

// An address that does not parse comes back unchanged, without the client id, so the caller sees
// no error.
std::string url_with_client_id(std::string_view address, std::string_view client_id) {
  auto url = append_query(address, {{"client_id", std::string(client_id)}});
  return url ? std::move(*url) : std::string(address);
}

// Returns a view into the caller's text; a text of slashes alone becomes empty.
std::string_view trim_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

}  // namespace zarn::auth
