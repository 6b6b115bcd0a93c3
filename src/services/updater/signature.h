#pragma once
// Minisign signature checks of update packages. No package is kept, reused or
// installed unless its bytes carry a valid signature made with the configured
// public key.
//
// Both texts arrive base64-encoded: the key is the base64 of a minisign
// public-key file, the signature the base64 of a minisign signature file (as
// the release manifest gives it). Both minisign algorithms are accepted: the
// prehashed one ("ED", Ed25519 over the BLAKE2b-512 digest of the data) and the
// legacy one ("Ed", Ed25519 over the data itself). The trusted comment is
// checked against its global signature as well.
//
// Thread-safety: pure functions; the file check blocks on the file read.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quarnelle::updater {

// Trims white space at both ends, decodes strict base64 (canonical padding,
// zero trailing bits) and requires UTF-8. Errors: "base64 解码失败：{}",
// "签名内容不是 UTF-8".
std::expected<std::string, std::string> decode_base64_text(std::string_view text);

// Checks `package` against the signature and the key, stopping at the first
// failure: the key's base64, "公钥无效：{}", the signature's base64,
// "签名无效：{}", "签名不匹配：{}" (also for a signature by another key).
std::expected<void, std::string> verify_package_signature(std::string_view package, std::string_view signature_text,
                                                          std::string_view pubkey_text);

// The whole package file: a regular file of at most kMaxPackageBytes. Error
// "读取更新包失败：{}".
std::expected<std::string, std::string> read_package_bytes(const std::filesystem::path& path);

// Reads the whole file (read_package_bytes) and checks it as above.
std::expected<void, std::string> verify_package_file(const std::filesystem::path& path,
                                                     std::string_view signature_text, std::string_view pubkey_text);

}  // namespace quarnelle::updater
