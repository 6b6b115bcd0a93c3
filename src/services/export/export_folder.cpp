/*
 * Turns the destination text a user chose into a fresh folder for one export. The text is checked,
 * a name is built from a title, a kind word and a stamp, and the folder is claimed by creating it.
 * The functions share no state, so each result has to be handed on by the caller.
 */
#include "services/export/export_folder.h"

#include <cerrno>

#include <sys/stat.h>

#include <fmt/format.h>

#include "shared/atomic_file.h"
#include "shared/os_error.h"
#include "shared/time_format.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

constexpr int kMaxExportFolderAttempts = 99;

}  // namespace

ExportStamps make_export_stamps(std::chrono::system_clock::time_point when) {
  return {format_local_time(when, LocalStampFormat::CompactDashed),
          format_local_time(when, LocalStampFormat::DateTime)};
}

Result<std::filesystem::path> check_export_destination(std::string_view destination) {
  const std::string_view trimmed = trim_unicode_whitespace(destination);
  if (trimmed.empty()) return fail(AppError::invalid_input("未选择导出位置"));
  if (!trimmed.starts_with('/')) return fail(AppError::invalid_input("导出位置必须是绝对路径"));
  std::filesystem::path path{std::string(trimmed)};
  std::error_code ec;
  // The error_code overload answers false for a missing or unreadable path instead of throwing, so
  // those cases share this message. The NUL test comes first because a system call would stop at
  // the NUL and look at a shorter path.
  if (!check_path_has_no_nul(path) || !std::filesystem::is_directory(path, ec)) {
    return fail(AppError::invalid_input("导出位置不是一个已存在的文件夹"));
  }
  return path;
}

std::string export_folder_name(std::string_view sanitized_title, std::string_view kind_word,
                               const ExportStamps& stamps) {
  return fmt::format("{}_{}_{}", sanitized_title, kind_word, stamps.folder_stamp);
}

Result<std::filesystem::path> create_unique_export_dir(const std::filesystem::path& parent, std::string_view name) {
  for (int attempt = 1; attempt <= kMaxExportFolderAttempts; ++attempt) {
    // Attempt 1 is the bare name, so suffixes run from _2 to _99.
    const std::string candidate_name = attempt == 1 ? std::string(name) : fmt::format("{}_{}", name, attempt);
    std::filesystem::path candidate = parent / candidate_name;
    // Creating is also the existence test, which leaves no gap between the two for a racing
    // export.
    if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
    if (errno != EEXIST) return fail(io_error_from_errno(errno));
  }
  return fail(AppError::custom("导出位置里同名的导出文件夹太多，请换个位置"));
}

}  // namespace quarnelle
