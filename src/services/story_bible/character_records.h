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

Result<Character> map_character_row(const database::Row& row);
// id, project_id, name, role, one_liner, appearance, personality, relations,
// traits, notes, ref_image_path, seed, lora_tag, image_prompt, voice_id,
// voice_style, created_at, updated_at; none left out.
void to_json(nlohmann::ordered_json& out, const Character& character);

}  // namespace quarnelle
