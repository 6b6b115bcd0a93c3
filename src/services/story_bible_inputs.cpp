/*
 * Turns JSON arguments into the input records that the story-bible writers take. Each reader first
 * insists on an object, then fills its record member by member, and the first failure returns at
 * once, so a half-filled record never gets out and the reading order decides which error is
 * reported. Only shape and type are judged here; a blank term or event passes and is refused later
 * by the create and update functions.
 */
#include "services/story_bible_inputs.h"

#include <fmt/format.h>

#include "shared/strict_json.h"

namespace quarnelle {
namespace {

using ojson = nlohmann::ordered_json;

// Keeps "no list" apart from "empty list": a missing or null member gives an empty optional, while
// [] gives a list with no items. One item that is not a string fails the whole read, so ["a", 5]
// yields an error and not ["a"].
Result<std::optional<std::vector<std::string>>> read_optional_text_list(const ojson& object, std::string_view key) {
  const ojson* member = find_json_member(object, key);
  if (member == nullptr || member->is_null()) return std::optional<std::vector<std::string>>{};
  if (!member->is_array()) {
    return fail(AppError::json(fmt::format("invalid type: {}, expected a sequence", describe_json_value(*member))));
  }
  std::vector<std::string> texts;
  for (const ojson& item : *member) {
    QN_TRY(std::string text, read_json_string(item));
    texts.push_back(std::move(text));
  }
  return std::optional<std::vector<std::string>>{std::move(texts)};
}

}  // namespace

Result<CharacterInput> character_input_from_json(const ojson& v) {
  QN_CHECK(require_json_object(v));
  CharacterInput in;
  QN_TRY(in.project_id, read_required_member<std::int64_t>(v, "project_id"));
  QN_TRY(in.name, read_required_member<std::string>(v, "name"));
  QN_TRY(in.role, read_optional_member<std::string>(v, "role"));
  QN_TRY(in.one_liner, read_optional_member<std::string>(v, "one_liner"));
  QN_TRY(in.appearance, read_optional_member<std::string>(v, "appearance"));
  QN_TRY(in.personality, read_optional_member<std::string>(v, "personality"));
  QN_TRY(in.relations, read_optional_member<std::string>(v, "relations"));
  QN_TRY(in.traits, read_optional_text_list(v, "traits"));
  QN_TRY(in.notes, read_optional_member<std::string>(v, "notes"));
  return in;
}

Result<WorldbuildingInput> worldbuilding_input_from_json(const ojson& v) {
  QN_CHECK(require_json_object(v));
  WorldbuildingInput in;
  QN_TRY(in.project_id, read_required_member<std::int64_t>(v, "project_id"));
  // Left absent rather than defaulted, since the insert and the update put in the default category
  // themselves.
  QN_TRY(in.category, read_optional_member<std::string>(v, "category"));
  QN_TRY(in.term, read_required_member<std::string>(v, "term"));
  QN_TRY(in.description, read_optional_member<std::string>(v, "description"));
  return in;
}

Result<TimelineInput> timeline_input_from_json(const ojson& v) {
  QN_CHECK(require_json_object(v));
  TimelineInput in;
  QN_TRY(in.project_id, read_required_member<std::int64_t>(v, "project_id"));
  QN_TRY(in.time_label, read_required_member<std::string>(v, "time_label"));
  QN_TRY(in.event, read_required_member<std::string>(v, "event"));
  QN_TRY(in.related_chapter_id, read_optional_member<std::int64_t>(v, "related_chapter_id"));
  // Must stay absent when not sent: an insert then appends and an update keeps the position,
  // whereas 0 would be taken as a real position.
  QN_TRY(in.order_index, read_optional_member<std::int64_t>(v, "order_index"));
  return in;
}

}  // namespace quarnelle
