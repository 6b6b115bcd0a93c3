/*
 * Carries API keys between plain text and the stored column: sealing then base64 on the way in,
 * the exact reverse on the way out. Reading a provider's key fetches the column under the database
 * lock and decrypts after it.
 */
#include "services/providers/provider_keys.h"

#include <fmt/format.h>

#include "database/row_reader.h"
#include "database/statement.h"

#include "shared/unicode.h"

namespace quarnelle {
namespace {

// A view, not a copy: the text must outlive the span.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// Base64 makes the sealed bytes fit a text column. A 20-byte key seals to 12 + 20 + 16 = 48 bytes
// and is stored as 64 characters.
Result<std::string> encrypt_api_key(const KeyCipher& cipher, std::string_view plain_key) {
  QN_TRY(auto sealed, cipher.seal(as_bytes(plain_key)));
  return encode_base64_standard(std::string_view(reinterpret_cast<const char*>(sealed.data()), sealed.size()));
}

Result<std::string> decrypt_api_key_text(const KeyCipher& cipher, std::string_view stored) {
  auto bytes = base64_decode(stored);
  if (!bytes) return fail(AppError::custom(fmt::format("base64 解码失败: {}", bytes.error().text)));
  // Anything shorter than the nonce cannot be split into nonce and ciphertext, so it is refused
  // before the cipher sees it.
  if (bytes->size() < KeyCipher::kNonceSize) return fail(AppError::custom("密文长度异常"));
  QN_TRY(auto plain, cipher.open(as_bytes(*bytes)));
  std::string key(plain.begin(), plain.end());
  if (!is_valid_utf8(key)) return fail(AppError::custom("明文非 UTF-8: invalid utf-8 sequence"));
  return key;
}

Result<std::optional<std::string>> decrypt_provider_api_key(database::Database& db, const KeyCipher& cipher,
                                                            std::int64_t provider_id) {
  // The lock is released before any decoding.
  QN_TRY(auto stored, db.with_lock([&](database::Connection& c) -> Result<std::optional<std::string>> {
    QN_TRY(auto statement, c.prepare("SELECT api_key_enc FROM api_provider WHERE id = ?1"));
    QN_CHECK(statement.bind(1, provider_id));
    QN_TRY(auto row, database::first_row(statement, database::single_column<std::optional<std::string>>));
    // Two levels of optional: the outer is empty when there is no row, the inner when the column
    // is null. Both end as none.
    if (!row) return std::optional<std::string>();
    return *row;
  }));
  if (!stored) return std::optional<std::string>();
  QN_TRY(auto key, decrypt_api_key_text(cipher, *stored));
  return std::optional<std::string>(std::move(key));
}

// A provider that does not exist also yields "", not NotFound.
Result<std::string> reveal_provider_key(database::Database& db, const KeyCipher& cipher, std::int64_t provider_id) {
  QN_TRY(auto key, decrypt_provider_api_key(db, cipher, provider_id));
  return key.value_or("");
}

}  // namespace quarnelle
