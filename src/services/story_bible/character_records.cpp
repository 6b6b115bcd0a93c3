#include "services/story_bible/character_records.h"

#include "database/json_columns.h"
#include "database/json_write.h"
#include "database/row_reader.h"

namespace quarnelle {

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
