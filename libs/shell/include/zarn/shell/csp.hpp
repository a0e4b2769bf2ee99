#pragma once

#include <zarn/shell/assets.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::shell {

// Markers that an HTML file puts where a one-time nonce belongs, for example
// <script nonce="__ZARN_SCRIPT_NONCE__">.
inline constexpr std::string_view script_nonce_placeholder = "__ZARN_SCRIPT_NONCE__";
inline constexpr std::string_view style_nonce_placeholder = "__ZARN_STYLE_NONCE__";

// A policy as directives, each with its sources, in their written order.
class Policy {
 public:
  struct Directive {
    std::string name;
    std::vector<std::string> sources;
  };

  [[nodiscard]] static Policy parse(std::string_view text);

  // Appends `source` to directive `name`, creating the directive at the end.
  void append(std::string_view name, std::string_view source);
  // Makes sure `name` exists and holds `source`.
  void ensure(std::string_view name, std::string_view source);

  [[nodiscard]] const Directive* find(std::string_view name) const;
  [[nodiscard]] const std::vector<Directive>& directives() const { return m_directives; }
  // "name src src; name src".
  [[nodiscard]] std::string to_string() const;

 private:
  Directive& directive(std::string_view name);
  std::vector<Directive> m_directives;
};

// A served HTML document: its body with nonces filled in and its policy.
struct CompletedPage {
  std::string body;
  std::string policy;
};

// Source of nonces: 8 random bytes read as an unsigned 64-bit number.
using NonceSource = std::function<std::uint64_t()>;
[[nodiscard]] std::uint64_t random_nonce();

// Fills every nonce placeholder of `html` with a fresh number and completes
// `base_policy` with those nonces and `digests`; when `frame_origin` is given
// it is added to default-src. Any thread.
[[nodiscard]] CompletedPage complete_page(std::string html, std::string_view base_policy,
                                          std::span<const CspDigest> digests,
                                          std::optional<std::string_view> frame_origin,
                                          const NonceSource& nonce = random_nonce);

// A response of the asset scheme.
struct AssetResponse {
  std::string mime;
  std::string body;
  // The completed policy of an HTML document; empty for other files.
  std::string policy;
};

// Serves the path of a request of the asset scheme, without the web view;
// HTML documents get `frame_source` (the isolation frame's origin) in
// default-src. Error: "asset not found: PATH" or "asset is corrupt: KEY".
// Any thread.
[[nodiscard]] std::expected<AssetResponse, std::string> serve_asset(
    const AssetTable& table, std::string_view base_policy, std::string_view url_path,
    std::optional<std::string_view> frame_source = std::nullopt, const NonceSource& nonce = random_nonce);

}  // namespace zarn::shell
