#pragma once

// What the isolation frame does with WebCrypto: AES-256-GCM under `key`, the
// cipher text followed by its 16-byte tag, `additional` bound to it. For the
// tests and the fuzz target that seal calls as the frame would.

#include <openssl/evp.h>

#include <span>
#include <string_view>
#include <vector>

namespace zarn::shell::testing {

inline std::vector<unsigned char> seal(std::span<const unsigned char> key, std::span<const unsigned char> iv,
                                       std::string_view text, std::string_view additional) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::vector<unsigned char> out(text.size() + 16);
  int len = 0, tail = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr);
  EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), iv.data());
  EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(additional.data()),
                    static_cast<int>(additional.size()));
  EVP_EncryptUpdate(ctx, out.data(), &len, reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
  EVP_EncryptFinal_ex(ctx, out.data() + len, &tail);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + text.size());
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

}  // namespace zarn::shell::testing
