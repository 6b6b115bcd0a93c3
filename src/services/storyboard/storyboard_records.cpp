#include "services/storyboard/storyboard_records.h"

#include "database/json_columns.h"
#include "database/json_write.h"

namespace quarnelle {

Result<StoryboardShot> map_storyboard_shot_row(const database::Row& row) {
  StoryboardShot s;
  QN_TRY(s.id, row.integer(0));
  QN_TRY(s.project_id, row.integer(1));
  QN_TRY(s.chapter_id, row.integer(2));
  QN_TRY(s.shot_no, row.integer(3));
  QN_TRY(s.order_index, row.integer(4));
  QN_TRY(s.scene, row.text(5));
  QN_TRY(s.shot_type, row.text(6));
  QN_TRY(std::string characters, row.text(7));
  s.characters = parse_lenient_text_list(characters);
  QN_TRY(s.action, row.text(8));
  QN_TRY(s.dialogue, row.text(9));
  QN_TRY(s.narration, row.text(10));
  QN_TRY(s.image_prompt, row.text(11));
  QN_TRY(s.negative_prompt, row.text(12));
  QN_TRY(s.notes, row.text(13));
  QN_TRY(s.image_path, row.optional_text(14));
  QN_TRY(s.status, row.text(15));
  QN_TRY(s.seed, row.optional_text(16));
  QN_TRY(s.created_at, row.text(17));
  QN_TRY(s.updated_at, row.text(18));
  QN_TRY(s.emotion, row.text(19));
  QN_TRY(s.camera, row.text(20));
  QN_TRY(s.speaker, row.text(21));
  QN_TRY(s.angle, row.text(22));
  QN_TRY(s.composition, row.text(23));
  QN_TRY(s.lens, row.text(24));
  QN_TRY(s.lighting, row.text(25));
  QN_TRY(s.visual_kind, row.text(26));
  QN_TRY(s.video_prompt, row.text(27));
  QN_TRY(s.source, row.text(28));
  QN_TRY(s.point_id, row.optional_integer(29));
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
  QN_TRY(i.id, row.integer(0));
  QN_TRY(i.shot_id, row.integer(1));
  QN_TRY(i.path, row.text(2));
  QN_TRY(i.source, row.text(3));
  QN_TRY(i.prompt_snapshot, row.text(4));
  QN_TRY(i.seed, row.optional_text(5));
  QN_TRY(i.provider_id, row.optional_integer(6));
  QN_TRY(i.created_at, row.text(7));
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

Result<MediaTask> map_media_task_row(const database::Row& row) {
  MediaTask t;
  QN_TRY(t.id, row.integer(0));
  QN_TRY(t.shot_id, row.integer(1));
  QN_TRY(t.kind, row.text(2));
  QN_TRY(t.provider_id, row.optional_integer(3));
  QN_TRY(t.external_task_id, row.optional_text(4));
  QN_TRY(t.status, row.text(5));
  QN_TRY(t.result_path, row.optional_text(6));
  QN_TRY(t.error, row.optional_text(7));
  QN_TRY(t.created_at, row.text(8));
  QN_TRY(t.updated_at, row.text(9));
  return t;
}

void to_json(nlohmann::ordered_json& out, const MediaTask& t) {
  out = nlohmann::ordered_json::object();
  out["id"] = t.id;
  out["shot_id"] = t.shot_id;
  out["kind"] = t.kind;
  out["provider_id"] = json_or_null(t.provider_id);
  out["external_task_id"] = json_or_null(t.external_task_id);
  out["status"] = t.status;
  out["result_path"] = json_or_null(t.result_path);
  out["error"] = json_or_null(t.error);
  out["created_at"] = t.created_at;
  out["updated_at"] = t.updated_at;
}

}  // namespace quarnelle
