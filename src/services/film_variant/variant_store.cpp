/*
 * Stores film variants in the film_variant table and guards what may be written there. Create and
 * update check the name, the parameter document, the shots it refers to and the seed first, then
 * write under the database lock and read the row back for the caller. Deletion only stamps
 * deleted_at, and the listing, the per-chapter count and later writes skip stamped rows. A variant
 * that is queued or rendering cannot be deleted, which is asked of the render registry.
 */
#include "services/film_variant/variant_store.h"

#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <set>

#include "database/statement.h"
#include "services/projects/chapter_membership.h"
#include "services/chapters/chapter_queries.h"
#include "services/film/film_queries.h"
#include "services/film_variant/not_found.h"
#include "services/film_variant/render_registry.h"
#include "services/projects/project_queries.h"
#include "services/storyboard/shot_queries.h"
#include "shared/json_decode/record_fields_reader.h"
#include "shared/random.h"

namespace quarnelle {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

AppError variant_missing(std::int64_t id) { return AppError::not_found(variant_not_found_text(id)); }

// Serves twice: before a change it turns a missing row into the not-found error, and after a write
// it returns the variant as the database holds it. It takes the lock itself, so it is called
// outside the other lock holds.
Result<FilmVariant> reload(AppState& state, std::int64_t id) {
  QN_TRY(auto variant, state.db.with_lock(load_film_variant, id));
  if (!variant) return fail(variant_missing(id));
  return *variant;
}

// Takes eight random bytes, or the clock in nanoseconds if none can be had, so choosing a seed
// cannot fail. The final AND keeps the result from exceeding kMaxVariantSeed.
std::int64_t fresh_seed() {
  std::uint64_t value = 0;
  if (auto bytes = random_bytes(8)) {
    std::memcpy(&value, bytes->data(), 8);
  } else {
    value = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
  }
  return static_cast<std::int64_t>(value & static_cast<std::uint64_t>(kMaxVariantSeed));
}

// A stored value that is not JSON reads back as a JSON string; either way the
// value is written as compact JSON.
std::string compact(const ojson& params) { return params.dump(); }

}  // namespace

// The names and members read here come from the QN_RECORD_FIELDS list in the header, so a new
// input field must be added there too.
DecodeResult<FilmVariantInput> decode_record(const ojson& value, RecordTag<FilmVariantInput>) {
  return read_record_fields<FilmVariantInput>(value);
}

Result<std::vector<FilmVariant>> list_film_variants(AppState& state, std::int64_t chapter_id) {
  return state.db.with_lock([&](database::Connection& connection) -> Result<std::vector<FilmVariant>> {
    // The selected columns and map_film_variant_row must agree, so a change to one needs the other
    // checked.
    QN_TRY(auto statement, connection.prepare(fmt::format(
                               "SELECT {} FROM film_variant WHERE chapter_id = ?1 AND deleted_at IS NULL ORDER BY id",
                               kFilmVariantColumns)));
    QN_CHECK(statement.bind(1, chapter_id));
    return database::collect_rows(statement, map_film_variant_row);
  });
}

// Writes the values as given, without checking name, references, seed or the per-chapter limit, so
// the caller must have done so. Here params is already serialised text.
Result<std::int64_t> insert_film_variant(AppState& state, std::int64_t project_id, std::int64_t chapter_id,
                                         const std::string& name, const std::string& params, std::int64_t seed) {
  return state.db.with_lock([&](database::Connection& connection) -> Result<std::int64_t> {
    QN_TRY(auto statement, connection.prepare("INSERT INTO film_variant (project_id, chapter_id, name, params, seed) "
                                              "VALUES (?1, ?2, ?3, ?4, ?5)"));
    QN_CHECK(statement.bind_all(project_id, chapter_id, name, params, seed));
    QN_CHECK(statement.run());
    // Read within the same lock hold as the insert, because another insert on this connection
    // would replace the value.
    return connection.last_insert_rowid();
  });
}

Status validate_variant_refs(AppState& state, const fs::path& data_dir, std::int64_t chapter_id,
                             const VariantSettings& settings) {
  QN_TRY(auto shots, state.db.with_lock(load_chapter_shots, chapter_id));
  std::set<std::int64_t> ids;
  for (const auto& shot : shots) ids.insert(shot.id);
  if (settings.opening_shot_id && !ids.contains(*settings.opening_shot_id)) {
    return fail(AppError::invalid_input(
        fmt::format("开场镜（分镜 id {}）不在本章（已删除或属于别的章）", *settings.opening_shot_id)));
  }
  // Collects all the unknown ids before failing, so one message names them together. With live
  // shots {1, 2, 3} and shuffled shots {2, 7, 9}, it reports 2 missing shots, ids 7 and 9.
  std::vector<std::string> missing;
  for (std::int64_t id : settings.shuffle_shot_ids) {
    if (!ids.contains(id)) missing.push_back(std::to_string(id));
  }
  if (!missing.empty()) {
    return fail(AppError::invalid_input(
        fmt::format("可乱序镜头里有 {} 个镜头已删除或不在本章（分镜 id {}），请把它们从可乱序镜头里移除后再保存",
                    missing.size(), fmt::join(missing, "、"))));
  }
  // The path matters only in File mode; in other modes it is not looked at.
  if (settings.bgm.mode == BgmChoice::Mode::File) QN_CHECK(check_bgm_file(data_dir, settings.bgm.path));
  return {};
}

// A variant's own row can outlive its project or chapter, so both are looked up again before an
// update. The project is checked first, and its message is the one shown if both are gone.
Status check_variant_owner(AppState& state, const FilmVariant& variant) {
  QN_TRY(auto project, state.db.with_lock(load_project_row, variant.project_id));
  if (!project) {
    return fail(AppError::invalid_input(fmt::format("变体「{}」所属的作品已删除，不能再修改或渲染", variant.name)));
  }
  QN_TRY(auto chapter, state.db.with_lock(load_chapter_row, variant.chapter_id));
  if (!chapter) {
    return fail(AppError::invalid_input(fmt::format("变体「{}」所属的章节已删除，不能再修改或渲染", variant.name)));
  }
  return {};
}

// The checks run from the ids to the seed, and the first failure ends the call with nothing
// written. A seed given by the caller is validated, while an absent one is drawn by fresh_seed.
Result<FilmVariant> create_film_variant(AppState& state, const fs::path& data_dir, const FilmVariantInput& input) {
  if (!input.project_id) return fail(AppError::invalid_input("缺少作品 id"));
  if (!input.chapter_id) return fail(AppError::invalid_input("缺少章节 id"));
  QN_CHECK(ensure_chapter_in_project(state, *input.project_id, *input.chapter_id));
  QN_TRY(std::string name, check_variant_name(input.name.value_or("")));
  const ojson params = input.params.value_or(ojson{{"version", 1}});
  // The parsed settings serve only for checking; the document itself is what gets stored.
  QN_TRY(VariantSettings settings, parse_variant_params(params));
  QN_CHECK(validate_variant_refs(state, data_dir, *input.chapter_id, settings));
  std::int64_t seed = 0;
  if (input.seed) {
    QN_TRY(seed, check_variant_seed(*input.seed));
  } else {
    seed = fresh_seed();
  }
  // The count and the insert run under one lock hold, so two creates cannot
  // pass the limit together.
  QN_TRY(std::int64_t id, state.db.with_lock([&](database::Connection& connection) -> Result<std::int64_t> {
    QN_TRY(auto statement,
           connection.prepare("SELECT COUNT(*) FROM film_variant WHERE chapter_id = ?1 AND deleted_at IS NULL"));
    QN_CHECK(statement.bind(1, *input.chapter_id));
    QN_TRY(auto count, database::first_row(
                           statement, [](const database::Row& row) -> Result<std::int64_t> { return row.integer(0); }));
    // Only live variants are counted, so deleting one frees a place. A chapter already holding
    // exactly kMaxVariantsPerChapter is refused another.
    if (count.value_or(0) >= static_cast<std::int64_t>(kMaxVariantsPerChapter)) {
      return fail(AppError::invalid_input(fmt::format("每章最多 {} 个变体，请先删掉不用的", kMaxVariantsPerChapter)));
    }
    QN_TRY(auto insert, connection.prepare("INSERT INTO film_variant (project_id, chapter_id, name, params, seed) "
                                           "VALUES (?1, ?2, ?3, ?4, ?5)"));
    QN_CHECK(insert.bind_all(*input.project_id, *input.chapter_id, name, compact(params), seed));
    QN_CHECK(insert.run());
    return connection.last_insert_rowid();
  }));
  return reload(state, id);
}

// Absent input members keep their stored values, and project_id and chapter_id are ignored, so a
// variant cannot be moved to another chapter this way.
Result<FilmVariant> update_film_variant(AppState& state, const fs::path& data_dir, std::int64_t id,
                                        const FilmVariantInput& input) {
  QN_TRY(FilmVariant variant, reload(state, id));
  QN_CHECK(check_variant_owner(state, variant));
  std::string name = variant.name;
  if (input.name) {
    QN_TRY(name, check_variant_name(*input.name));
  }
  ojson params = variant.params;
  // References are checked only when new params arrive. A plain rename therefore still works after
  // a shot named in the stored params has been deleted. The check uses the variant's own chapter,
  // not the one in the input.
  if (input.params) {
    QN_TRY(VariantSettings settings, parse_variant_params(*input.params));
    QN_CHECK(validate_variant_refs(state, data_dir, variant.chapter_id, settings));
    params = *input.params;
  }
  std::int64_t seed = variant.seed;
  if (input.seed) {
    QN_TRY(seed, check_variant_seed(*input.seed));
  }
  QN_CHECK(state.db.with_lock([&](database::Connection& connection) -> Status {
    // All three columns are written each time, with unchanged ones getting their old values back.
    // The deleted_at condition keeps a deleted row from being altered.
    QN_TRY(auto statement,
           connection.prepare("UPDATE film_variant SET name = ?2, params = ?3, seed = ?4, "
                              "updated_at = datetime('now', 'localtime') WHERE id = ?1 AND deleted_at IS NULL"));
    QN_CHECK(statement.bind_all(id, name, compact(params), seed));
    return statement.run();
  }));
  return reload(state, id);
}

Status delete_film_variant(AppState& state, AppHandle& handle, std::int64_t id) {
  // Loading first gives the not-found error for an unknown id and supplies the name for the
  // refusal message.
  QN_TRY(FilmVariant variant, reload(state, id));
  if (film_render_registry(handle).queue_state(id) != "idle") {
    return fail(AppError::invalid_input(fmt::format("变体「{}」正在渲染或排队中，请先取消再删除", variant.name)));
  }
  return state.db.with_lock([&](database::Connection& connection) -> Status {
    // The row stays in the table with its deletion time. The deleted_at condition keeps a repeated
    // delete from overwriting the first time.
    QN_TRY(auto statement, connection.prepare("UPDATE film_variant SET deleted_at = datetime('now', 'localtime') "
                                              "WHERE id = ?1 AND deleted_at IS NULL"));
    QN_CHECK(statement.bind(1, id));
    return statement.run();
  });
}

}  // namespace quarnelle
