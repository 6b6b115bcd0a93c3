#include "services/projects/project_records.h"

#include "database/json_columns.h"
#include "database/json_write.h"
#include "database/row_reader.h"

namespace quarnelle {

Result<Project> map_project_row(const database::Row& row) {
  Project p;
  database::RowReader columns(row);
  QN_CHECK(columns.read(p.id, p.title, p.genre, p.summary, p.word_goal, p.status, p.cover_path, p.created_at,
                        p.updated_at, p.word_count, p.chapter_count, p.art_style, p.style_prompt, p.bgm_path,
                        p.bgm_volume, p.content_type, p.style_sample, p.product_id));
  return p;
}

void to_json(nlohmann::ordered_json& out, const Project& p) {
  out = nlohmann::ordered_json::object();
  out["id"] = p.id;
  out["title"] = p.title;
  out["genre"] = p.genre;
  out["summary"] = p.summary;
  out["word_goal"] = p.word_goal;
  out["status"] = p.status;
  out["cover_path"] = json_or_null(p.cover_path);
  out["art_style"] = p.art_style;
  out["style_prompt"] = p.style_prompt;
  out["style_sample"] = p.style_sample;
  out["bgm_path"] = json_or_null(p.bgm_path);
  out["bgm_volume"] = p.bgm_volume;
  out["content_type"] = p.content_type;
  out["word_count"] = p.word_count;
  out["chapter_count"] = p.chapter_count;
  out["created_at"] = p.created_at;
  out["updated_at"] = p.updated_at;
  if (p.product_id) out["product_id"] = *p.product_id;
}

Result<Chapter> map_chapter_row(const database::Row& row) {
  Chapter c;
  database::RowReader columns(row);
  QN_CHECK(columns.read(c.id, c.project_id, c.volume, c.title, c.content, c.word_count, c.order_index, c.outline,
                        c.summary, c.created_at, c.updated_at));
  return c;
}

void to_json(nlohmann::ordered_json& out, const Chapter& c) {
  out = nlohmann::ordered_json::object();
  out["id"] = c.id;
  out["project_id"] = c.project_id;
  out["volume"] = c.volume;
  out["title"] = c.title;
  out["content"] = c.content;
  out["word_count"] = c.word_count;
  out["order_index"] = c.order_index;
  out["outline"] = c.outline;
  out["summary"] = c.summary;
  out["created_at"] = c.created_at;
  out["updated_at"] = c.updated_at;
}

Result<Character> map_character_row(const database::Row& row) {
  Character c;
  database::RowReader columns(row);
  QN_CHECK(columns.read(c.id, c.project_id, c.name, c.role, c.one_liner, c.appearance, c.personality, c.relations));
  QN_TRY(c.traits, columns.next<std::string>(parse_lenient_text_list));
  QN_CHECK(columns.read(c.notes, c.ref_image_path, c.seed, c.lora_tag, c.created_at, c.updated_at, c.image_prompt,
                        c.voice_id, c.voice_style));
  return c;
}

void to_json(nlohmann::ordered_json& out, const Character& c) {
  out = nlohmann::ordered_json::object();
  out["id"] = c.id;
  out["project_id"] = c.project_id;
  out["name"] = c.name;
  out["role"] = c.role;
  out["one_liner"] = c.one_liner;
  out["appearance"] = c.appearance;
  out["personality"] = c.personality;
  out["relations"] = c.relations;
  out["traits"] = text_list_to_json(c.traits);
  out["notes"] = c.notes;
  out["ref_image_path"] = json_or_null(c.ref_image_path);
  out["seed"] = json_or_null(c.seed);
  out["lora_tag"] = json_or_null(c.lora_tag);
  out["image_prompt"] = c.image_prompt;
  out["voice_id"] = c.voice_id;
  out["voice_style"] = c.voice_style;
  out["created_at"] = c.created_at;
  out["updated_at"] = c.updated_at;
}

}  // namespace quarnelle
