#include "services/storyboard/character_ref_images.h"

#include <fmt/format.h>

#include "services/media/data_url.h"
#include "services/story_bible/story_bible_queries.h"
#include "shared/atomic_file.h"
#include "shared/media_path.h"
#include "shared/unicode.h"

namespace quarnelle {

Result<std::string> read_character_ref_image(AppState& state, const std::filesystem::path& data_dir,
                                             std::int64_t character_id) {
  QN_TRY(auto character, state.db.with_lock(load_character, character_id));
  if (!character) return fail(AppError::not_found(fmt::format("角色 '{}' 不存在", character_id)));
  if (!character->ref_image_path || is_blank(*character->ref_image_path)) {
    return fail(AppError::invalid_input("该角色还没有参考图"));
  }
  const std::string_view stored = trim_unicode_whitespace(*character->ref_image_path);
  QN_TRY(std::filesystem::path file, resolve_media_path(data_dir, stored));
  QN_TRY(std::string bytes, read_file_bytes(file));
  return make_data_url(stored_picture_media_type(stored), bytes);
}

}  // namespace quarnelle
