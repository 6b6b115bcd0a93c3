#pragma once
// Records of the storyboard: `StoryboardShot` and `ShotImage`, with their row
// mappers and JSON. The SELECT lists and the mappers come from the stored
// fields of their field tables (database/record_row.h).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/json_columns.h"
#include "database/record_row.h"
#include "database/statement.h"
#include "shared/record_fields.h"

namespace quarnelle {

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

QN_RECORD_FIELDS(quarnelle::StoryboardShot, field("id", &R::id).stored(), field("project_id", &R::project_id).stored(),
                 field("chapter_id", &R::chapter_id).stored(), field("shot_no", &R::shot_no).stored(),
                 field("order_index", &R::order_index).stored(), field("scene", &R::scene).stored(),
                 field("shot_type", &R::shot_type).stored(),
                 field("visual_kind", &R::visual_kind).defaulted().omitted_when_empty().stored(),
                 field("characters", &R::characters).stored_as_text(parse_lenient_text_list),
                 field("action", &R::action).stored(), field("dialogue", &R::dialogue).stored(),
                 field("narration", &R::narration).stored(), field("emotion", &R::emotion).stored(),
                 field("camera", &R::camera).stored(), field("angle", &R::angle).defaulted().stored(),
                 field("composition", &R::composition).defaulted().stored(),
                 field("lens", &R::lens).defaulted().stored(), field("lighting", &R::lighting).defaulted().stored(),
                 field("speaker", &R::speaker).defaulted().stored(), field("image_prompt", &R::image_prompt).stored(),
                 field("negative_prompt", &R::negative_prompt).stored(), field("notes", &R::notes).stored(),
                 field("video_prompt", &R::video_prompt).defaulted().omitted_when_empty().stored(),
                 field("source", &R::source).omitted_when(shot_source_is_ai).stored(),
                 field("image_path", &R::image_path).defaulted().stored(), field("status", &R::status).stored(),
                 field("seed", &R::seed).defaulted().stored(), field("created_at", &R::created_at).stored(),
                 field("updated_at", &R::updated_at).stored(),
                 field("point_id", &R::point_id).defaulted().omitted_when_absent().stored());

namespace quarnelle {

inline constexpr std::string_view kStoryboardShotColumns = database::record_columns<StoryboardShot>();

Result<StoryboardShot> map_storyboard_shot_row(const database::Row& row);
// id, project_id, chapter_id, shot_no, order_index, scene, shot_type,
// visual_kind, characters, action, dialogue, narration, emotion, camera, angle,
// composition, lens, lighting, speaker, image_prompt, negative_prompt, notes,
// video_prompt, source, image_path, status, seed, created_at, updated_at,
// point_id. Left out: visual_kind and video_prompt when empty, source when
// "ai", point_id when absent.
void to_json(nlohmann::ordered_json& out, const StoryboardShot& shot);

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

QN_RECORD_FIELDS(quarnelle::ShotImage, field("id", &R::id).stored(), field("shot_id", &R::shot_id).stored(),
                 field("path", &R::path).stored(), field("source", &R::source).stored(),
                 field("prompt_snapshot", &R::prompt_snapshot).defaulted().stored(),
                 field("seed", &R::seed).defaulted().stored(),
                 field("provider_id", &R::provider_id).defaulted().stored(),
                 field("created_at", &R::created_at).stored());

namespace quarnelle {

inline constexpr std::string_view kShotImageColumns = database::record_columns<ShotImage>();

Result<ShotImage> map_shot_image_row(const database::Row& row);
// Fields in the order above; none left out.
void to_json(nlohmann::ordered_json& out, const ShotImage& image);

}  // namespace quarnelle
