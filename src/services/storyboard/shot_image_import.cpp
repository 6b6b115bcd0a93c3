/*
 * Copies picture files into the media folder and records them as candidates of shots. One function
 * carries a single file through the whole path: look up the shot, validate and read the source,
 * write the bytes under a reserved name, measure the result, save the candidate. The file is
 * written and measured before the row is saved, so a failed write leaves no row behind. Both
 * commands take one time stamp per run and call that function inside a guard; the chapter command
 * loops over the shots and turns a file's error into a result row instead of ending the run.
 */
#include "services/storyboard/shot_image_import.h"

#include <system_error>

#include <fmt/format.h>

#include "services/storyboard/shot_picture_state.h"
#include "services/media_tasks/unique_media_file.h"
#include "services/storyboard/shot_store.h"
#include "services/storyboard/image_validation.h"
#include "services/storyboard/shot_image_candidates.h"
#include "services/storyboard/shot_queries.h"
#include "services/storyboard/worker_guard.h"
#include "shared/logging.h"
#include "shared/media_path.h"
#include "shared/time_format.h"

namespace quarnelle {
namespace {

auto logger() { return module_logger("quarnelle_lib::services::storyboard"); }

// The removal error is dropped because the callers are already returning the failure that led
// here.
void remove_quietly(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

}  // namespace

Result<ShotImage> import_shot_image(AppState& state, const std::filesystem::path& data_dir, std::int64_t shot_id,
                                    const std::filesystem::path& source, std::string_view stamp) {
  QN_TRY(StoryboardShot shot, get_storyboard_shot(state, shot_id));
  QN_TRY(ValidatedImage picture, validate_image_file(source));
  const std::string folder = fmt::format("storyboard_images/{}/{}", shot.project_id, shot.chapter_id);
  // The callback builds a name for each attempt number, with the extension taken from the
  // validated picture and not from the source's name. The result is relative to data_dir; that
  // form goes into the candidate, the joined path is used for disk access.
  QN_TRY(std::string relative,
         reserve_unique_media_file(
             data_dir, folder,
             [&](std::uint32_t attempt) { return shot_import_file_name(shot_id, stamp, picture.ext, attempt); },
             picture.bytes));
  const std::filesystem::path written = data_dir / std::filesystem::path(relative);
  std::error_code ec;
  std::uintmax_t actual = std::filesystem::file_size(written, ec);
  // A failed size query counts as 0 bytes, so the message below shows a usable number.
  if (ec) actual = 0;
  if (actual != picture.bytes.size()) {
    remove_quietly(written);
    return fail(AppError::custom(fmt::format(
        "导入落盘校验失败：应写入 {} 字节，实际 {} 字节（磁盘空间不足或写入被中断）", picture.bytes.size(), actual)));
  }
  auto candidate_id = save_shot_image_candidate(
      state, ShotImageCandidate{shot_id, relative, "import", "", std::nullopt, std::nullopt, true});
  if (!candidate_id) {
    remove_quietly(written);
    return fail(std::move(candidate_id).error());
  }
  // The saved row now refers to the file, so failures from here on leave the file in place.
  QN_TRY(auto candidate, state.db.with_lock(load_shot_image, *candidate_id));
  if (!candidate) return fail(AppError::not_found("候选图不存在"));
  return std::move(*candidate);
}

Result<StoryboardShot> import_shot_image_command(AppState& state, const std::filesystem::path& data_dir,
                                                 const Clock& clock, std::int64_t shot_id,
                                                 const std::string& source) {
  const std::string stamp = format_local_time(clock.wall_now(), LocalStampFormat::Compact);
  return run_guarded("图片导入任务异常终止：{}", [&]() -> Result<StoryboardShot> {
    QN_CHECK(import_shot_image(state, data_dir, shot_id, std::filesystem::path(source), stamp));
    return get_storyboard_shot(state, shot_id);
  });
}

Result<std::vector<ImportFileResult>> import_chapter_images(AppState& state, const std::filesystem::path& data_dir,
                                                            const Clock& clock, std::int64_t chapter_id,
                                                            const std::vector<std::string>& sources) {
  const std::string stamp = format_local_time(clock.wall_now(), LocalStampFormat::Compact);
  return run_guarded("图片批量导入任务异常终止：{}", [&]() -> Result<std::vector<ImportFileResult>> {
    if (sources.empty()) return fail(AppError::invalid_input("未选择任何图片文件"));
    QN_TRY(std::vector<StoryboardShot> shots, state.db.with_lock(load_chapter_shots, chapter_id));
    if (shots.empty()) return fail(AppError::invalid_input("本章还没有分镜，无法导入图片"));
    std::vector<ImportFileResult> rows;
    // Files and shots pair up by index. With 5 files and 3 shots, files 0 to 2 are imported, i = 3
    // logs file number 4 and ends the loop, and the result has 3 rows.
    for (std::size_t i = 0; i < sources.size(); ++i) {
      if (i >= shots.size()) {
        logger()->warn("导入图片：第 {} 个文件无对应分镜（镜头数 {}），忽略", i + 1, shots.size());
        break;
      }
      const std::int64_t shot_id = shots[i].id;
      auto imported = import_shot_image(state, data_dir, shot_id, std::filesystem::path(sources[i]),
                                        fmt::format("{}_{}", stamp, i));
      if (imported) {
        rows.push_back({sources[i], true, std::nullopt, shot_id});
      } else {
        logger()->warn("导入图片到分镜 {} 失败（继续后续）: {}", shot_id, display_app_error(imported.error()));
        rows.push_back({sources[i], false, app_error_text(imported.error()), shot_id});
      }
    }
    return rows;
  });
}

}  // namespace quarnelle
