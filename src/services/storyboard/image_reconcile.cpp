/*
 * Compares what the database claims about a chapter's pictures with what the disk holds, and
 * rewrites the shots whose claim fails. The shots are loaded under the lock in one call; file
 * checks then run outside that call, and each repair is a separate update. Once a shot is reset it
 * is no longer "done", so a later run passes over it.
 */
#include "services/storyboard/image_reconcile.h"

#include <string>
#include <system_error>

#include "services/media_tasks/media_job.h"
#include "services/media_tasks/media_tasks.h"
#include "services/storyboard/shot_queries.h"
#include "services/storyboard/shot_store.h"
#include "shared/logging.h"
#include "shared/media_path.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

constexpr std::string_view kDamagedPictureText = "出图文件缺失或损坏（0 字节/内容不完整），已标为失败，请重新出图";

bool is_sound_picture(const std::filesystem::path& data_dir, std::string_view path) {
  auto file = join_media_path_checked(data_dir, path);
  if (!file) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*file, ec)) return false;
  const std::uintmax_t size = std::filesystem::file_size(*file, ec);
  // The error code must be tested too: on failure file_size returns the largest value of its type,
  // which would pass the minimum. A file of 1023 bytes fails, one of 1024 passes.
  return !ec && size >= kMinSoundPictureBytes;
}

// Resets the shot, then fails its image tasks that are "done"; tasks in another state keep it.
void mark_picture_failed(AppState& state, const StoryboardShot& shot, std::string_view path) {
  (void)update_shot_current_image(state, shot.id, std::nullopt, "failed", std::nullopt);
  if (auto tasks = list_media_tasks_for_shot(state, shot.id, "image")) {
    for (const MediaTask& task : *tasks) {
      // The row alone: the repair is answered by its count, not by events.
      if (task.status == "done") MediaJob(state, nullptr, task.id, task.shot_id, task.kind).failed(kDamagedPictureText);
    }
  }
  module_logger("quarnelle_lib::services::storyboard")
      ->warn("分镜 {} 出图对账失败（{} 缺失或损坏），已标记为待重出", shot.id, path);
}

}  // namespace

Result<std::uint64_t> reconcile_chapter_images(AppState& state, const std::filesystem::path& data_dir,
                                               std::int64_t chapter_id) {
  QN_TRY(auto shots, state.db.with_lock(load_chapter_shots, chapter_id));
  std::uint64_t repaired = 0;
  for (const StoryboardShot& shot : shots) {
    if (shot.status != "done" || !shot.image_path) continue;
    const std::string_view path = trim_unicode_whitespace(*shot.image_path);
    // A blank path names no file to check, so such a shot is neither reset nor counted.
    if (path.empty() || is_sound_picture(data_dir, path)) continue;
    mark_picture_failed(state, shot, path);
    ++repaired;
  }
  return repaired;
}

}  // namespace quarnelle
