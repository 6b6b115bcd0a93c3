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

Result<ShotImage> map_shot_image_row(const database::Row& row);
// Fields in the order above; none left out.
void to_json(nlohmann::ordered_json& out, const ShotImage& image);

}  // namespace quarnelle
