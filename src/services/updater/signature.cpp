/*
 * Checks an update package against a minisign public key and signature. Both texts arrive as
 * base64 of a whole minisign file, so verify_package_signature first unwraps them with
 * decode_base64_text, then parses the lines, whose binary fields are base64 again, and ends in
 * verify_with. That function compares key IDs, verifies the signature over the package or its
 * BLAKE2b digest, and then verifies the second signature that covers the trusted comment.
 * verify_package_file adds reading the package from disk. Each step returns at its first failure,
 * and success needs both signatures to match.
 */
#include "services/updater/signature.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "services/updater/package_files.h"
#include "shared/atomic_file.h"
#include "shared/base64.h"
#include "shared/unicode.h"

namespace quarnelle::updater {
namespace {

constexpr std::size_t kKeyIdSize = 8;
constexpr std::size_t kPublicKeySize = 32;
constexpr std::size_t kSignatureSize = 64;
constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";

struct MinisignKey {
  std::array<unsigned char, kKeyIdSize> key_id{};
  std::array<unsigned char, kPublicKeySize> key{};
};

// The parsed form of the four-line signature file. `prehashed` says whether `signature` covers the
// package's digest or the package itself; `trusted_comment` is held without its prefix, which is
// the form `global_signature` covers.
struct MinisignSignature {
  bool prehashed = false;
  std::array<unsigned char, kKeyIdSize> key_id{};
  std::array<unsigned char, kSignatureSize> signature{};
  std::string trusted_comment;
  std::array<unsigned char, kSignatureSize> global_signature{};
};

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// The lines of `text` without their line breaks (a CR before LF dropped).
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final line break adds no empty line: "a\nb\n" gives two lines, the same as "a\nb".
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Success guarantees exactly `expected_size` bytes, which is what lets the parsers cut fields at
// fixed offsets without further checks. `what` only names the line in the message.
std::expected<std::string, std::string> decode_line(std::string_view line, std::size_t expected_size,
                                                    const char* what) {
  auto bytes = base64_decode(trim(line));
  if (!bytes) return std::unexpected(fmt::format("{}不是有效的 base64：{}", what, bytes.error().text));
  if (bytes->size() != expected_size)
    return std::unexpected(fmt::format("{}长度应为 {} 字节，实际 {} 字节", what, expected_size, bytes->size()));
  return std::move(*bytes);
}

// Copies N bytes without checking, so the caller must pass at least that many.
template <std::size_t N>
void copy_bytes(std::array<unsigned char, N>& target, std::string_view bytes) {
  std::copy_n(bytes.begin(), N, target.begin());
}

std::expected<MinisignKey, std::string> parse_public_key(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() < 2) return std::unexpected(std::string("缺少注释行或密钥行"));
  // The first line is a free comment and is not looked at. The second decodes to 42 bytes: a
  // 2-byte algorithm mark, the 8-byte key ID and the 32-byte key.
  auto raw = decode_line(lines[1], 2 + kKeyIdSize + kPublicKeySize, "密钥行");
  if (!raw) return std::unexpected(raw.error());
  std::string_view bytes = *raw;
  if (bytes.substr(0, 2) != "Ed") return std::unexpected(std::string("不支持的签名算法"));
  MinisignKey key;
  copy_bytes(key.key_id, bytes.substr(2, kKeyIdSize));
  copy_bytes(key.key, bytes.substr(2 + kKeyIdSize));
  return key;
}

std::expected<MinisignSignature, std::string> parse_signature(std::string_view text) {
  auto lines = split_lines(text);
  if (lines.size() < 4) return std::unexpected(std::string("签名文件应有四行"));
  // Decodes to 74 bytes: a 2-byte algorithm mark, the 8-byte key ID and the 64-byte signature.
  auto raw = decode_line(lines[1], 2 + kKeyIdSize + kSignatureSize, "签名行");
  if (!raw) return std::unexpected(raw.error());
  std::string_view bytes = *raw;
  MinisignSignature signature;
  // The marks differ only in case: "ED" means the BLAKE2b-512 digest was signed, "Ed" the file
  // itself. Mixing them up would make every good signature fail.
  if (bytes.substr(0, 2) == "ED") {
    signature.prehashed = true;
  } else if (bytes.substr(0, 2) != "Ed") {
    return std::unexpected(std::string("不支持的签名算法"));
  }
  copy_bytes(signature.key_id, bytes.substr(2, kKeyIdSize));
  copy_bytes(signature.signature, bytes.substr(2 + kKeyIdSize));
  if (!lines[2].starts_with(kTrustedCommentPrefix)) return std::unexpected(std::string("缺少可信注释行"));
  // The comment must keep its exact bytes, since it is part of a signed message; trimming it here
  // could break the match.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedCommentPrefix.size()));
  auto global = decode_line(lines[3], kSignatureSize, "全局签名行");
  if (!global) return std::unexpected(global.error());
  copy_bytes(signature.global_signature, *global);
  return signature;
}

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

bool ed25519_verify(const MinisignKey& key, const std::array<unsigned char, kSignatureSize>& signature,
                    std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> context(EVP_MD_CTX_new());
  if (!pkey || !context) return false;
  // The digest argument is null because Ed25519 does its own hashing and OpenSSL accepts no
  // separate one. For the same reason the message goes in with one EVP_DigestVerify call instead
  // of in pieces.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Only 1 means a match. A mismatch and an OpenSSL error both give false, so the caller cannot
  // tell them apart.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_blake2b512(), nullptr) != 1) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(digest.data()), size);
}

std::expected<void, std::string> verify_with(const MinisignKey& key, const MinisignSignature& signature,
                                             std::string_view package) {
  // Equal IDs prove nothing by themselves. The comparison gives a clearer message for a wrong key
  // than a failed signature would.
  if (signature.key_id != key.key_id) return std::unexpected(std::string("签名用的不是这把公钥（密钥 ID 不同）"));
  // Declared outside the branch because `signed_bytes` may view it until the verification below.
  std::optional<std::string> digest;
  std::string_view signed_bytes = package;
  if (signature.prehashed) {
    digest = blake2b512(package);
    if (!digest) return std::unexpected(std::string("无法计算 BLAKE2b 摘要"));
    signed_bytes = *digest;
  }
  if (!ed25519_verify(key, signature.signature, signed_bytes))
    return std::unexpected(std::string("签名与文件内容不符"));
  // The second signature covers the 64 raw signature bytes followed by the comment text, which
  // ties the comment to this package's signature.
  std::string global_message(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global_message += signature.trusted_comment;
  if (!ed25519_verify(key, signature.global_signature, global_message))
    return std::unexpected(std::string("可信注释的签名不符"));
  return {};
}

}  // namespace

// Unwraps the outer base64 layer. The result is line-based text, so bytes that are not UTF-8 are
// refused before any line is parsed.
std::expected<std::string, std::string> decode_base64_text(std::string_view text) {
  auto bytes = base64_decode(trim(text));
  if (!bytes) return std::unexpected("base64 解码失败：" + bytes.error().text);
  if (!is_valid_utf8(*bytes)) return std::unexpected(std::string("签名内容不是 UTF-8"));
  return std::move(*bytes);
}

std::expected<void, std::string> verify_package_signature(std::string_view package, std::string_view signature_text,
                                                          std::string_view pubkey_text) {
  // The key is decoded and parsed before the signature, so when both are bad the message is about
  // the key.
  auto key_text = decode_base64_text(pubkey_text);
  if (!key_text) return std::unexpected(key_text.error());
  auto key = parse_public_key(*key_text);
  if (!key) return std::unexpected("公钥无效：" + key.error());
  auto signature_file = decode_base64_text(signature_text);
  if (!signature_file) return std::unexpected(signature_file.error());
  auto signature = parse_signature(*signature_file);
  if (!signature) return std::unexpected("签名无效：" + signature.error());
  auto verified = verify_with(*key, *signature, package);
  if (!verified) return std::unexpected("签名不匹配：" + verified.error());
  return {};
}

std::expected<std::string, std::string> read_package_bytes(const std::filesystem::path& path) {
  // Read whole, so only a regular file no larger than a package may be.
  std::error_code error;
  // status() follows symbolic links, so a link to a regular file is accepted. If the path cannot
  // be examined, both checks are passed over and read_file_bytes supplies the error text.
  const auto status = std::filesystem::status(path, error);
  if (!error && status.type() != std::filesystem::file_type::regular)
    return std::unexpected(std::string("读取更新包失败：不是普通文件"));
  if (!error && std::filesystem::file_size(path, error) > kMaxPackageBytes && !error)
    return std::unexpected(fmt::format("读取更新包失败：文件超过 {} MB", kMaxPackageBytes >> 20));
  // The limit is given again because the file may have grown since its size was read.
  auto bytes = read_file_bytes(path, kMaxPackageBytes);
  if (!bytes) return std::unexpected("读取更新包失败：" + bytes.error().text);
  return std::move(*bytes);
}

// Holds the whole package in memory until verification ends, which can be as much as
// kMaxPackageBytes.
std::expected<void, std::string> verify_package_file(const std::filesystem::path& path,
                                                     std::string_view signature_text, std::string_view pubkey_text) {
  auto bytes = read_package_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  return verify_package_signature(*bytes, signature_text, pubkey_text);
}

}  // namespace quarnelle::updater
