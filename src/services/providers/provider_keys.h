#pragma once
// API keys at rest: AES-256-GCM under the key cipher of master.key, stored in
// `api_provider.api_key_enc` as standard base64 (with padding) of
// nonce (12 bytes) ‖ ciphertext ‖ tag (16 bytes), a fresh nonce per
// encryption. The plain key is obtained only through
// `decrypt_provider_api_key`, at the moment of use; it is never logged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/database.h"
#include "shared/app_error.h"
#include "shared/base64.h"
#include "shared/key_cipher.h"

namespace quarnelle {

// Standard base64 with padding (the stored key text and the share strings).
inline std::string encode_base64_standard(std::string_view bytes) { return base64_encode(bytes); }

// The text to store in api_key_enc. Custom "生成 nonce 失败: {}" / "加密失败: {}".
Result<std::string> encrypt_api_key(const KeyCipher& cipher, std::string_view plain_key);

// The stored text back to the plain key. Custom "base64 解码失败: {}",
// "密文长度异常", "解密失败: {}" or "明文非 UTF-8: {}".
Result<std::string> decrypt_api_key_text(const KeyCipher& cipher, std::string_view stored);

// The plain key of a provider; none when the row stores no key or does not exist.
Result<std::optional<std::string>> decrypt_provider_api_key(database::Database& db, const KeyCipher& cipher,
                                                            std::int64_t provider_id);

// The key shown to the user who asks to see it: the decrypted key, or ""
// when none is stored.
Result<std::string> reveal_provider_key(database::Database& db, const KeyCipher& cipher, std::int64_t provider_id);

}  // namespace quarnelle
