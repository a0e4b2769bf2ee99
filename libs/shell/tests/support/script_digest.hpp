#pragma once

// A script's hash source as a content security policy names it,
// 'sha256-<base64>', computed apart from the shell's own code.
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <string>

namespace zarn::shell::testing {

inline std::string sha256_source(const std::string& bytes) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), md);
  unsigned char b64[64];
  EVP_EncodeBlock(b64, md, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

}  // namespace zarn::shell::testing
