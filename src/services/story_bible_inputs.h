#pragma once
// Argument records of the story-bible writers and their JSON readers.
// Readers: unknown members are ignored; a missing required member or a value
// of the wrong JSON type is refused (Json AppError whose text is the detail of
// an argument error); a null optional member counts as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/app_error.h"

namespace quarnelle {

struct CharacterInput {
  std::int64_t project_id = 0;
  std::string name;
  std::optional<std::string> role;
  std::optional<std::string> one_liner;
  std::optional<std::string> appearance;
  std::optional<std::string> personality;
  std::optional<std::string> relations;
  std::optional<std::vector<std::string>> traits;
  std::optional<std::string> notes;
};

struct WorldbuildingInput {
  std::int64_t project_id = 0;
  std::optional<std::string> category;
  std::string term;
  std::optional<std::string> description;
};

struct TimelineInput {
  std::int64_t project_id = 0;
  std::string time_label;
  std::string event;
  std::optional<std::int64_t> related_chapter_id;
  std::optional<std::int64_t> order_index;
};

Result<CharacterInput> character_input_from_json(const nlohmann::ordered_json& value);
Result<WorldbuildingInput> worldbuilding_input_from_json(const nlohmann::ordered_json& value);
Result<TimelineInput> timeline_input_from_json(const nlohmann::ordered_json& value);

}  // namespace quarnelle
