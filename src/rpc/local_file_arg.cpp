#include "rpc/local_file_arg.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "shared/ascii.h"
#include "shared/local_path.h"
#include "shared/unicode.h"

namespace quarnelle::rpc {

namespace {

RpcError refusal(const LocalPathRefusal& why) {
  return why.kind == LocalPathRefusal::Kind::Denied ? RpcError::denied(why.message) : RpcError::error(why.message);
}

}  // namespace

bool has_allowed_extension(const std::vector<std::string_view>& extensions, std::string_view path) {
  std::string name = std::filesystem::path(std::string(path)).filename().string();
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = name.substr(dot + 1);
  if (!is_valid_utf8(extension)) return false;
  extension = ascii_lower(extension);
  for (std::string_view allowed : extensions)
    if (extension == allowed) return true;
  return false;
}

RpcResult<std::string> read_local_file_arg(const Args& args, std::string_view key,
                                           const std::vector<std::string_view>& extensions, std::uint64_t limit) {
  auto raw = require_str_arg(args, key);
  if (!raw) return rpc_fail(raw.error());
  auto accepted = require_local_abs_path(*raw, key);
  if (!accepted) return rpc_fail(refusal(accepted.error()));
  const std::string path = *accepted;
  const std::string joined = fmt::format("{}", fmt::join(extensions, " / "));
  if (!has_allowed_extension(extensions, path))
    return rpc_fail(RpcError::error(fmt::format("{} 的文件类型不支持（只接受 {}）", key, joined)));
  if (auto links = check_symlink_chain(path, key); !links) return rpc_fail(refusal(links.error()));

  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return rpc_fail(RpcError::error(fmt::format("{} 指向的文件不存在", key)));
    return rpc_fail(RpcError::error(fmt::format("{} 无法读取：{}", key, std::strerror(errno))));
  }
  if (S_ISDIR(info.st_mode)) return rpc_fail(RpcError::error(fmt::format("{} 指向的是文件夹，请传具体文件", key)));
  if (!S_ISREG(info.st_mode)) return rpc_fail(RpcError::error(fmt::format("{} 指向的不是普通文件", key)));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > limit)
    return rpc_fail(RpcError::error(fmt::format("{} 文件过大（{} 字节 ≈ {:.2f} MB，上限 {} 字节 = {} MB）", key, size,
                                                static_cast<double>(size) / 1048576.0, limit, limit / 1048576)));
  std::error_code error;
  const auto real = std::filesystem::canonical(path, error);
  if (error) return rpc_fail(RpcError::error(fmt::format("{} 无法解析真实路径：{}", key, error.message())));
  if (!has_allowed_extension(extensions, real.string()))
    return rpc_fail(RpcError::error(fmt::format("{} 实际指向的文件类型不支持（只接受 {}）", key, joined)));
  return path;
}

}  // namespace quarnelle::rpc
