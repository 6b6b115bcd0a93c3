#include "services/media/shot_image_data_url.h"

#include "services/media_tasks/data_url.h"
#include "services/storyboard/shot_queries.h"
#include "services/storyboard/shot_store.h"
#include "shared/atomic_file.h"
#include "shared/media_path.h"
#include "shared/unicode.h"

namespace quarnelle {

Result<std::string> shot_image_data_url(AppState& state, const std::filesystem::path& data_dir,
                                        std::int64_t shot_id) {
  QN_TRY(StoryboardShot shot, get_storyboard_shot(state, shot_id));
  return loaded_shot_image_data_url(data_dir, shot);
}

Result<std::string> loaded_shot_image_data_url(const std::filesystem::path& data_dir, const StoryboardShot& shot) {
  if (!shot.image_path || is_blank(*shot.image_path)) return fail(AppError::invalid_input("该分镜还没有出图"));
  QN_TRY(std::filesystem::path file, resolve_media_path(data_dir, *shot.image_path));
  QN_TRY(std::string bytes, read_file_bytes(file));
  return make_data_url(stored_picture_media_type(*shot.image_path), bytes);
}

}  // namespace quarnelle
