#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::shell {

// Which policy directive a digest belongs to.
enum class CspKind { Script, Style };

// A content-security-policy source: "'sha256-<base64>'" (quotes included).
struct CspDigest {
  CspKind kind;
  std::string_view value;
};

// One embedded file: its key (path with a leading "/"), its brotli bytes and
// its size once decompressed.
struct Asset {
  std::string_view key;
  std::span<const unsigned char> stored;
  std::size_t size;
};

// The digests of one HTML file's own inline scripts and styles.
struct PageHashes {
  std::string_view key;
  std::span<const CspDigest> digests;
};

// Static, read-only table generated at build time. `assets` and
// `page_hashes` are sorted by key.
struct AssetTable {
  std::span<const Asset> assets;
  std::span<const CspDigest> global_hashes;
  std::span<const PageHashes> page_hashes;

  // The entry with exactly this key, or nullptr. Any thread.
  [[nodiscard]] const Asset* find(std::string_view key) const;

  // The decompressed bytes of `key`, freshly decoded on every call.
  // Errors: "asset not found: KEY", "asset is corrupt: KEY". Any thread.
  [[nodiscard]] std::expected<std::string, std::string> get(std::string_view key) const;

  // The global digests followed by the page's own. Any thread.
  [[nodiscard]] std::vector<CspDigest> csp_hashes(std::string_view key) const;
};

// The request path as the asset scheme reads it: one trailing "/" removed,
// percent-decoded (bytes that are not UTF-8 become U+FFFD), "index.html" when
// empty, otherwise without its leading "/".
[[nodiscard]] std::string asset_request_path(std::string_view url_path);

// The key that serves `url_path`: "/p", "/p.html", "/p/index.html", then
// "/index.html". Error: "asset not found: " followed by the path.
[[nodiscard]] std::expected<std::string_view, std::string> resolve_asset(const AssetTable& table,
                                                                         std::string_view url_path);

// The MIME type served for a key, by its extension.
[[nodiscard]] std::string_view mime_type(std::string_view key);

}  // namespace zarn::shell
