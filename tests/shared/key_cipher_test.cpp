/*
 * Checks an AES-256-GCM wrapper on two levels: encrypt takes its nonce from the caller, while seal
 * and open keep the nonce inside the sealed bytes. The results are held against fixed vectors,
 * round trips and error texts. Ciphers come from keys made of one repeated byte, so two fills
 * stand for two different keys.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <openssl/err.h>

#include "shared/key_cipher.h"

namespace quarnelle {
namespace {

using Bytes = KeyCipher::Bytes;

Bytes from_hex(std::string_view hex) {
  Bytes out;
  // Takes two digits at a time and drops an unpaired last one: "abc" gives the single byte 0xab.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

KeyCipher cipher_with_key_byte(std::uint8_t fill) {
  Bytes key(KeyCipher::kKeySize, fill);
  return KeyCipher::create(key).value();
}

TEST(KeyCipher, MatchesTheGcmReferenceVectors) {
  auto cipher = cipher_with_key_byte(0);
  KeyCipher::Nonce nonce{};
  // AES-256-GCM, zero key and nonce: empty plaintext, then one zero block.
  EXPECT_EQ(cipher.encrypt(nonce, {}).value(), from_hex("530f8afbc74536b9a963b4f1c4cb738b"));
  Bytes zero_block(16, 0);
  // Sixteen bytes of ciphertext come first and the 16-byte tag follows, 32 in all. The empty
  // plaintext above yields the tag alone.
  EXPECT_EQ(cipher.encrypt(nonce, zero_block).value(),
            from_hex("cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"));
}

TEST(KeyCipher, SealedTextOpensAndEverySealDiffers) {
  auto cipher = cipher_with_key_byte(7);
  auto plain = text_bytes("sk-测试密钥-123");
  auto first = cipher.seal(plain).value();
  auto second = cipher.seal(plain).value();
  EXPECT_EQ(first.size(), KeyCipher::kNonceSize + plain.size() + KeyCipher::kTagSize);
  // Equal plaintexts must seal differently, as using one nonce twice under the same key breaks
  // GCM.
  EXPECT_NE(first, second);
  EXPECT_EQ(cipher.open(first).value(), plain);
  EXPECT_EQ(cipher.open(second).value(), plain);
}

TEST(KeyCipher, RefusesDamagedShortOrForeignText) {
  auto cipher = cipher_with_key_byte(7);
  auto sealed = cipher.seal(text_bytes("secret")).value();

  auto damaged = sealed;
  // Flips one bit of the first ciphertext byte, right after the nonce. The length stays the same,
  // so the tag has to reveal it.
  damaged[KeyCipher::kNonceSize] ^= 1;
  auto wrong_key = cipher_with_key_byte(8).open(sealed);
  // Leaves 12 + 6 = 18 bytes: enough for a nonce, too few for a tag after it.
  auto without_tag = Bytes(sealed.begin(), sealed.end() - KeyCipher::kTagSize);
  for (const auto& outcome : {cipher.open(damaged), wrong_key, cipher.open(without_tag)}) {
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().kind, AppErrorKind::Custom);
    EXPECT_TRUE(outcome.error().text.starts_with("解密失败: ")) << outcome.error().text;
  }

  // An error an earlier, unrelated OpenSSL call left on this thread is not
  // reported as the cause.
  struct Case {
    const char* label;
    Bytes sealed;
  };
  const Case cases[] = {{"damaged", damaged}, {"without its tag", without_tag}, {"only a nonce", Bytes(12, 0)}};
  for (const auto& c : cases) {
    // OpenSSL keeps errors in a queue per thread, so a stale entry is planted before each open.
    ERR_raise_data(ERR_LIB_SSL, 0x86, "left over from a TLS handshake");
    auto outcome = cipher.open(c.sealed);
    ASSERT_FALSE(outcome.has_value()) << c.label;
    EXPECT_EQ(outcome.error().text, "解密失败: authentication failed") << c.label;
  }
  // Empties the queue so that later tests on this thread do not inherit the planted errors.
  ERR_clear_error();

  // Eleven bytes cannot hold the 12-byte nonce and get a message of their own; exactly 12 get as
  // far as authentication.
  auto short_text = cipher.open(Bytes(11, 0));
  ASSERT_FALSE(short_text.has_value());
  EXPECT_EQ(short_text.error().text, "密文长度异常");
}

TEST(KeyCipher, OnlyA32ByteKeyIsAccepted) {
  for (std::size_t length : {0u, 31u, 33u}) {
    auto outcome = KeyCipher::create(Bytes(length, 1));
    ASSERT_FALSE(outcome.has_value()) << length;
    EXPECT_TRUE(outcome.error().text.starts_with("初始化加密器失败: ")) << outcome.error().text;
  }
  EXPECT_TRUE(KeyCipher::create(Bytes(32, 1)).has_value());
}

}  // namespace
}  // namespace quarnelle
