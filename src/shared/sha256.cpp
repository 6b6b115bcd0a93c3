/*
 * Computes SHA-256 through OpenSSL's EVP interface and writes bytes as hexadecimal text. The
 * one-shot functions run the same sequence a piecewise caller does: construct, update, then finish
 * once.
 */
#include "shared/sha256.h"

#include <openssl/evp.h>

namespace quarnelle {

struct Sha256::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) { EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr); }
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(context_->md, bytes.data(), bytes.size()); }

// Finalises the context, so no update or second finish may follow.
Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(context_->md, digest.data(), &size);
  return digest;
}

Sha256Digest sha256_digest(std::string_view bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

std::string hex_lower(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // High half first: 0xAF gives 'a' (0xAF >> 4 is 10), then 'f' (0xAF & 0x0F is 15).
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

std::string sha256_hex(std::string_view bytes) {
  auto digest = sha256_digest(bytes);
  return hex_lower(digest.data(), digest.size());
}

}  // namespace quarnelle
