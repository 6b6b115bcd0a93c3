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
    QN_TRY(std::string bytes, read_file_bytes(key_file));
    return key_from_bytes(bytes);
  }

  auto drawn = random_bytes(KeyCipher::kKeySize);
  if (!drawn) return fail(AppError::custom(fmt::format("生成主密钥失败: {}", drawn.error().text)));
  std::error_code error;
  fs::create_directories(key_file.parent_path(), error);
  if (error) return fail(io_error_from_errno(error.value()));
  // Written through a temporary file: a crash mid-write must not leave a
  // short key file, which would stop every later start.
  QN_CHECK(write_file_atomically(key_file, *drawn, 0600));
  return key_from_bytes(*drawn);
}

Result<KeyCipher> load_key_cipher(const fs::path& data_dir) {
  QN_TRY(KeyCipher::Key key, load_or_create_master_key(data_dir));
  return KeyCipher::create(key);
}

}  // namespace quarnelle
