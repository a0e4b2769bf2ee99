/*
 * Builds the response for an asset and, for keys ending in ".html", the Content-Security-Policy
 * that goes with that copy of the page. serve_asset resolves and unpacks the asset, then
 * complete_page parses the base policy, writes nonces into the HTML and adds the same nonces and
 * the matching digests to the policy. Body and policy therefore belong together and must be sent
 * as a pair. Policy is an ordered list of directives that is edited by name and written out as
 * text at the end.
 */
#include <zarn/shell/csp.hpp>

#include <zarn/base.hpp>

#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace zarn::shell {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

// Replaces each occurrence of `marker` with its own fresh nonce.
std::vector<std::uint64_t> fill_nonces(std::string& html, std::string_view marker,
                                       const NonceSource& nonce) {
  std::vector<std::uint64_t> used;
  std::size_t pos = 0;
  // The search resumes after the inserted digits: a marker at 10 replaced by 42 continues at 12.
  // Inserted text is thus never searched again, and `used` follows page order.
  while ((pos = html.find(marker, pos)) != std::string::npos) {
    std::uint64_t n = nonce();
    std::string text = std::to_string(n);
    html.replace(pos, marker.size(), text);
    pos += text.size();
    used.push_back(n);
  }
  return used;
}

// With no nonce and no digest of this kind the directive is left alone, because creating it would
// stop default-src from applying to that kind. Otherwise 'self' is ensured first, so the page's
// own files stay allowed: nonce 42 on a fresh script-src gives "script-src 'self' 'nonce-42'".
void add_sources(Policy& policy, std::string_view directive, const std::vector<std::uint64_t>& nonces,
                 std::span<const CspDigest> digests, CspKind kind) {
  bool any_digest = std::ranges::any_of(digests, [&](const CspDigest& d) { return d.kind == kind; });
  if (nonces.empty() && !any_digest) return;
  policy.ensure(directive, "'self'");
  for (std::uint64_t n : nonces) policy.append(directive, "'nonce-" + std::to_string(n) + "'");
  for (const CspDigest& d : digests)
    if (d.kind == kind) policy.append(directive, d.value);
}

}  // namespace

Policy Policy::parse(std::string_view text) {
  Policy policy;
  std::size_t start = 0;
  // The `<=` is harmless for text ending in ";": the last pass sees an empty piece, which has no
  // words and adds nothing. `end + 1` then passes the size and ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    auto words = split_words(text.substr(start, end - start));
    if (!words.empty()) {
      Directive& d = policy.directive(words.front());
      // A directive named twice collects the sources of both in one entry.
      d.sources.insert(d.sources.end(), words.begin() + 1, words.end());
    }
    start = end + 1;
  }
  return policy;
}

// Creates the directive when it is missing, so append and ensure need no check first; use find to
// look without adding.
Policy::Directive& Policy::directive(std::string_view name) {
  auto it = std::ranges::find_if(m_directives, [&](const Directive& d) { return d.name == name; });
  if (it != m_directives.end()) return *it;
  return m_directives.emplace_back(Directive{std::string(name), {}});
}

void Policy::append(std::string_view name, std::string_view source) {
  directive(name).sources.emplace_back(source);
}

void Policy::ensure(std::string_view name, std::string_view source) {
  Directive& d = directive(name);
  if (std::ranges::find(d.sources, source) == d.sources.end()) d.sources.emplace_back(source);
}

const Policy::Directive* Policy::find(std::string_view name) const {
  auto it = std::ranges::find_if(m_directives, [&](const Directive& d) { return d.name == name; });
  return it == m_directives.end() ? nullptr : &*it;
}

// Directives keep the order in which they were first named, and one without sources is written as
// its bare name.
std::string Policy::to_string() const {
  std::string out;
  for (const Directive& d : m_directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

// Returns 64 random bits; byte order is irrelevant as they carry no other meaning.
std::uint64_t random_nonce() {
  unsigned char bytes[8];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // The OS random source failing is not recoverable here; fall back to the
    // C++ device so that a nonce is still unpredictable to the page.
    std::random_device rd;
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  }
  std::uint64_t n;
  std::memcpy(&n, bytes, sizeof n);
  return n;
}

CompletedPage complete_page(std::string html, std::string_view base_policy,
                            std::span<const CspDigest> digests,
                            std::optional<std::string_view> frame_origin, const NonceSource& nonce) {
  Policy policy = Policy::parse(base_policy);
  // Both fills must precede add_sources, which needs the numbers actually written into the page.
  auto script_nonces = fill_nonces(html, script_nonce_placeholder, nonce);
  auto style_nonces = fill_nonces(html, style_nonce_placeholder, nonce);
  add_sources(policy, "script-src", script_nonces, digests, CspKind::Script);
  add_sources(policy, "style-src", style_nonces, digests, CspKind::Style);
  // Frame loads fall back to default-src when the policy has neither frame-src nor child-src.
  if (frame_origin) policy.append("default-src", *frame_origin);
  return {std::move(html), policy.to_string()};
}

std::expected<AssetResponse, std::string> serve_asset(const AssetTable& table, std::string_view base_policy,
                                                     std::string_view url_path,
                                                     std::optional<std::string_view> frame_source,
                                                     const NonceSource& nonce) {
  auto key = ZARN_TRY(resolve_asset(table, url_path));
  auto body = ZARN_TRY(table.get(key));
  AssetResponse response{std::string(mime_type(key)), std::move(body), {}};
  if (key.ends_with(".html")) {
    // Looked up by the resolved key, not the URL, so "/about" served from "/about.html" gets that
    // page's digests. The vector must outlive complete_page, which only views it.
    auto digests = table.csp_hashes(key);
    CompletedPage page = complete_page(std::move(response.body), base_policy, digests, frame_source, nonce);
    response.body = std::move(page.body);
    response.policy = std::move(page.policy);
  }
  return response;
}

}  // namespace zarn::shell
