#include "rpc/export_destination.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "shared/ascii.h"
#include "shared/local_path.h"
#include "shared/unicode.h"
#include "shared/user_dirs.h"

namespace quarnelle::rpc {

namespace fs = std::filesystem;

namespace {

constexpr const char* kKey = "dest";
constexpr const char* kAppIdentifier = "com.quarnelle.app";

RpcError refusal(const LocalPathRefusal& why) {
  return why.kind == LocalPathRefusal::Kind::Denied ? RpcError::denied(why.message) : RpcError::error(why.message);
}

RpcError error(std::string message) { return RpcError::error(std::move(message)); }

bool starts_with_path(const fs::path& path, const fs::path& prefix) {
  auto it = path.begin();
  for (const auto& part : prefix) {
    if (part.empty()) continue;
    if (it == path.end() || *it != part) return false;
    ++it;
  }
  return true;
}

}  // namespace

RpcResult<ExportDestination> check_export_destination(const Args& args, const fs::path& data_dir,
                                                      const std::vector<std::string_view>& extensions) {
  auto raw = require_str_arg(args, kKey);
  if (!raw) return rpc_fail(raw.error());
  auto accepted = require_local_abs_path(*raw, kKey);
  if (!accepted) return rpc_fail(refusal(accepted.error()));

  bool overwrite = false;
  if (const Args* value = find_arg(args, "overwrite"); value && !value->is_null()) {
    if (!value->is_boolean()) return rpc_fail(error("overwrite 必须是布尔值 true / false"));
    overwrite = value->get<bool>();
  }

  // The application's own folders, in order.
  std::vector<std::pair<const char*, std::optional<fs::path>>> own = {{"", data_dir}};
  auto local = app_data_dir(kAppIdentifier);
  own.emplace_back("本地数据", local);
  own.emplace_back("日志", local ? std::optional<fs::path>(*local / "logs") : std::nullopt);
  own.emplace_back("缓存", app_cache_dir(kAppIdentifier));
  own.emplace_back("配置", app_config_dir(kAppIdentifier));
  for (const auto& [label, folder] : own)
    if (!folder) return rpc_fail(error(fmt::format("取应用{}目录失败: {}", label, "无法确定用户目录")));

  const fs::path path(*accepted);
  const std::string name = path.filename().string();
  if (name.empty() || !is_valid_utf8(name)) return rpc_fail(error(fmt::format("{} 缺少文件名", kKey)));
  if (is_unsafe_file_name(name))
    return rpc_fail(error(fmt::format("{} 的文件名不合法（保留设备名、非法字符或以点 / 空格结尾）", kKey)));
  const std::size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos || dot == 0 ? "" : ascii_lower(name.substr(dot + 1));
  if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end() || extension.empty())
    return rpc_fail(
        error(fmt::format("{} 的扩展名不允许（这个工具只能导出为 {}）", kKey, fmt::join(extensions, " / "))));

  if (!path.has_parent_path() || path.parent_path() == path) return rpc_fail(error(fmt::format("{} 缺少父目录", kKey)));
  const fs::path parent = path.parent_path();
  if (auto links = check_symlink_chain(parent, kKey); !links) return rpc_fail(refusal(links.error()));
  struct stat info {};
  if (::stat(parent.c_str(), &info) != 0)
    return rpc_fail(error(fmt::format("{} 的父目录不存在（不会自动创建，请先建好目录）", kKey)));
  if (!S_ISDIR(info.st_mode)) return rpc_fail(error(fmt::format("{} 的父路径不是文件夹", kKey)));
  std::error_code ec;
  const fs::path real_parent = fs::canonical(parent, ec);
  if (ec) return rpc_fail(error(fmt::format("{} 无法解析父目录真实路径：{}", kKey, ec.message())));

  for (const auto& [label, folder] : own) {
    std::error_code folder_error;
    const fs::path real_folder = fs::canonical(*folder, folder_error);
    if (folder_error) {
      if (folder_error == std::errc::no_such_file_or_directory) continue;
      return rpc_fail(error(fmt::format("无法解析应用目录：{}", folder_error.message())));
    }
    if (starts_with_path(real_parent, real_folder))
      return rpc_fail(error(fmt::format(
          "{} 不能落在应用自己的目录之内（应用数据 / 本地数据 / 日志 / 缓存目录，那里存放数据库、密钥、端点令牌与浏览器数据），请选择应用之外的目录",
          kKey)));
  }

  const fs::path target = real_parent / name;
  struct stat target_info {};
  if (::lstat(target.c_str(), &target_info) == 0) {
    if (S_ISLNK(target_info.st_mode))
      return rpc_fail(error(fmt::format("{} 本身是符号链接 / 联接点，不允许作为导出目标", kKey)));
    if (!S_ISREG(target_info.st_mode))
      return rpc_fail(error(fmt::format("{} 已存在且不是普通文件（目录等不会被覆盖）", kKey)));
    if (!overwrite)
      return rpc_fail(error(fmt::format("{} 指向的文件已存在，默认不覆盖；如需覆盖请传 overwrite=true", kKey)));
  }
  return ExportDestination{display_local_path(target.string()), data_dir};
}

}  // namespace quarnelle::rpc
