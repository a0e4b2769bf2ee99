/*
 * Finds stored files by key, unpacks them with Brotli and maps request paths to keys. A request
 * path is decoded by asset_request_path, then resolve_asset tries several keys and returns the one
 * that exists, which get, csp_hashes and mime_type can take in turn. Assets and page hashes go
 * through the same binary search, so both lists must be sorted by key. No call changes the table,
 * and get reports a missing or undecodable asset as error text.
 */
#include <zarn/shell/assets.hpp>

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <utility>

namespace zarn::shell {

namespace {

// Items must be in ascending key order, or entries that exist can be missed. lower_bound stops at
// the first key not less than the wanted one, so the equality test tells a hit from a mere
// neighbour.
template <class T>
const T* find_by_key(std::span<const T> items, std::string_view key) {
  auto it = std::lower_bound(items.begin(), items.end(), key,
                             [](const T& item, std::string_view k) { return item.key < k; });
  if (it == items.end() || it->key != key) return nullptr;
  return &*it;
}

// The -1 lets percent_decode_lossy keep a malformed escape as literal text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence at `s[i]`, or 0 when it is not one.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  std::size_t len = 0;
  // These bounds apply to the second byte only. Narrowing them rules out overlong forms (E0, F0),
  // surrogates (ED) and values above U+10FFFF (F4).
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Must come before the reads below, which would otherwise run past a sequence cut off at the
  // end.
  if (i + len > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return len;
}

// Escapes are undone first and UTF-8 is checked afterwards, because one character may span several
// escapes: "%C3%A9" is valid only as the pair C3 A9. Each byte that starts no valid sequence
// becomes U+FFFD, so "%FF" yields one replacement character.
std::string percent_decode_lossy(std::string_view in) {
  std::string bytes;
  bytes.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      int h = hex_value(in[i + 1]), l = hex_value(in[i + 2]);
      if (h >= 0 && l >= 0) {
        bytes.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    bytes.push_back(in[i]);
  }
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (std::size_t n = utf8_sequence(bytes, i); n > 0) {
      out.append(bytes, i, n);
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

}  // namespace

const Asset* AssetTable::find(std::string_view key) const { return find_by_key(assets, key); }

std::expected<std::string, std::string> AssetTable::get(std::string_view key) const {
  const Asset* asset = find(key);
  if (!asset) return std::unexpected("asset not found: " + std::string(key));
  std::string out(asset->size, '\0');
  // Passed in as the buffer's capacity and set by the decoder to the bytes written, so output
  // shorter than the recorded size is rejected too.
  std::size_t decoded = out.size();
  auto rc = BrotliDecoderDecompress(asset->stored.size(), asset->stored.data(), &decoded,
                                    reinterpret_cast<std::uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset->size)
    return std::unexpected("asset is corrupt: " + std::string(key));
  return out;
}

std::vector<CspDigest> AssetTable::csp_hashes(std::string_view key) const {
  std::vector<CspDigest> out(global_hashes.begin(), global_hashes.end());
  if (const PageHashes* page = find_by_key(page_hashes, key))
    out.insert(out.end(), page->digests.begin(), page->digests.end());
  return out;
}

std::string asset_request_path(std::string_view url_path) {
  // Removed before decoding, so a trailing "%2F" survives as a slash. "/docs/" becomes "docs", and
  // "/" becomes empty and then "index.html".
  if (url_path.ends_with('/')) url_path.remove_suffix(1);
  std::string path = percent_decode_lossy(url_path);
  if (path.empty()) return "index.html";
  if (path.starts_with('/')) path.erase(0, 1);
  return path;
}

std::expected<std::string_view, std::string> resolve_asset(const AssetTable& table,
                                                           std::string_view url_path) {
  std::string path = asset_request_path(url_path);
  const std::array<std::string, 4> candidates{"/" + path, "/" + path + ".html",
                                              "/" + path + "/index.html", "/index.html"};
  // The order sets the priority: "/about" tries "/about", "/about.html", "/about/index.html", then
  // "/index.html". The result is the table's own key, since the candidates die with this call.
  for (const auto& key : candidates)
    if (const Asset* asset = table.find(key)) return asset->key;
  return std::unexpected("asset not found: " + path);
}

std::string_view mime_type(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".gif", "image/gif"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  };
  auto slash = key.rfind('/');
  auto dot = key.rfind('.');
  // A dot before the last slash belongs to a directory: "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(key.substr(dot));
  // The unsigned char parameter matters, as std::tolower is undefined for negative values other
  // than EOF.
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [e, type] : types)
    if (e == ext) return type;
  return "application/octet-stream";
}

}  // namespace zarn::shell
