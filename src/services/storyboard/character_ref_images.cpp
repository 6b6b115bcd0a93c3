/*
 * Imports, clears, exports and reads back a character's portrait. The database row holds a path
 * below the data directory, while the bytes live in a media file. Import writes the file first and
 * the column second, so the column is not pointed at a picture that failed to be written. Export
 * and read go the other way through portrait_file, from id to stored path to resolved file.
 * Clearing touches the column and leaves the file where it is.
 */
#include "services/storyboard/character_ref_images.h"

#include <system_error>

#include <fmt/format.h>

#include "database/live_column.h"
#include "services/media_tasks/data_url.h"
#include "services/media_tasks/media_file_copy.h"
#include "services/story_bible/characters.h"
#include "services/story_bible/story_bible_queries.h"
#include "services/storyboard/image_validation.h"
#include "shared/atomic_file.h"
#include "shared/media_folder.h"
#include "shared/media_path.h"
#include "shared/time_format.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

// The portrait's file, once the character and its path are known good.
Result<std::filesystem::path> portrait_file(AppState& state, const std::filesystem::path& data_dir,
                                            std::int64_t character_id, std::string& stored) {
  // The lock is taken for the row load alone; path checks and file reading work on the loaded
  // record afterwards, so slow disk access does not hold up the database.
  QN_TRY(auto character, state.db.with_lock(load_character, character_id));
  if (!character) return fail(character_not_found(character_id));
  if (!character->ref_image_path || is_blank(*character->ref_image_path))
    return fail(AppError::invalid_input("该角色还没有参考图"));
  // The trimmed text also goes out through `stored`, because read_character_ref_image picks the
  // media type from the stored path, not from the resolved one.
  stored = std::string(trim_unicode_whitespace(*character->ref_image_path));
  return resolve_media_path(data_dir, stored);
}

}  // namespace

Result<bool> update_character_ref_image_path(AppState& state, std::int64_t character_id,
                                             const std::optional<std::string>& path) {
  constexpr database::LiveColumn kCharacterRefImagePath{"character", "ref_image_path"};
  return database::update_live_column(state.db, kCharacterRefImagePath, character_id, path);
}

// Builds the path that goes into the column, relative to the data directory. Id 7 with stamp S and
// extension "png" ends in "/7_S.png", so characters never share a name and a later stamp gives a
// new import its own file.
std::string character_ref_path(std::int64_t character_id, std::string_view stamp, std::string_view ext) {
  return fmt::format("{}/{}_{}.{}", kCharacterRefsFolder, character_id, stamp, ext);
}

Result<std::string> import_character_ref_image(AppState& state, const std::filesystem::path& data_dir,
                                               const Clock& clock, std::int64_t character_id,
                                               const std::string& source) {
  const std::string stamp = format_local_time(clock.wall_now(), LocalStampFormat::Compact);
  // The character is looked up before anything is copied, so an unknown id leaves no stray file
  // behind.
  QN_TRY(auto character, state.db.with_lock(load_character, character_id));
  if (!character) return fail(character_not_found(character_id));
  const std::filesystem::path file{source};
  // The NUL test comes first: system calls stop at a NUL, so the file check would otherwise look
  // at a shortened name.
  if (source.find('\0') != std::string::npos || !is_existing_regular_file(file))
    return fail(AppError::invalid_input("参考图文件不存在"));
  // Any file is taken as it is, within the picture import's size cap.
  QN_TRY(std::string bytes, read_import_picture_bytes(file));
  const std::string relative = character_ref_path(character_id, stamp, lowercase_extension(file).value_or("png"));
  QN_CHECK(write_media_file(data_dir, relative, bytes));
  // Reached only after the file is written; if that write fails, the column keeps its previous
  // path.
  QN_CHECK(update_character_ref_image_path(state, character_id, relative));
  return relative;
}

Status clear_character_ref_image(AppState& state, std::int64_t character_id) {
  QN_TRY(bool changed, update_character_ref_image_path(state, character_id, std::nullopt));
  // Setting NULL needs no earlier lookup: an update that changes no row is itself reported as the
  // missing character.
  if (!changed) return fail(character_not_found(character_id));
  return {};
}

Status export_character_ref_image(AppState& state, const std::filesystem::path& data_dir, std::int64_t character_id,
                                  const std::string& destination) {
  std::string stored;
  QN_TRY(std::filesystem::path file, portrait_file(state, data_dir, character_id, stored));
  auto bytes = read_file_bytes(file);
  // Read and write failures share the export prefix, while refusals from portrait_file pass
  // through unchanged.
  if (!bytes) return fail(AppError::custom(fmt::format("导出参考图失败: {}", bytes.error().text)));
  if (auto written = write_file_atomically(std::filesystem::path(destination), *bytes); !written)
    return fail(AppError::custom(fmt::format("导出参考图失败: {}", written.error().text)));
  return {};
}

Result<std::string> read_character_ref_image(AppState& state, const std::filesystem::path& data_dir,
                                             std::int64_t character_id) {
  std::string stored;
  QN_TRY(std::filesystem::path file, portrait_file(state, data_dir, character_id, stored));
  QN_TRY(std::string bytes, read_file_bytes(file));
  return make_data_url(stored_picture_media_type(stored), bytes);
}

}  // namespace quarnelle
