#pragma once
// The record of a story-bible character, `Character`, with its row mapper and
// JSON. The mapper reads the columns in the order of the column list below
// (see provider_records.h for the rules).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/statement.h"
#include "shared/record_fields.h"
#include "database/json_columns.h"

namespace quarnelle {

inline constexpr const char* kCharacterColumns =
    "id, project_id, name, role, one_liner, appearance, personality, relations, traits, notes, "
    "ref_image_path, seed, lora_tag, created_at, updated_at, image_prompt, voice_id, voice_style";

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

QN_RECORD_FIELDS(quarnelle::Character, field("id", &R::id).at_column(0),
                 field("project_id", &R::project_id).at_column(1), field("name", &R::name).at_column(2),
                 field("role", &R::role).at_column(3), field("one_liner", &R::one_liner).at_column(4),
                 field("appearance", &R::appearance).at_column(5), field("personality", &R::personality).at_column(6),
                 field("relations", &R::relations).at_column(7),
                 field("traits", &R::traits).at_text_column(8, parse_lenient_text_list),
                 field("notes", &R::notes).at_column(9),
                 field("ref_image_path", &R::ref_image_path).defaulted().at_column(10),
                 field("seed", &R::seed).defaulted().at_column(11),
                 field("lora_tag", &R::lora_tag).defaulted().at_column(12),
                 field("image_prompt", &R::image_prompt).at_column(15), field("voice_id", &R::voice_id).at_column(16),
                 field("voice_style", &R::voice_style).defaulted().at_column(17),
                 field("created_at", &R::created_at).at_column(13), field("updated_at", &R::updated_at).at_column(14));

namespace quarnelle {

Result<Character> map_character_row(const database::Row& row);
// id, project_id, name, role, one_liner, appearance, personality, relations,
// traits, notes, ref_image_path, seed, lora_tag, image_prompt, voice_id,
// voice_style, created_at, updated_at; none left out.
void to_json(nlohmann::ordered_json& out, const Character& character);

}  // namespace quarnelle
