#pragma once
// The record of a story-bible character, `Character`, with its row mapper and
// JSON. The SELECT list and the mapper come from the stored fields of its
// field table (database/record_row.h).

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

struct Character {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  std::string name;
  std::string role;
  std::string one_liner;
  std::string appearance;
  std::string personality;
  std::string relations;
  std::vector<std::string> traits;  // lenient: bad JSON reads as empty
  std::string notes;
  std::optional<std::string> ref_image_path;
  std::optional<std::string> seed;
  std::optional<std::string> lora_tag;
  std::string created_at;
  std::string updated_at;
  std::string image_prompt;
  std::string voice_id;
  std::string voice_style;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::Character, field("id", &R::id).stored(), field("project_id", &R::project_id).stored(),
                 field("name", &R::name).stored(), field("role", &R::role).stored(),
                 field("one_liner", &R::one_liner).stored(), field("appearance", &R::appearance).stored(),
                 field("personality", &R::personality).stored(), field("relations", &R::relations).stored(),
                 field("traits", &R::traits).stored_as_text(parse_lenient_text_list),
                 field("notes", &R::notes).stored(), field("ref_image_path", &R::ref_image_path).defaulted().stored(),
                 field("seed", &R::seed).defaulted().stored(), field("lora_tag", &R::lora_tag).defaulted().stored(),
                 field("image_prompt", &R::image_prompt).stored(), field("voice_id", &R::voice_id).stored(),
                 field("voice_style", &R::voice_style).defaulted().stored(),
                 field("created_at", &R::created_at).stored(), field("updated_at", &R::updated_at).stored());

namespace quarnelle {

inline constexpr std::string_view kCharacterColumns = database::record_columns<Character>();

Result<Character> map_character_row(const database::Row& row);
// id, project_id, name, role, one_liner, appearance, personality, relations,
// traits, notes, ref_image_path, seed, lora_tag, image_prompt, voice_id,
// voice_style, created_at, updated_at; none left out.
void to_json(nlohmann::ordered_json& out, const Character& character);

}  // namespace quarnelle
