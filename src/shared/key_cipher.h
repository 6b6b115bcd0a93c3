#pragma once
// AES-256-GCM under one 32-byte key (the key of master.key for stored API
// keys; a pass-phrase-derived key for provider share strings). No associated
// data; 12-byte nonces; the 16-byte tag follows the ciphertext.
//
// Sealed form, as stored for API keys: nonce (12 bytes) ‖ ciphertext ‖ tag.
// The object is immutable after creation and safe to share between threads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "shared/app_error.h"

namespace quarnelle {

class KeyCipher {
 public:
  static constexpr std::size_t kKeySize = 32;
  static constexpr std::size_t kNonceSize = 12;
  static constexpr std::size_t kTagSize = 16;
  using Bytes = std::vector<std::uint8_t>;
  using Nonce = std::array<std::uint8_t, kNonceSize>;
  using Key = std::array<std::uint8_t, kKeySize>;

  // A key of any length other than 32 bytes is refused:
  // Custom "初始化加密器失败: {}".
  static Result<KeyCipher> create(std::span<const std::uint8_t> key);
  explicit KeyCipher(const Key& key) : key_(key) {}

  KeyCipher(const KeyCipher&) = default;
  KeyCipher& operator=(const KeyCipher&) = default;
  ~KeyCipher();

  // ciphertext ‖ tag. Failure: Custom "加密失败: {}".
  Result<Bytes> encrypt(const Nonce& nonce, std::span<const std::uint8_t> plaintext) const;
  // Checks the tag and gives the plaintext. Failure (wrong key, damaged text,
  // missing tag): Custom "解密失败: {}".
  Result<Bytes> decrypt(const Nonce& nonce, std::span<const std::uint8_t> ciphertext_and_tag) const;

  // nonce ‖ ciphertext ‖ tag under a fresh random nonce.
  // Failure: Custom "生成 nonce 失败: {}" or "加密失败: {}".
  Result<Bytes> seal(std::span<const std::uint8_t> plaintext) const;
  // Opens the sealed form. Fewer than 12 bytes: Custom "密文长度异常";
  // otherwise as decrypt().
  Result<Bytes> open(std::span<const std::uint8_t> sealed) const;

 private:
  KeyCipher() = default;
  Key key_{};
};

}  // namespace quarnelle
