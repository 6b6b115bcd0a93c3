#pragma once
// Film variants: named alternative cuts of one chapter's film, with their
// stored parameter document. Create, update, soft-delete and list, with every
// check made before anything is written.
//
// Thread-safety: any thread; each statement takes the database lock.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/state.h"
#include "services/film/film_records.h"
#include "services/film_variant/variant_params.h"
#include "shared/app_error.h"
#include "shared/json_decode/decode_result.h"
#include "shared/record_fields.h"

namespace quarnelle {

// Argument `input` of create_film_variant and update_film_variant; null
// members count as absent.
struct FilmVariantInput {
  std::optional<std::int64_t> project_id;
  std::optional<std::int64_t> chapter_id;
  std::optional<std::string> name;
  std::optional<nlohmann::ordered_json> params;
  std::optional<std::int64_t> seed;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::FilmVariantInput, field("project_id", &R::project_id), field("chapter_id", &R::chapter_id),
                 field("name", &R::name), field("params", &R::params), field("seed", &R::seed));

namespace quarnelle {

DecodeResult<FilmVariantInput> decode_record(const nlohmann::ordered_json& value, RecordTag<FilmVariantInput>);

// The chapter's live variants in id order.
Result<std::vector<FilmVariant>> list_film_variants(AppState& state, std::int64_t chapter_id);
Result<std::int64_t> insert_film_variant(AppState& state, std::int64_t project_id, std::int64_t chapter_id,
                                         const std::string& name, const std::string& params, std::int64_t seed);

// The opening and shuffled shots are live shots of the chapter; a music file
// passes check_bgm_file.
Status validate_variant_refs(AppState& state, const std::filesystem::path& data_dir, std::int64_t chapter_id,
                             const VariantSettings& settings);
// The variant's project and chapter are still live.
Status check_variant_owner(AppState& state, const FilmVariant& variant);

Result<FilmVariant> create_film_variant(AppState& state, const std::filesystem::path& data_dir,
                                        const FilmVariantInput& input);
Result<FilmVariant> update_film_variant(AppState& state, const std::filesystem::path& data_dir, std::int64_t id,
                                        const FilmVariantInput& input);
// Refused while the variant is queued or rendering.
Status delete_film_variant(AppState& state, AppHandle& handle, std::int64_t id);

}  // namespace quarnelle
