#pragma once
// master.key: the 32 raw bytes of the AES-256 key that protects stored API
// keys, in the data directory. Read when present (never rewritten or
// repaired), created with owner-only permissions when absent. Replacing the
// file makes every stored key undecryptable, so it is created without ever
// replacing one: of several processes creating it at once, one key wins and
// every process answers that key.

#include <filesystem>

#include "shared/app_error.h"
#include "shared/key_cipher.h"

namespace quarnelle {

inline constexpr const char* kMasterKeyFileName = "master.key";

// Reads or creates `data_dir`/master.key. Errors (all fatal at start-up):
//   unreadable file            Io
//   length other than 32       Custom "主密钥文件损坏（长度非 32 字节）"
//   no random bytes            Custom "生成主密钥失败: {}"
//   folder or file not written Io
Result<KeyCipher::Key> load_or_create_master_key(const std::filesystem::path& data_dir);

// The key cipher built from `data_dir`/master.key (load_or_create_master_key,
// then KeyCipher; a rejected key: Custom "初始化加密器失败: {}").
Result<KeyCipher> load_key_cipher(const std::filesystem::path& data_dir);

}  // namespace quarnelle
