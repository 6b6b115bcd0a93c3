#pragma once
// The cipher that protects stored provider API keys, keyed with the 32 bytes
// of `master.key`.
//
// Placeholder: it holds the key only. The AES-256-GCM encryption and the
// stored format of encrypted keys are added with the provider services.

#include <array>
#include <cstdint>

namespace quarnelle {

class KeyCipher {
 public:
  using Key = std::array<std::uint8_t, 32>;

  explicit KeyCipher(const Key& key) : key_(key) {}
  KeyCipher(const KeyCipher&) = delete;
  KeyCipher& operator=(const KeyCipher&) = delete;
  ~KeyCipher() { key_.fill(0); }

 private:
  Key key_;
};

}  // namespace quarnelle
