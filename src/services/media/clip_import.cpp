#include "services/media/clip_import.h"

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "services/media/video_probe.h"
#include "services/media_tasks/media_job.h"
#include "services/media_tasks/media_tasks.h"
#include "services/media_tasks/unique_media_file.h"
#include "services/storyboard/not_found.h"
#include "services/storyboard/shot_queries.h"
#include "shared/ascii.h"
#include "shared/atomic_file.h"
#include "shared/input_file.h"
#include "shared/logging.h"
#include "shared/media_path.h"
#include "shared/time_format.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

constexpr std::array<std::string_view, 7> kBoxTypes{"ftyp", "moov", "mdat", "wide", "free", "skip", "pnot"};

bool names_regular_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Copies through a temporary file beside `target` renamed over it, so a
// failed copy leaves an earlier file of that name whole.
Status copy_file_replacing(const std::filesystem::path& source, const std::filesystem::path& target) {
  QN_TRY(auto out, ReplacementFile::create(target));
  QN_CHECK(copy_file_to_fd(source, out.fd()));
  return out.commit();
}

}  // namespace

bool looks_like_video_container(std::string_view head, std::uint64_t file_size) {
  if (head.size() >= 4 && head.substr(0, 4) == std::string_view("\x1A\x45\xDF\xA3", 4)) return true;
  if (head.size() < 8) return false;
  bool known_box = false;
  for (std::string_view type : kBoxTypes) known_box = known_box || head.substr(4, 4) == type;
  if (!known_box) return false;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(head[i])); };
  const std::uint64_t box_size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
  return box_size == 0 || box_size == 1 || (box_size >= 8 && box_size <= file_size);
}

std::string imported_clip_extension(const std::filesystem::path& source) {
  std::string ext = source.extension().string();
  if (ext.size() <= 1 || !is_valid_utf8(ext)) return "mp4";
  return ascii_lower(ext.substr(1));
}

namespace {

Result<MediaTask> copy_in_shot_video(AppState& state, const std::filesystem::path& data_dir, std::int64_t shot_id,
                                     std::string_view src_path, std::string_view stamp) {
  QN_TRY(auto shot, state.db.with_lock(load_storyboard_shot, shot_id));
  if (!shot) return fail(AppError::not_found(shot_not_found_text(shot_id)));
  const std::filesystem::path source{std::string(src_path)};
  if (src_path.find('\0') != std::string_view::npos || !names_regular_file(source))
    return fail(AppError::invalid_input("视频文件不存在"));

  // Checked, sniffed and copied through one descriptor: the path may name
  // another file (a FIFO) a moment later.
  auto opened = InputFile::try_open(source, kNoFileSizeCap);
  if (!opened && opened.error().kind == InputFileRefusal::Kind::System)
    return fail(AppError::io(fmt::format("无法打开文件: {}", source.string())));
  if (!opened) return fail(AppError::invalid_input("视频文件不存在"));
  const InputFile& input = *opened;
  auto head = input.read_head(8);
  if (!head) return fail(AppError::io(fmt::format("读取文件失败: {}", source.string())));
  if (!looks_like_video_container(*head, input.size()))
    return fail(AppError::invalid_input("文件内容不是受支持的视频（mp4 / mov / m4v / webm / mkv），请确认选对了文件"));
  // Said now, not when a film fails on it later.
  if (auto problem = clip_content_problem(input, source))
    return fail(AppError::invalid_input(fmt::format("视频文件无法读取：{}，请换一个完整的视频文件再导入", *problem)));

  // A fresh name also within one second: an earlier import's row keeps its file.
  const std::string folder = fmt::format("storyboard_videos/{}/{}", shot->project_id, shot->chapter_id);
  const std::string ext = imported_clip_extension(source);
  QN_TRY(auto relative,
         copy_into_unique_media_file(
             data_dir, folder,
             [&](std::uint32_t attempt) { return shot_import_file_name(shot_id, stamp, ext, attempt); }, input));

  // An import has no job to follow: its row sends no events.
  QN_TRY(const MediaJob media, MediaJob::open(state, nullptr, shot_id, "video", std::nullopt));
  if (auto completed = media.done(relative); !completed) {
    media.failed(display_app_error(completed.error()));
    return fail(std::move(completed.error()));
  }
  return media.stored_row(MissingRowText::Plain);
}

}  // namespace

Result<MediaTask> import_shot_video(AppState& state, const std::filesystem::path& data_dir, std::int64_t shot_id,
                                    std::string_view src_path, std::string_view stamp) {
  auto imported = copy_in_shot_video(state, data_dir, shot_id, src_path, stamp);
  if (imported) return imported;
  return fail(explain_disk_full(
      std::move(imported).error(),
      "视频没有导入（分镜原有的视频保持原样，没有留下写了一半的文件）：请清理磁盘、腾出空间后重新导入"));
}

Result<MediaTask> import_shot_video_command(AppState& state, const std::filesystem::path& data_dir, Clock& clock,
                                            std::int64_t shot_id, std::string src_path) {
  return import_shot_video(state, data_dir, shot_id, src_path,
                           format_local_time(clock.wall_now(), LocalStampFormat::Compact));
}

Result<std::uint64_t> import_chapter_videos(AppState& state, const std::filesystem::path& data_dir, Clock& clock,
                                            std::int64_t chapter_id, std::vector<std::string> src_paths) {
  const std::string stamp = format_local_time(clock.wall_now(), LocalStampFormat::Compact);
  if (src_paths.empty()) return fail(AppError::invalid_input("未选择任何视频文件"));
  QN_TRY(auto shots, state.db.with_lock(load_chapter_shots, chapter_id));
  if (shots.empty()) return fail(AppError::invalid_input("本章还没有分镜，无法导入视频"));
  auto log = module_logger("quarnelle_lib::services::media");
  std::uint64_t imported = 0;
  for (std::size_t i = 0; i < src_paths.size(); ++i) {
    if (i >= shots.size()) {
      log->warn("导入视频：第 {} 个文件无对应分镜（镜头数 {}），忽略", i + 1, shots.size());
      break;
    }
    auto task = import_shot_video(state, data_dir, shots[i].id, src_paths[i], fmt::format("{}_{}", stamp, i));
    if (task) {
      ++imported;
    } else {
      log->warn("导入视频到分镜 {} 失败（继续后续）: {}", shots[i].id, display_app_error(task.error()));
    }
  }
  return imported;
}

Status export_media_file(const std::filesystem::path& data_dir, std::string rel_path, std::string dest) {
  auto source = resolve_media_path(data_dir, rel_path);
  if (!source)
    return fail(AppError::invalid_input(
        "relPath 只能是媒体产物的相对路径（取自分镜的 image_path、媒体任务的 result_path 等，如 "
        "storyboard_images/…），不接受绝对路径或其它目录"));
  if (!names_regular_file(*source)) return fail(AppError::not_found("文件不存在或已被删除"));
  QN_CHECK(check_path_has_no_nul(std::filesystem::path(dest)));
  return copy_file_replacing(*source, std::filesystem::path(dest));
}

}  // namespace quarnelle
