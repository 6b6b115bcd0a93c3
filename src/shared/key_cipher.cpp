/*
 * Encrypts and decrypts byte strings through OpenSSL's EVP interface with the key held in the
 * object. seal() draws a nonce, runs encrypt() and joins the two; open() splits them again and
 * runs decrypt(). Each run builds its own context in start_gcm(), so concurrent calls share only
 * the key, which they read and never change. OpenSSL failures come back as error results.
 */
#include "shared/key_cipher.h"

#include <algorithm>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "shared/random.h"

namespace quarnelle {
namespace {

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// OpenSSL's own text for the last error on this thread, or `fallback`.
// Callers clear the queue first, so that an error left there by an earlier,
// unrelated OpenSSL call on this thread (a TLS handshake, say) is not
// reported as theirs.
std::string openssl_error_text(const char* fallback) {
  unsigned long code = ERR_get_error();
  // ERR_get_error took the oldest entry; the rest are dropped so that a later call cannot report
  // them as its own.
  ERR_clear_error();
  if (code == 0) return fallback;
  char buffer[256];
  ERR_error_string_n(code, buffer, sizeof buffer);
  return buffer;
}

// An AES-256-GCM context keyed and given its 12-byte nonce, or null.
CipherContext start_gcm(const KeyCipher::Key& key, const KeyCipher::Nonce& nonce, bool encrypting) {
  CipherContext context(EVP_CIPHER_CTX_new());
  const int direction = encrypting ? 1 : 0;
  // The order matters: the nonce length can only be set once the context has a cipher, and the key
  // and nonce follow when that length is fixed.
  if (!context ||
      EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, direction) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, KeyCipher::kNonceSize, nullptr) != 1 ||
      EVP_CipherInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data(), direction) != 1) {
    return nullptr;
  }
  return context;
}

}  // namespace

Result<KeyCipher> KeyCipher::create(std::span<const std::uint8_t> key) {
  if (key.size() != kKeySize) {
    return fail(AppError::custom(
        fmt::format("初始化加密器失败: invalid key length {} (expected {})", key.size(), kKeySize)));
  }
  KeyCipher cipher;
  std::copy(key.begin(), key.end(), cipher.key_.begin());
  return cipher;
}

// A plain memset just before the object dies could be optimised away; OPENSSL_cleanse is not. Each
// copy of the object holds its own key bytes and wipes them here.
KeyCipher::~KeyCipher() { OPENSSL_cleanse(key_.data(), key_.size()); }

Result<KeyCipher::Bytes> KeyCipher::encrypt(const Nonce& nonce,
                                            std::span<const std::uint8_t> plaintext) const {
  auto failure = [](const char* what) {
    return fail(AppError::custom(fmt::format("加密失败: {}", openssl_error_text(what))));
  };
  ERR_clear_error();
  CipherContext context = start_gcm(key_, nonce, true);
  if (!context) return failure("cipher set-up failed");
  // GCM keeps the length, so 20 bytes of text need 36 here: 20 for the ciphertext and 16 for the
  // tag.
  Bytes out(plaintext.size() + kTagSize);
  int written = 0;
  if (!plaintext.empty() &&
      EVP_EncryptUpdate(context.get(), out.data(), &written, plaintext.data(),
                        static_cast<int>(plaintext.size())) != 1) {
    return failure("encryption failed");
  }
  int final_written = 0;
  if (EVP_EncryptFinal_ex(context.get(), out.data() + written, &final_written) != 1) {
    return failure("encryption failed");
  }
  std::size_t body = static_cast<std::size_t>(written + final_written);
  // The tag is complete only after EVP_EncryptFinal_ex, so it is read last and placed right behind
  // the ciphertext.
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out.data() + body) != 1) {
    return failure("cannot read tag");
  }
  out.resize(body + kTagSize);
  return out;
}

Result<KeyCipher::Bytes> KeyCipher::decrypt(const Nonce& nonce,
                                            std::span<const std::uint8_t> ciphertext_and_tag) const {
  auto failure = [](const char* what) {
    return fail(AppError::custom(fmt::format("解密失败: {}", openssl_error_text(what))));
  };
  ERR_clear_error();
  // A 15-byte input cannot hold a tag, and the unsigned subtraction below would wrap. The error
  // queue was just cleared, so the fallback text is what gets reported.
  if (ciphertext_and_tag.size() < kTagSize) return failure("authentication failed");
  auto body = ciphertext_and_tag.first(ciphertext_and_tag.size() - kTagSize);
  auto tag = ciphertext_and_tag.last(kTagSize);
  CipherContext context = start_gcm(key_, nonce, false);
  if (!context) return failure("cipher set-up failed");
  Bytes out(body.size() + kTagSize);
  int written = 0;
  if (!body.empty() && EVP_DecryptUpdate(context.get(), out.data(), &written, body.data(),
                                         static_cast<int>(body.size())) != 1) {
    return failure("authentication failed");
  }
  // The tag is set as a copy because OpenSSL's interface takes a non-const pointer.
  std::array<std::uint8_t, kTagSize> tag_copy;
  std::copy(tag.begin(), tag.end(), tag_copy.begin());
  // Must precede EVP_DecryptFinal_ex, which compares this tag with the one it computed.
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag_copy.data()) != 1) {
    return failure("authentication failed");
  }
  int final_written = 0;
  if (EVP_DecryptFinal_ex(context.get(), out.data() + written, &final_written) != 1) {
    // EVP_DecryptUpdate has already written unverified plaintext into the buffer, so it is wiped
    // before the refusal is returned.
    OPENSSL_cleanse(out.data(), out.size());
    ERR_clear_error();
    // A tag mismatch leaves no OpenSSL error; name it plainly.
    return fail(AppError::custom("解密失败: authentication failed"));
  }
  out.resize(static_cast<std::size_t>(written + final_written));
  return out;
}

Result<KeyCipher::Bytes> KeyCipher::seal(std::span<const std::uint8_t> plaintext) const {
  // A nonce used twice under one key breaks GCM's secrecy and its tag, so each call draws a new
  // one.
  auto drawn = random_bytes(kNonceSize);
  if (!drawn) return fail(AppError::custom(fmt::format("生成 nonce 失败: {}", drawn.error().text)));
  Nonce nonce;
  std::copy(drawn->begin(), drawn->end(), nonce.begin());
  QN_TRY(Bytes body, encrypt(nonce, plaintext));
  // A 5-byte text becomes 12 + 5 + 16 = 33 bytes.
  Bytes sealed(nonce.begin(), nonce.end());
  sealed.insert(sealed.end(), body.begin(), body.end());
  return sealed;
}

Result<KeyCipher::Bytes> KeyCipher::open(std::span<const std::uint8_t> sealed) const {
  // Inputs of 12 to 27 bytes pass here and are refused by decrypt() for want of a whole tag; 28
  // bytes hold an empty plaintext.
  if (sealed.size() < kNonceSize) return fail(AppError::custom("密文长度异常"));
  Nonce nonce;
  std::copy_n(sealed.begin(), kNonceSize, nonce.begin());
  return decrypt(nonce, sealed.subspan(kNonceSize));
}

}  // namespace quarnelle
