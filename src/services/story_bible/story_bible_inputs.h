/*
 * Declares what callers may send to create or replace story-bible entries. Each struct is followed
 * by a field table that ties JSON names to its members, and by a decoder that reads through that
 * table. A new member has to be added to both struct and table to be decoded.
 */
#pragma once
// Input records of the story-bible writers and their JSON decoders: members
// by their snake_case names, unknown members ignored, a missing required
// member or a wrong type fails with the reader's detail.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/json_decode/decode_result.h"
#include "shared/record_fields.h"

namespace quarnelle {

// Serves both inserting and fully replacing a card. An optional left absent is stored as empty
// text, or as an empty trait list, even when the card held a value before. `project_id` matters
// only on insert.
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

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::CharacterInput, field("project_id", &R::project_id), field("name", &R::name),
                 field("role", &R::role), field("one_liner", &R::one_liner), field("appearance", &R::appearance),
                 field("personality", &R::personality), field("relations", &R::relations), field("traits", &R::traits),
                 field("notes", &R::notes));

namespace quarnelle {

// The tag argument picks the overload, since C++ cannot overload on the return type alone.
DecodeResult<CharacterInput> decode_record(const nlohmann::ordered_json& value, RecordTag<CharacterInput>);

struct WorldbuildingInput {
  std::int64_t project_id = 0;
  std::optional<std::string> category;
  std::string term;
  std::optional<std::string> description;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::WorldbuildingInput, field("project_id", &R::project_id), field("category", &R::category),
                 field("term", &R::term), field("description", &R::description));

namespace quarnelle {

DecodeResult<WorldbuildingInput> decode_record(const nlohmann::ordered_json& value, RecordTag<WorldbuildingInput>);

// An absent `order_index` is distinct from 0, so the writer can tell a position that was not given
// from an explicit first one.
struct TimelineInput {
  std::int64_t project_id = 0;
  std::string time_label;
  std::string event;
  std::optional<std::int64_t> related_chapter_id;
  std::optional<std::int64_t> order_index;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::TimelineInput, field("project_id", &R::project_id), field("time_label", &R::time_label),
                 field("event", &R::event), field("related_chapter_id", &R::related_chapter_id),
                 field("order_index", &R::order_index));

namespace quarnelle {

DecodeResult<TimelineInput> decode_record(const nlohmann::ordered_json& value, RecordTag<TimelineInput>);

}  // namespace quarnelle
