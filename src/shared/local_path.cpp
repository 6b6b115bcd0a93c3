/*
 * Vets path and file name arguments, partly by their text and partly by what is on disk.
 * require_local_abs_path() cleans an argument and judges its spelling alone. check_symlink_chain()
 * reads the links on disk and resolves them itself, one at a time, so that each target is judged
 * before it is followed. Both tell network or device targets (Denied) from other faults (Invalid).
 * is_unsafe_file_name() stands apart and looks at a single name.
 */
#include "shared/local_path.h"

#include <array>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "shared/unicode.h"

namespace quarnelle {

namespace {

// A chain of 32 links takes 32 passes, and the 33rd finds no link left and accepts.
constexpr int kMaxLinkPasses = 33;

LocalPathRefusal denied(std::string message) { return {LocalPathRefusal::Kind::Denied, std::move(message)}; }
LocalPathRefusal invalid(std::string message) { return {LocalPathRefusal::Kind::Invalid, std::move(message)}; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string with_backslashes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

// "\\?\" or "\??\" followed by a drive letter and ":".
bool is_verbatim_prefix(std::string_view backslashed) {
  // Only the prefix is tested here. Both forms are four characters long, which
  // has_drive_after_prefix() relies on when it looks for the drive letter at index 4.
  return backslashed.starts_with(R"(\\?\)") || backslashed.starts_with(R"(\??\)");
}

bool has_drive_after_prefix(std::string_view text) {
  return text.size() >= 6 && is_ascii_letter(text[4]) && text[5] == ':';
}

}  // namespace

std::string clean_local_path_arg(std::string_view raw) {
  std::string_view text = trim_unicode_whitespace(raw);
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return std::string(trim_unicode_whitespace(text));
}

bool is_unc_or_device_path(std::string_view path) {
  // Folding the slashes first catches mixed spellings such as /\srv\share.
  std::string backslashed = with_backslashes(clean_local_path_arg(path));
  return backslashed.starts_with(R"(\\)") || backslashed.starts_with(R"(\??\)");
}

LocalPathResult<std::string> require_local_abs_path(std::string_view value, std::string_view arg_name) {
  std::string cleaned = clean_local_path_arg(value);
  if (cleaned.empty()) return std::unexpected(invalid(fmt::format("缺少参数 {}（本机文件绝对路径）", arg_name)));
  // Must come before the absolute-path test, which //srv/share would pass because it starts with a
  // slash.
  if (is_unc_or_device_path(cleaned)) {
    return std::unexpected(denied(fmt::format(
        R"({} 不允许使用网络共享（UNC）或设备路径（\\、//、\\?\、\\.\、\??\ 开头），请先把文件放到本机磁盘)",
        arg_name)));
  }
  for (std::size_t i = 0; i < cleaned.size(); ++i) {
    // C:\a.txt gets past this test, its colon being at index 1 after a letter, and is refused by
    // the next one; /a:b stops here.
    if (cleaned[i] == ':' && !(i == 1 && is_ascii_letter(cleaned[0]))) {
      return std::unexpected(invalid(fmt::format(
          "{} 含非法冒号：只允许盘符后的冒号（不支持 NTFS 备用数据流等写法）", arg_name)));
    }
  }
  if (!cleaned.starts_with('/')) {
    return std::unexpected(invalid(fmt::format(
        R"({} 必须是本机绝对路径（如 C:\素材\a.txt；相对路径、C:a.txt、\a.txt 这类写法都不接受）)", arg_name)));
  }
  return cleaned;
}

std::filesystem::path normalize_path_lexically(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> parts;
  auto is_name = [&](const std::filesystem::path& part) {
    return part != ".." && part != path.root_name() && part != path.root_directory();
  };
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    // The root is not a name, so /../a keeps its "..", while /a/../b becomes /b.
    if (part == ".." && !parts.empty() && is_name(parts.back())) {
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::filesystem::path out;
  for (const auto& part : parts) out /= part;
  return out;
}

std::string display_local_path(std::string_view path) {
  if (is_verbatim_prefix(path) && has_drive_after_prefix(path)) return std::string(path.substr(4));
  return std::string(path);
}

LocalPathResult<void> check_symlink_chain(const std::filesystem::path& path, std::string_view arg_name) {
  std::filesystem::path current = normalize_path_lexically(path);
  for (int pass = 0; pass < kMaxLinkPasses; ++pass) {
    std::vector<std::filesystem::path> parts(current.begin(), current.end());
    std::filesystem::path prefix;
    bool met_link = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      prefix /= parts[i];
      std::error_code ec;
      // symlink_status describes the entry itself; status() would follow the link and hide it.
      auto status = std::filesystem::symlink_status(prefix, ec);
      if (ec || !std::filesystem::exists(status)) return {};  // the rest is still to be created
      if (!std::filesystem::is_symlink(status)) continue;
      auto target = std::filesystem::read_symlink(prefix, ec);
      if (ec) return {};
      std::string target_text = target.string();
      std::string backslashed = with_backslashes(target_text);
      // \\?\C:\x is a local drive and \\?\UNC\srv\x is not; //srv/x counts as network once its
      // slashes are folded.
      bool network = is_verbatim_prefix(backslashed) ? !has_drive_after_prefix(backslashed)
                                                     : backslashed.starts_with(R"(\\)");
      if (network) {
        return std::unexpected(denied(fmt::format(
            "{} 经符号链接 / 联接点指向网络位置（UNC / 设备路径 / 映射的网络驱动器），请先把文件放到本机磁盘",
            arg_name)));
      }
      std::filesystem::path next(display_local_path(target_text));
      if (!next.is_absolute()) {
        // A relative target counts from the link's own folder: for /data/link/f with link pointing
        // to ../media, the path becomes /data/../media/f, is normalized to /media/f and is walked
        // again from the root.
        std::filesystem::path holder = prefix.parent_path();
        next = holder.empty() ? next : holder / next;
      }
      for (std::size_t rest = i + 1; rest < parts.size(); ++rest) next /= parts[rest];
      current = normalize_path_lexically(next);
      met_link = true;
      break;
    }
    // A whole walk without a link means the path is fully resolved. Two links that point to each
    // other never get here and run out of passes instead.
    if (!met_link) return {};
  }
  return std::unexpected(invalid(fmt::format("{} 经过的符号链接层数过多（可能成环）", arg_name)));
}

bool is_unsafe_file_name(std::string_view name) {
  if (name.empty()) return true;
  if (name.back() == '.' || name.back() == ' ') return true;
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080..U+009F (C1 controls) are encoded as C2 80..C2 9F.
    if (byte == 0xC2 && i + 1 < name.size()) {
      auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
    if (std::string_view(R"(<>"|?*)").find(static_cast<char>(byte)) != std::string_view::npos) return true;
  }
  // The cut is at the first dot, not the last, so con.tar.gz has the stem con and is refused.
  std::string_view stem = name.substr(0, name.find('.'));
  // Only trailing white space is removed from the stem.
  std::string_view stem_trimmed = trim_unicode_whitespace(stem);
  // The trimmed view points into stem, so the pointer difference counts the leading blanks to
  // keep: "CON .txt" gives CON and is refused, while " CON.txt" keeps its blank and matches no
  // reserved name.
  stem = stem_trimmed.empty() ? std::string_view()
                              : stem.substr(0, static_cast<std::size_t>(stem_trimmed.data() - stem.data()) +
                                                   stem_trimmed.size());
  std::string upper(stem);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  static constexpr std::array<std::string_view, 4> kReserved = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view reserved : kReserved) {
    if (upper == reserved) return true;
  }
  // com1 and LPT9 are refused; COM0 and COM10 pass.
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

}  // namespace quarnelle
