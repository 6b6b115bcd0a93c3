#include "services/projects/project_records.h"

#include "database/json_columns.h"
#include "database/json_write.h"

namespace quarnelle {

Result<Project> map_project_row(const database::Row& row) {
  Project p;
  QN_TRY(p.id, row.integer(0));
  QN_TRY(p.title, row.text(1));
  QN_TRY(p.genre, row.text(2));
  QN_TRY(p.summary, row.text(3));
  QN_TRY(p.word_goal, row.integer(4));
  QN_TRY(p.status, row.text(5));
  QN_TRY(p.cover_path, row.optional_text(6));
  QN_TRY(p.created_at, row.text(7));
  QN_TRY(p.updated_at, row.text(8));
  QN_TRY(p.word_count, row.integer(9));
  QN_TRY(p.chapter_count, row.integer(10));
  QN_TRY(p.art_style, row.text(11));
  QN_TRY(p.style_prompt, row.text(12));
  QN_TRY(p.bgm_path, row.optional_text(13));
  QN_TRY(p.bgm_volume, row.real(14));
  QN_TRY(p.content_type, row.text(15));
  QN_TRY(p.style_sample, row.text(16));
  QN_TRY(p.product_id, row.optional_integer(17));
  return p;
}

namespace {

// The one list of a work's members, for the tree and for the text.
template <class Members>
void write_project_members(Members&& out, const Project& p) {
  out.add("id", p.id)
      .add("title", p.title)
      .add("genre", p.genre)
      .add("summary", p.summary)
      .add("word_goal", p.word_goal)
      .add("status", p.status)
      .add("cover_path", p.cover_path)
      .add("art_style", p.art_style)
      .add("style_prompt", p.style_prompt)
      .add("style_sample", p.style_sample)
      .add("bgm_path", p.bgm_path)
      .add("bgm_volume", p.bgm_volume)
      .add("content_type", p.content_type)
      .add("word_count", p.word_count)
      .add("chapter_count", p.chapter_count)
      .add("created_at", p.created_at)
      .add("updated_at", p.updated_at)
      .add_if_present("product_id", p.product_id);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const Project& p) { write_project_members(JsonRecordWriter(out, 18), p); }

void write_json(JsonTextWriter& out, const Project& p) { write_project_members(out.object(), p); }

Result<Chapter> map_chapter_row(const database::Row& row) {
  Chapter c;
  QN_TRY(c.id, row.integer(0));
  QN_TRY(c.project_id, row.integer(1));
  QN_TRY(c.volume, row.text(2));
  QN_TRY(c.title, row.text(3));
  QN_TRY(c.content, row.text(4));
  QN_TRY(c.word_count, row.integer(5));
  QN_TRY(c.order_index, row.integer(6));
  QN_TRY(c.outline, row.text(7));
  QN_TRY(c.summary, row.text(8));
  QN_TRY(c.created_at, row.text(9));
  QN_TRY(c.updated_at, row.text(10));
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
  QN_TRY(c.id, row.integer(0));
  QN_TRY(c.project_id, row.integer(1));
  QN_TRY(c.name, row.text(2));
  QN_TRY(c.role, row.text(3));
  QN_TRY(c.one_liner, row.text(4));
  QN_TRY(c.appearance, row.text(5));
  QN_TRY(c.personality, row.text(6));
  QN_TRY(c.relations, row.text(7));
  QN_TRY(std::string traits, row.text(8));
  c.traits = parse_lenient_text_list(traits);
  QN_TRY(c.notes, row.text(9));
  QN_TRY(c.ref_image_path, row.optional_text(10));
  QN_TRY(c.seed, row.optional_text(11));
  QN_TRY(c.lora_tag, row.optional_text(12));
  QN_TRY(c.created_at, row.text(13));
  QN_TRY(c.updated_at, row.text(14));
  QN_TRY(c.image_prompt, row.text(15));
  QN_TRY(c.voice_id, row.text(16));
  QN_TRY(c.voice_style, row.text(17));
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
