#pragma once
// Story-bible seed records: the plain-text form of characters, worldbuilding
// terms and timeline events before they become rows. They come from loose
// sources (a model's JSON answer, a draft edited in the front end, hand-written
// YAML), so every reader here is lenient about value types but strict about
// shape: a list must be an array of objects, and a field given twice in one
// record is refused. Readers return the whole record or an error, never part.
// The field tables give the records' JSON forms only; the readers stay by hand
// for those lenient rules.
//
// All functions are pure and thread-safe.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/app_error.h"
#include "shared/json_decode/decode_result.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct CharacterSeed {
  std::string name;
  std::string role;
  std::string one_liner;
  std::string appearance;
  std::string personality;
  std::string relations;
  std::vector<std::string> traits;
  std::string notes;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::CharacterSeed, field("name", &R::name), field("role", &R::role),
                 field("one_liner", &R::one_liner), field("appearance", &R::appearance),
                 field("personality", &R::personality), field("relations", &R::relations), field("traits", &R::traits),
                 field("notes", &R::notes));

namespace quarnelle {

struct WorldSeed {
  std::string category;
  std::string term;
  std::string description;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::WorldSeed, field("category", &R::category), field("term", &R::term),
                 field("description", &R::description));

namespace quarnelle {

struct TimelineSeed {
  std::string time_label;
  std::string event;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::TimelineSeed, field("time_label", &R::time_label), field("event", &R::event));

namespace quarnelle {

struct SettingDraft {
  std::vector<CharacterSeed> characters;
  std::vector<WorldSeed> worldbuilding;
  std::vector<TimelineSeed> timeline;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::SettingDraft, field("characters", &R::characters),
                 field("worldbuilding", &R::worldbuilding), field("timeline", &R::timeline));

namespace quarnelle {

// Any JSON value as text: null → "", booleans → "true"/"false", numbers as the
// JSON writer prints them, strings unchanged, arrays joined with "、" (empty
// pieces dropped), objects as "key：value" pieces joined with "；" in document
// order (the bare key when the value's text is empty). Never fails.
std::string lenient_text_of_value(const nlohmann::ordered_json& value);

// The seven characters that separate traits written as one text:
// 、 ， , ； ; / |
bool is_list_separator(char32_t c);

// A seed text field: any value, turned into text by lenient_text_of_value.
std::string deserialize_lenient_text(const nlohmann::ordered_json& value);

// The `traits` field: null → empty; a string split at list separators, pieces
// trimmed and empty ones dropped; an array → the non-empty texts of its items
// (untrimmed); any other value → a one-item list of its text, or empty.
std::vector<std::string> deserialize_lenient_string_list(const nlohmann::ordered_json& value);

// Readers of JSON values (for example a command argument). The error is a Json
// AppError whose text names the cause and the path of the offending value.
Result<SettingDraft> setting_draft_from_value(const nlohmann::ordered_json& value);
// The same as a record decoder (the `draft` argument): the error's text is
// the detail.
DecodeResult<SettingDraft> decode_record(const nlohmann::ordered_json& value, RecordTag<SettingDraft>);
Result<CharacterSeed> character_seed_from_value(const nlohmann::ordered_json& value);
Result<WorldSeed> world_seed_from_value(const nlohmann::ordered_json& value);
Result<TimelineSeed> timeline_seed_from_value(const nlohmann::ordered_json& value);

// Readers of JSON text: the whole text must be one JSON object with nothing but
// white space after it. Duplicate keys are refused; errors carry the position.
Result<SettingDraft> read_setting_draft(std::string_view text);
Result<WorldSeed> read_world_seed(std::string_view text);
Result<TimelineSeed> read_timeline_seed(std::string_view text);

// Writers: every field, in record order, texts as strings, traits as an array.
nlohmann::ordered_json character_seed_to_value(const CharacterSeed& seed);
nlohmann::ordered_json world_seed_to_value(const WorldSeed& seed);
nlohmann::ordered_json timeline_seed_to_value(const TimelineSeed& seed);
nlohmann::ordered_json setting_draft_to_value(const SettingDraft& draft);
// The same forms, for command replies and the records that hold seeds.
void to_json(nlohmann::ordered_json& out, const CharacterSeed& seed);
void to_json(nlohmann::ordered_json& out, const WorldSeed& seed);
void to_json(nlohmann::ordered_json& out, const TimelineSeed& seed);
void to_json(nlohmann::ordered_json& out, const SettingDraft& draft);

}  // namespace quarnelle
