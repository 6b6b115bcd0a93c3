#pragma once
// Argument records of the story-bible writers (read from the commands'
// `input` by commands/work_record_arguments.h).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace quarnelle
