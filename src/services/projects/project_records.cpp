#include "services/projects/project_records.h"

#include "database/json_columns.h"
#include "shared/json_record_writer.h"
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
