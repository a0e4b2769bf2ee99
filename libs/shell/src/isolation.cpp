/*
 * Guards calls with a key that lasts as long as its IsolationPattern: create draws it, serve
 * writes it into the frame's page, and open decrypts what was sealed under it with AES-256-GCM.
 * sealed_call_data builds bytes that tie a call to its command, content type, frame and sequence,
 * for use as additional data. ReplayGuard numbers the frames and accepts each sequence of a frame
 * at most once; the number goes into the page through serve, so next_frame has to run first.
 */
#include <zarn/shell/isolation.hpp>

#include <zarn/ipc/call.hpp>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace zarn::shell {

namespace {

std::string base64(std::span<const unsigned char> bytes) {
  // EVP_EncodeBlock also writes a closing NUL, hence the extra byte: 32 bytes in need 44
  // characters plus 1, and the resize cuts back to 44.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Fetched once: handing OpenSSL 3 the built-in cipher makes it look the
// implementation up again on every call, which took longer than opening one.
const EVP_CIPHER* aes_256_gcm() {
  static const EVP_CIPHER* const fetched = [] {
    const EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    // The built-in cipher serves as the fallback when no provider offers the algorithm.
    return c ? c : EVP_aes_256_gcm();
  }();
  return fetched;
}

struct CipherDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Replaces the one occurrence of `marker`; false when it is missing.
bool fill(std::string& text, std::string_view marker, std::string_view value) {
  auto pos = text.find(marker);
  if (pos == std::string::npos) return false;
  text.replace(pos, marker.size(), value);
  return true;
}

}  // namespace

std::string csp_digest_of(std::string_view text) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), md);
  return "'sha256-" + base64(md) + "'";
}

IsolationPattern::IsolationPattern(const IsolationFrame& frame, std::span<const unsigned char, key_size> key)
    : m_scheme(frame.scheme), m_assets(frame.assets), m_style_digest(csp_digest_of(frame_hide_rule)) {
  std::copy(key.begin(), key.end(), m_key.begin());
}

// OPENSSL_cleanse is used because a plain memset on memory about to be released may be optimised
// away.
IsolationPattern::~IsolationPattern() { OPENSSL_cleanse(m_key.data(), m_key.size()); }

std::expected<std::shared_ptr<const IsolationPattern>, std::string> IsolationPattern::create(
    const IsolationFrame& frame) {
  std::array<unsigned char, key_size> key{};
  if (RAND_priv_bytes(key.data(), static_cast<int>(key.size())) != 1)
    return std::unexpected("the program was unable to generate cryptographically secure keys for the isolation pattern");
  auto pattern = with_key(frame, key);
  // The pattern has its own copy by now, so the one on the stack is wiped, whether or not with_key
  // succeeded.
  OPENSSL_cleanse(key.data(), key.size());
  return pattern;
}

std::expected<std::shared_ptr<const IsolationPattern>, std::string> IsolationPattern::with_key(
    const IsolationFrame& frame, std::span<const unsigned char, key_size> key) {
  if (!frame.assets || frame.scheme.empty()) return std::unexpected("no isolation frame");
  return std::shared_ptr<const IsolationPattern>(new IsolationPattern(frame, key));
}

std::string IsolationPattern::origin() const { return m_scheme + "://localhost"; }

// The trailing slash makes this a CSP source that matches every path of the host, while an origin
// is compared without one.
std::string IsolationPattern::policy_source() const { return m_scheme + "://localhost/"; }

std::vector<CspDigest> IsolationPattern::frame_digests() const {
  std::vector<CspDigest> out(m_assets->global_hashes.begin(), m_assets->global_hashes.end());
  out.push_back({CspKind::Style, m_style_digest});
  auto all = m_assets->csp_hashes("/index.html");
  // Skips as many leading entries as there are global hashes, which are in the list already; this
  // relies on csp_hashes putting those first.
  out.insert(out.end(), all.begin() + static_cast<std::ptrdiff_t>(m_assets->global_hashes.size()), all.end());
  return out;
}

// The NULs mark where a field ends, so "ab" with "c" differs from "a" with "bc". The sealing side
// has to produce the same bytes, or open refuses the call.
std::string sealed_call_data(std::string_view command, std::string_view content_type, std::uint64_t frame,
                             std::uint64_t sequence) {
  std::string out(command);
  out.push_back('\0');
  out.append(content_type);
  out.push_back('\0');
  out.append(std::to_string(frame));
  out.push_back('\0');
  out.append(std::to_string(sequence));
  return out;
}

std::uint64_t ReplayGuard::next_frame() {
  ++m_last_frame;
  // The new frame starts with nothing seen. Entries pushed out beyond kept_frames are unknown to
  // admit, which then refuses their calls.
  m_frames.emplace(m_last_frame, Seen{});
  while (m_frames.size() > kept_frames) m_frames.erase(m_frames.begin());
  return m_last_frame;
}

// Bit i of `behind` says whether highest - i was seen. With highest at 5, sequence 8 shifts by 3
// and sets bit 0, leaving 5 at bit 3; a late 6 then finds bit 2 clear and passes once. Accepting
// also records, so asking again about the same call gives false.
bool ReplayGuard::admit(std::uint64_t frame, std::uint64_t sequence) {
  auto it = m_frames.find(frame);
  if (it == m_frames.end() || sequence == 0) return false;
  Seen& seen = it->second;
  if (sequence > seen.highest) {
    std::uint64_t ahead = sequence - seen.highest;
    if (ahead >= window) seen.behind.reset();
    else seen.behind <<= ahead;
    seen.behind.set(0);
    seen.highest = sequence;
    return true;
  }
  std::uint64_t lag = seen.highest - sequence;
  // Too old to be tracked counts as seen. The range test comes first to keep the bit index below
  // the window.
  if (lag >= window || seen.behind.test(lag)) return false;
  seen.behind.set(lag);
  return true;
}

std::expected<std::string, std::string> IsolationPattern::open(std::span<const unsigned char> iv,
                                                                std::span<const unsigned char> sealed,
                                                                std::string_view additional) const {
  auto refused = std::unexpected(std::string(unsealed_call_text));
  // The tag is the end of `sealed`; anything shorter would make the subtraction below wrap around.
  if (iv.size() != iv_size || sealed.size() < tag_size) return refused;
  std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return refused;
  std::size_t text_size = sealed.size() - tag_size;
  std::string out(text_size, '\0');
  int len = 0;
  // The cipher is set first without key or IV, because the IV length must be known before the IV
  // is read.
  if (EVP_DecryptInit_ex(ctx.get(), aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv_size), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, m_key.data(), iv.data()) != 1)
    return refused;
  // A null output buffer tells OpenSSL that these bytes are authenticated only, not decrypted.
  if (!additional.empty() &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(additional.data()),
                        static_cast<int>(additional.size())) != 1)
    return refused;
  // The call above left the additional data's length here; with an empty text it would otherwise
  // shift the output pointer given to the final step.
  len = 0;
  if (text_size > 0 &&
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, sealed.data(),
                        static_cast<int>(text_size)) != 1)
    return refused;
  // The tag must be set before EVP_DecryptFinal_ex, which does the comparison; until that
  // succeeds, `out` is unverified.
  std::array<unsigned char, tag_size> tag{};
  std::copy(sealed.end() - tag_size, sealed.end(), tag.begin());
  int tail = 0;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_size), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &tail) != 1) {
    // Nothing of an unauthenticated text may be used.
    OPENSSL_cleanse(out.data(), out.size());
    return refused;
  }
  return out;
}

FrameResponse IsolationPattern::serve(std::string_view url_path, std::string_view main_origin, std::uint64_t frame,
                                      const NonceSource& nonce) const {
  while (url_path.starts_with('/')) url_path.remove_prefix(1);
  while (url_path.ends_with('/')) url_path.remove_suffix(1);
  // Both "" and "/" end up here, and "/index.html/" has been trimmed to the same name.
  if (url_path.empty()) url_path = "index.html";
  if (url_path != "index.html") return {404, "text/plain", {}, {}};
  auto page = m_assets->get("/index.html");
  if (!page) return {500, "text/plain", {}, {}};
  std::string html = std::move(*page);
  // Origin and key go in as quoted JSON strings, the frame number as bare digits. A page lacking
  // one of the placeholders is answered with 500 rather than served half filled.
  if (!fill(html, frame_origin_placeholder, ipc::json_string(main_origin)) ||
      !fill(html, frame_key_placeholder, ipc::json_string(base64(m_key))) ||
      !fill(html, frame_number_placeholder, std::to_string(frame)))
    return {500, "text/plain", {}, {}};
  // Everything is denied at first except subframes of the frame's own scheme; complete_page
  // receives the digests along with this base.
  std::string base = "default-src 'none'; frame-src " + m_scheme + ":";
  auto digests = frame_digests();
  CompletedPage done = complete_page(std::move(html), base, digests, std::nullopt, nonce);
  return {200, "text/html", std::move(done.body), std::move(done.policy)};
}

}  // namespace zarn::shell
