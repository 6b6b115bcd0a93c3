/*
 * Brings the user's own audio files into the media folder and records each as a finished task of a
 * shot. A single import checks the source, writes a copy under a reserved name, verifies its size
 * and only then creates and completes the task row. Failures after the write remove the copy when
 * the size is wrong or the row cannot be opened or completed. The chapter form runs the single
 * import once per pair of file and shot and turns each outcome into a result row.
 */
#include "services/media/audio_import.h"

#include <system_error>

#include <fmt/format.h>

#include "services/media/audio_probe.h"
#include "services/media_tasks/media_job.h"
#include "services/media_tasks/media_tasks.h"
#include "services/media_tasks/unique_media_file.h"
#include "services/storyboard/not_found.h"
#include "services/storyboard/shot_queries.h"
#include "shared/logging.h"
#include "shared/time_format.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;

void remove_quietly(const fs::path& file) {
  // The error code overload does not throw and its result is dropped, so a failed cleanup cannot
  // replace the error the caller is about to return.
  std::error_code ignored;
  fs::remove(file, ignored);
}

}  // namespace

Result<MediaTask> import_shot_audio(AppState& state, const fs::path& data_dir, std::int64_t shot_id,
                                    std::string_view src_path, std::string_view stamp) {
  // The shot is loaded first because its project and chapter ids name the target folder, and an
  // unknown shot is refused before any file is touched.
  QN_TRY(auto shot, state.db.with_lock(load_storyboard_shot, shot_id));
  if (!shot) return fail(AppError::not_found(shot_not_found_text(shot_id)));
  // The bytes stored are read from the descriptor the checks read.
  QN_TRY(CheckedAudio checked, open_checked_audio(src_path));
  const AcceptedAudio& accepted = checked.accepted;
  QN_TRY(auto bytes, checked.file.read_all());
  const std::string folder = fmt::format("storyboard_audios/{}/{}", shot->project_id, shot->chapter_id);
  QN_TRY(
      auto relative,
      reserve_unique_media_file(
          data_dir, folder,
          [&](std::uint32_t attempt) { return shot_import_file_name(shot_id, stamp, accepted.ext, attempt); }, bytes));
  const fs::path written = data_dir / relative;
  std::error_code error;
  const std::uint64_t size = fs::file_size(written, error);
  // When the size cannot be read, 0 is reported as the actual size instead of the error value
  // file_size returns.
  const std::uint64_t actual = error ? 0 : size;
  if (actual != bytes.size()) {
    remove_quietly(written);
    return fail(AppError::custom(fmt::format(
        "导入落盘校验失败：应写入 {} 字节，实际 {} 字节（磁盘空间不足或写入被中断）", bytes.size(), actual)));
  }
  // An import has no job to follow: its row sends no events.
  auto media = MediaJob::open(state, nullptr, shot_id, "tts", std::nullopt);
  if (!media) {
    // Without a task row nothing would refer to the copy, so it is removed.
    remove_quietly(written);
    return fail(std::move(media.error()));
  }
  // The row exists by now, so it is marked failed before the copy goes; otherwise it would stay
  // unfinished. The relative path is what gets recorded.
  if (auto completed = media->done(relative); !completed) {
    media->failed("导入落库失败");
    remove_quietly(written);
    return fail(std::move(completed.error()));
  }
  return media->stored_row(MissingRowText::Plain);
}

Result<std::vector<ImportFileResult>> import_chapter_audio_files(AppState& state, const fs::path& data_dir,
                                                                 std::string_view stamp, std::int64_t chapter_id,
                                                                 const std::vector<std::string>& paths) {
  if (paths.empty()) return fail(AppError::invalid_input("未选择任何音频文件"));
  QN_TRY(auto shots, state.db.with_lock(load_chapter_shots, chapter_id));
  if (shots.empty()) return fail(AppError::invalid_input("本章还没有分镜，无法导入配音"));
  auto log = module_logger("quarnelle_lib::services::tts");
  std::vector<ImportFileResult> rows;
  // Pairs by index and stops at the shorter list: three files and two shots give two rows, and the
  // third file gets only the warning below.
  for (std::size_t i = 0; i < paths.size() && i < shots.size(); ++i) {
    // The index is added to the stamp, so the files of one batch carry different stamps, such as
    // S_0 and S_1 for stamp S.
    auto task = import_shot_audio(state, data_dir, shots[i].id, paths[i], fmt::format("{}_{}", stamp, i));
    if (task) {
      rows.push_back(ImportFileResult{paths[i], true, std::nullopt, shots[i].id});
    } else {
      log->warn("导入配音到分镜 {} 失败（继续后续）: {}", shots[i].id, display_app_error(task.error()));
      // A failed file becomes a row with its error text and the loop goes on, so the call succeeds
      // even when every file fails. Callers must look at the rows.
      rows.push_back(ImportFileResult{paths[i], false, app_error_text(task.error()), shots[i].id});
    }
  }
  if (paths.size() > shots.size())
    log->warn("导入配音：第 {} 个文件无对应分镜（镜头数 {}），忽略", shots.size() + 1, shots.size());
  return rows;
}

Result<MediaTask> import_shot_audio_command(AppState& state, const fs::path& data_dir, Clock& clock,
                                            std::int64_t shot_id, std::string src_path) {
  return import_shot_audio(state, data_dir, shot_id, src_path,
                           format_local_time(clock.wall_now(), LocalStampFormat::Compact));
}

Result<std::vector<ImportFileResult>> import_chapter_audios(AppState& state, const fs::path& data_dir, Clock& clock,
                                                            std::int64_t chapter_id,
                                                            std::vector<std::string> src_paths) {
  // The clock is read once, so the whole batch shares one base stamp.
  return import_chapter_audio_files(state, data_dir, format_local_time(clock.wall_now(), LocalStampFormat::Compact),
                                    chapter_id, src_paths);
}

}  // namespace quarnelle
