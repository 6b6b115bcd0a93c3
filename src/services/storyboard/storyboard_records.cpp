#include "services/storyboard/storyboard_records.h"

#include "database/json_columns.h"
#include "shared/json_record_writer.h"
#include "database/row_reader.h"

namespace quarnelle {

Result<StoryboardShot> map_storyboard_shot_row(const database::Row& row) {
  StoryboardShot s;
  database::RowReader columns(row);
  QN_CHECK(columns.read(s.id, s.project_id, s.chapter_id, s.shot_no, s.order_index, s.scene, s.shot_type));
  QN_TRY(s.characters, columns.next<std::string>(parse_lenient_text_list));
  QN_CHECK(columns.read(s.action, s.dialogue, s.narration, s.image_prompt, s.negative_prompt, s.notes, s.image_path,
                        s.status, s.seed, s.created_at, s.updated_at, s.emotion, s.camera, s.speaker, s.angle,
                        s.composition, s.lens, s.lighting, s.visual_kind, s.video_prompt, s.source, s.point_id));
  return s;
}

void to_json(nlohmann::ordered_json& out, const StoryboardShot& s) {
  out = nlohmann::ordered_json::object();
  out["id"] = s.id;
  out["project_id"] = s.project_id;
  out["chapter_id"] = s.chapter_id;
  out["shot_no"] = s.shot_no;
  out["order_index"] = s.order_index;
  out["scene"] = s.scene;
  out["shot_type"] = s.shot_type;
  if (!s.visual_kind.empty()) out["visual_kind"] = s.visual_kind;
  out["characters"] = text_list_to_json(s.characters);
  out["action"] = s.action;
  out["dialogue"] = s.dialogue;
  out["narration"] = s.narration;
  out["emotion"] = s.emotion;
  out["camera"] = s.camera;
  out["angle"] = s.angle;
  out["composition"] = s.composition;
  out["lens"] = s.lens;
  out["lighting"] = s.lighting;
  out["speaker"] = s.speaker;
  out["image_prompt"] = s.image_prompt;
  out["negative_prompt"] = s.negative_prompt;
  out["notes"] = s.notes;
  if (!s.video_prompt.empty()) out["video_prompt"] = s.video_prompt;
  if (s.source != "ai") out["source"] = s.source;
  out["image_path"] = json_or_null(s.image_path);
  out["status"] = s.status;
  out["seed"] = json_or_null(s.seed);
  out["created_at"] = s.created_at;
  out["updated_at"] = s.updated_at;
  if (s.point_id) out["point_id"] = *s.point_id;
}

Result<ShotImage> map_shot_image_row(const database::Row& row) {
  ShotImage i;
  database::RowReader columns(row);
  QN_CHECK(columns.read(i.id, i.shot_id, i.path, i.source, i.prompt_snapshot, i.seed, i.provider_id, i.created_at));
  return i;
}

void to_json(nlohmann::ordered_json& out, const ShotImage& i) {
  out = nlohmann::ordered_json::object();
  out["id"] = i.id;
  out["shot_id"] = i.shot_id;
  out["path"] = i.path;
  out["source"] = i.source;
  out["prompt_snapshot"] = i.prompt_snapshot;
  out["seed"] = json_or_null(i.seed);
  out["provider_id"] = json_or_null(i.provider_id);
  out["created_at"] = i.created_at;
}

}  // namespace quarnelle
