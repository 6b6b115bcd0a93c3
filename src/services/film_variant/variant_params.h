#pragma once
// The parameter document of a film variant (`VariantParams`, stored as the
// variant's `params`), its checks, and the checks of a variant's name, seed
// and background-music file.
//
// Every refusal is InvalidInput with its user-facing text, except a missing
// music file (NotFound).
//
// Thread-safety: pure functions apart from check_bgm_file, which reads file
// metadata.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/film/film_assembly.h"
#include "services/subtitle/ass_document.h"
#include "shared/app_error.h"

namespace quarnelle {

inline constexpr std::int64_t kMaxVariantSeed = 9007199254740991;  // 2^53 − 1
inline constexpr std::size_t kMaxVariantsPerChapter = 50;

// The normalised parameters.
struct VariantSettings {
  std::optional<double> bgm_volume;
  std::optional<std::int64_t> opening_shot_id;
  std::string transition_name = "fade";  // canonical name or "none"
  std::vector<std::int64_t> shuffle_shot_ids;  // first occurrences, in order
  BgmChoice bgm;
  double transition_secs = 0.3;
  std::optional<bool> subtitle_burn;
  std::optional<SubtitleStyle> subtitle_style;
};

Result<VariantSettings> parse_variant_params(const nlohmann::ordered_json& params);

// The trimmed name: 1 to 40 characters.
Result<std::string> check_variant_name(std::string_view name);
Result<std::int64_t> check_variant_seed(std::int64_t seed);

// The absolute path of a stored music file inside `project_bgm` or
// `imported_media` with an accepted audio extension.
Result<std::filesystem::path> check_bgm_file(const std::filesystem::path& data_dir, std::string_view path);

}  // namespace quarnelle
