#pragma once
// SHA-256 digests (OpenSSL EVP).
//
// Thread-safety: pure functions; a Sha256 belongs to one thread.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quarnelle {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256_digest(std::string_view bytes);
// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
// Lower-case hexadecimal text of any bytes.
std::string hex_lower(const std::uint8_t* bytes, std::size_t size);

// A digest fed piece by piece.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes);
  Sha256Digest finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace quarnelle
