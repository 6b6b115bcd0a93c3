#pragma once
// Records of the storyboard: `StoryboardShot` and `ShotImage`, with their row
// mappers and JSON. Mappers read the columns in the order of the column lists
// below (see provider_records.h).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/statement.h"
#include "shared/record_fields.h"
#include "database/json_columns.h"

namespace quarnelle {

inline constexpr const char* kStoryboardShotColumns =
    "id, project_id, chapter_id, shot_no, order_index, scene, shot_type, characters, action, dialogue, "
    "narration, image_prompt, negative_prompt, notes, image_path, status, seed, created_at, updated_at, "
    "emotion, camera, speaker, angle, composition, lens, lighting, visual_kind, video_prompt, source, "
    "point_id";

struct StoryboardShot {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  std::int64_t chapter_id = 0;
  std::int64_t shot_no = 0;
  std::int64_t order_index = 0;
  std::string scene;
  std::string shot_type;
  std::vector<std::string> characters;  // lenient: bad JSON reads as empty
  std::string action;
  std::string dialogue;
  std::string narration;
  std::string image_prompt;
  std::string negative_prompt;
  std::string notes;
  std::optional<std::string> image_path;
  std::string status;
  std::optional<std::string> seed;
  std::string created_at;
  std::string updated_at;
  std::string emotion;
  std::string camera;
  std::string speaker;
  std::string angle;
  std::string composition;
  std::string lens;
  std::string lighting;
  std::string visual_kind;
  std::string video_prompt;
  std::string source = "ai";
  std::optional<std::int64_t> point_id;
};

// A shot's source is written only when it is not the usual "ai".
inline bool shot_source_is_ai(const std::string& source) { return source == "ai"; }

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::StoryboardShot, field("id", &R::id).at_column(0),
                 field("project_id", &R::project_id).at_column(1), field("chapter_id", &R::chapter_id).at_column(2),
                 field("shot_no", &R::shot_no).at_column(3), field("order_index", &R::order_index).at_column(4),
                 field("scene", &R::scene).at_column(5), field("shot_type", &R::shot_type).at_column(6),
                 field("visual_kind", &R::visual_kind).defaulted().omitted_when_empty().at_column(26),
                 field("characters", &R::characters).at_text_column(7, parse_lenient_text_list),
                 field("action", &R::action).at_column(8), field("dialogue", &R::dialogue).at_column(9),
                 field("narration", &R::narration).at_column(10), field("emotion", &R::emotion).at_column(19),
                 field("camera", &R::camera).at_column(20), field("angle", &R::angle).defaulted().at_column(22),
                 field("composition", &R::composition).defaulted().at_column(23),
                 field("lens", &R::lens).defaulted().at_column(24),
                 field("lighting", &R::lighting).defaulted().at_column(25),
                 field("speaker", &R::speaker).defaulted().at_column(21),
                 field("image_prompt", &R::image_prompt).at_column(11),
                 field("negative_prompt", &R::negative_prompt).at_column(12), field("notes", &R::notes).at_column(13),
                 field("video_prompt", &R::video_prompt).defaulted().omitted_when_empty().at_column(27),
                 field("source", &R::source).omitted_when(shot_source_is_ai).at_column(28),
                 field("image_path", &R::image_path).defaulted().at_column(14),
                 field("status", &R::status).at_column(15), field("seed", &R::seed).defaulted().at_column(16),
                 field("created_at", &R::created_at).at_column(17), field("updated_at", &R::updated_at).at_column(18),
                 field("point_id", &R::point_id).defaulted().omitted_when_absent().at_column(29));

namespace quarnelle {

Result<StoryboardShot> map_storyboard_shot_row(const database::Row& row);
// id, project_id, chapter_id, shot_no, order_index, scene, shot_type,
// visual_kind, characters, action, dialogue, narration, emotion, camera, angle,
// composition, lens, lighting, speaker, image_prompt, negative_prompt, notes,
// video_prompt, source, image_path, status, seed, created_at, updated_at,
// point_id. Left out: visual_kind and video_prompt when empty, source when
// "ai", point_id when absent.
void to_json(nlohmann::ordered_json& out, const StoryboardShot& shot);

inline constexpr const char* kShotImageColumns =
    "id, shot_id, path, source, prompt_snapshot, seed, provider_id, created_at";

struct ShotImage {
  std::int64_t id = 0;
  std::int64_t shot_id = 0;
  std::string path;
  std::string source;
  std::string prompt_snapshot;
  std::optional<std::string> seed;
  std::optional<std::int64_t> provider_id;
  std::string created_at;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ShotImage, field("id", &R::id).at_column(0), field("shot_id", &R::shot_id).at_column(1),
                 field("path", &R::path).at_column(2), field("source", &R::source).at_column(3),
                 field("prompt_snapshot", &R::prompt_snapshot).defaulted().at_column(4),
                 field("seed", &R::seed).defaulted().at_column(5),
                 field("provider_id", &R::provider_id).defaulted().at_column(6),
                 field("created_at", &R::created_at).at_column(7));

namespace quarnelle {

Result<ShotImage> map_shot_image_row(const database::Row& row);
// Fields in the order above; none left out.
void to_json(nlohmann::ordered_json& out, const ShotImage& image);

}  // namespace quarnelle
