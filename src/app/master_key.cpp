#include "app/master_key.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include <fmt/format.h>
#include <sys/stat.h>

#include "shared/atomic_file.h"
#include "shared/os_error.h"
#include "shared/random.h"

namespace quarnelle {

namespace fs = std::filesystem;

namespace {

// Far above the 32 bytes of a key: enough to tell a wrong length from a
// file that is not a key at all, without reading such a file whole.
constexpr std::uint64_t kMaxKeyFileBytes = 1 << 20;

bool key_file_exists(const fs::path& key_file, int& stat_errno) {
  struct stat info {};
  if (::lstat(key_file.c_str(), &info) == 0) return true;
  stat_errno = errno;
  return false;
}

Result<KeyCipher::Key> key_from_bytes(const std::string& bytes) {
  if (bytes.size() != KeyCipher::kKeySize) return fail(AppError::custom("主密钥文件损坏（长度非 32 字节）"));
  KeyCipher::Key key;
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

}  // namespace

Result<KeyCipher::Key> load_or_create_master_key(const fs::path& data_dir) {
  const fs::path key_file = data_dir / kMasterKeyFileName;
  int stat_errno = 0;
  if (key_file_exists(key_file, stat_errno) || stat_errno != ENOENT) {
    // Present (or not even checkable): read it; a read failure is fatal.
    QN_TRY(std::string bytes, read_file_bytes(key_file, kMaxKeyFileBytes));
    return key_from_bytes(bytes);
  }

  auto drawn = random_bytes(KeyCipher::kKeySize);
  if (!drawn) return fail(AppError::custom(fmt::format("生成主密钥失败: {}", drawn.error().text)));
  std::error_code error;
  fs::create_directories(key_file.parent_path(), error);
  if (error) return fail(io_error_from_errno(error.value()));
  // Written whole to a temporary file, then given the final name only if no
  // other start has created the key meanwhile: a crash never leaves a short
  // key, and a key that may already protect stored secrets is never replaced.
  QN_TRY(ReplacementFile file, ReplacementFile::create(key_file, 0600));
  QN_CHECK(file.write(*drawn));
  QN_TRY(const bool created, file.commit_if_absent());
  if (created) return key_from_bytes(*drawn);
  // Another process won the race: its key is the one on disk.
  QN_TRY(std::string bytes, read_file_bytes(key_file, kMaxKeyFileBytes));
  return key_from_bytes(bytes);
}

Result<KeyCipher> load_key_cipher(const fs::path& data_dir) {
  QN_TRY(KeyCipher::Key key, load_or_create_master_key(data_dir));
  return KeyCipher::create(key);
}

}  // namespace quarnelle
