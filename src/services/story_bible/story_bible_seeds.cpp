/*
 * Turns loosely shaped JSON into story-bible seeds and back. Containers are strict: the draft and
 * each seed must be an object and each list an array, or the read fails with a path. The fields
 * inside are lenient: whatever type they hold is flattened to text or to a list of strings. Text
 * input is parsed first and its document passed along so that errors can give a position;
 * ready-made values take the same readers with no document.
 */
#include "services/story_bible/story_bible_seeds.h"

#include <array>
#include <functional>
#include <unordered_map>

#include <fmt/format.h>

#include "shared/record_json.h"
#include "shared/strict_json.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

using ojson = nlohmann::ordered_json;

// The array joiner is also a list separator, so joined text can be split again by
// deserialize_lenient_string_list.
constexpr std::string_view kArrayJoiner = "、";
constexpr std::string_view kObjectJoiner = "；";
constexpr std::string_view kKeyValueJoiner = "：";

// The multi-byte separators, in UTF-8; the ASCII ones are tested byte-wise.
constexpr std::array<std::string_view, 3> kWideSeparators = {"、", "，", "；"};

// Testing single bytes works on UTF-8 because every byte of a multi-byte character is 0x80 or
// above and cannot equal one of these.
bool is_ascii_separator(char c) { return c == ',' || c == ';' || c == '/' || c == '|'; }

// `doc`, when the value came from JSON text, adds the line and column.
AppError shape_error(std::string_view path, std::string_view expected, const ojson& got,
                     const StrictJsonDocument* doc) {
  return AppError::json(fmt::format("{}: invalid type: {}, expected {}{}", path, describe_json_value(got), expected,
                                    json_position_suffix(doc, got)));
}

// Walks the members of one seed object: each known key is handed to its field
// reader, unknown keys are skipped with their values.
using FieldReader = std::function<void(const ojson&)>;

// Fails only when the value is not an object. Field readers return nothing and so cannot report an
// error, and a key that is missing leaves its target at the default.
Status read_record(const ojson& value, std::string_view path, const StrictJsonDocument* doc,
                   const std::unordered_map<std::string_view, FieldReader>& fields) {
  if (!value.is_object()) return fail(shape_error(path, "an object", value, doc));
  for (const auto& [key, member] : value.items()) {
    auto it = fields.find(key);
    if (it != fields.end()) it->second(member);
  }
  return {};
}

// The reader keeps a reference to the target, so the seed must outlive it. The callers build the
// map within the read_record call and use it up there.
FieldReader text_field(std::string& target) {
  return [&target](const ojson& v) { target = deserialize_lenient_text(v); };
}

Result<CharacterSeed> read_character(const ojson& value, std::string_view path, const StrictJsonDocument* doc) {
  CharacterSeed seed;
  // Traits are the one member read as a list; the others are flattened to a single text.
  QN_CHECK(read_record(value, path, doc,
                       {{"name", text_field(seed.name)},
                        {"role", text_field(seed.role)},
                        {"one_liner", text_field(seed.one_liner)},
                        {"appearance", text_field(seed.appearance)},
                        {"personality", text_field(seed.personality)},
                        {"relations", text_field(seed.relations)},
                        {"traits", [&seed](const ojson& v) { seed.traits = deserialize_lenient_string_list(v); }},
                        {"notes", text_field(seed.notes)}}));
  return seed;
}

Result<WorldSeed> read_world(const ojson& value, std::string_view path, const StrictJsonDocument* doc) {
  WorldSeed seed;
  QN_CHECK(read_record(value, path, doc,
                       {{"category", text_field(seed.category)},
                        {"term", text_field(seed.term)},
                        {"description", text_field(seed.description)}}));
  return seed;
}

Result<TimelineSeed> read_timeline(const ojson& value, std::string_view path, const StrictJsonDocument* doc) {
  TimelineSeed seed;
  QN_CHECK(
      read_record(value, path, doc, {{"time_label", text_field(seed.time_label)}, {"event", text_field(seed.event)}}));
  return seed;
}

// One malformed element fails the whole list, and the seeds read before it are dropped. The index
// starts at 0, so a number in second place among the characters is reported at `characters[1]`.
template <class Seed, class Reader>
Result<std::vector<Seed>> read_seed_list(const ojson& value, std::string_view key, const StrictJsonDocument* doc,
                                         Reader reader) {
  if (!value.is_array()) return fail(shape_error(key, "an array", value, doc));
  std::vector<Seed> seeds;
  seeds.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    QN_TRY(Seed seed, reader(value[i], fmt::format("{}[{}]", key, i), doc));
    seeds.push_back(std::move(seed));
  }
  return seeds;
}

Result<SettingDraft> read_draft(const ojson& value, const StrictJsonDocument* doc) {
  if (!value.is_object()) return fail(shape_error("draft", "an object", value, doc));
  SettingDraft draft;
  // Unknown keys are skipped, and a list may be left out. A known key holding null is still
  // refused, since null is not an array.
  for (const auto& [key, member] : value.items()) {
    if (key == "characters") {
      QN_TRY(draft.characters, read_seed_list<CharacterSeed>(member, key, doc, read_character));
    } else if (key == "worldbuilding") {
      QN_TRY(draft.worldbuilding, read_seed_list<WorldSeed>(member, key, doc, read_world));
    } else if (key == "timeline") {
      QN_TRY(draft.timeline, read_seed_list<TimelineSeed>(member, key, doc, read_timeline));
    }
  }
  return draft;
}

}  // namespace

// The code-point form of is_ascii_separator and kWideSeparators together; a separator added to one
// side has to be added to the other.
bool is_list_separator(char32_t c) {
  switch (c) {
    case U'、':
    case U'，':
    case U',':
    case U'；':
    case U';':
    case U'/':
    case U'|':
      return true;
    default:
      return false;
  }
}

// Flattens a value recursively. For example {"a":"x","b":null,"c":["p","q"]} becomes
// "a：x；b；c：p、q": a member with empty text keeps its bare key, whereas an empty array item
// vanishes.
std::string lenient_text_of_value(const ojson& value) {
  switch (value.type()) {
    case ojson::value_t::null:
      return {};
    case ojson::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case ojson::value_t::string:
      return value.get<std::string>();
    case ojson::value_t::array: {
      std::string out;
      for (const auto& item : value) {
        std::string piece = lenient_text_of_value(item);
        // Skipping before the joiner is added avoids doubled joiners: [1,"",null,"b"] gives "1、b".
        if (piece.empty()) continue;
        if (!out.empty()) out += kArrayJoiner;
        out += piece;
      }
      return out;
    }
    case ojson::value_t::object: {
      std::string out;
      // A flag rather than a test for empty output, because the first key may itself be empty and
      // the next member still needs its joiner.
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += kObjectJoiner;
        first = false;
        out += key;
        std::string piece = lenient_text_of_value(member);
        if (!piece.empty()) {
          out += kKeyValueJoiner;
          out += piece;
        }
      }
      return out;
    }
    default:
      // Numbers end up here and keep their JSON spelling, so 3 gives "3".
      return value.dump();
  }
}

std::string deserialize_lenient_text(const ojson& value) { return lenient_text_of_value(value); }

// Only a plain string is split and trimmed: "a, b、、c" gives a, b and c, with the empty piece
// between the two 、 dropped. Array items are flattened whole, so ["a, b"] stays one entry.
std::vector<std::string> deserialize_lenient_string_list(const ojson& value) {
  std::vector<std::string> out;
  if (value.is_null()) return out;
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    auto take_piece = [&out](std::string_view piece) {
      std::string_view trimmed = trim_unicode_whitespace(piece);
      if (!trimmed.empty()) out.emplace_back(trimmed);
    };
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
      std::size_t separator_length = 0;
      if (is_ascii_separator(text[i])) {
        separator_length = 1;
      } else {
        // The index moves by bytes and may stand inside a character, but a UTF-8 sequence cannot
        // match from the middle of another. Near the end substr just returns a shorter view, which
        // does not match.
        for (std::string_view wide : kWideSeparators) {
          if (std::string_view(text).substr(i, wide.size()) == wide) separator_length = wide.size();
        }
      }
      if (separator_length == 0) {
        ++i;
        continue;
      }
      take_piece(std::string_view(text).substr(start, i - start));
      // Steps over the whole separator, three bytes for a wide one, so that none of its bytes leak
      // into the next piece.
      i += separator_length;
      start = i;
    }
    // The last piece has no separator after it. If the text ends with one, `start` equals the size
    // and the empty rest is dropped.
    take_piece(std::string_view(text).substr(start));
    return out;
  }
  if (value.is_array()) {
    for (const auto& item : value) {
      std::string piece = lenient_text_of_value(item);
      if (!piece.empty()) out.push_back(std::move(piece));
    }
    return out;
  }
  // What remains is an object, number or boolean, which makes at most one entry. An object's text
  // is not split at its joiners, and an empty object adds nothing.
  std::string single = lenient_text_of_value(value);
  if (!single.empty()) out.push_back(std::move(single));
  return out;
}

// Without a document, errors carry the path but no line and column.
Result<CharacterSeed> character_seed_from_value(const ojson& value) {
  return read_character(value, "character", nullptr);
}
Result<WorldSeed> world_seed_from_value(const ojson& value) { return read_world(value, "worldbuilding", nullptr); }
Result<TimelineSeed> timeline_seed_from_value(const ojson& value) { return read_timeline(value, "timeline", nullptr); }
Result<SettingDraft> setting_draft_from_value(const ojson& value) { return read_draft(value, nullptr); }

DecodeResult<SettingDraft> decode_record(const ojson& value, RecordTag<SettingDraft>) {
  auto draft = setting_draft_from_value(value);
  // DecodeResult carries only a text, so the rest of the error is dropped here.
  if (!draft) return std::unexpected(std::move(draft.error().text));
  return std::move(*draft);
}

Result<SettingDraft> read_setting_draft(std::string_view text) {
  QN_TRY(StrictJsonDocument doc, parse_strict_json_document(text));
  // The value belongs to `doc`, which must stay alive until reading ends; the returned draft holds
  // its own strings.
  return read_draft(doc.value(), &doc);
}

Result<WorldSeed> read_world_seed(std::string_view text) {
  QN_TRY(StrictJsonDocument doc, parse_strict_json_document(text));
  return read_world(doc.value(), "worldbuilding", &doc);
}

Result<TimelineSeed> read_timeline_seed(std::string_view text) {
  QN_TRY(StrictJsonDocument doc, parse_strict_json_document(text));
  return read_timeline(doc.value(), "timeline", &doc);
}

void to_json(ojson& out, const CharacterSeed& seed) { write_record_json(out, seed); }
void to_json(ojson& out, const WorldSeed& seed) { write_record_json(out, seed); }
void to_json(ojson& out, const TimelineSeed& seed) { write_record_json(out, seed); }
void to_json(ojson& out, const SettingDraft& draft) { write_record_json(out, draft); }

// Building the JSON value from a seed calls the matching to_json above.
ojson character_seed_to_value(const CharacterSeed& seed) { return ojson(seed); }
ojson world_seed_to_value(const WorldSeed& seed) { return ojson(seed); }
ojson timeline_seed_to_value(const TimelineSeed& seed) { return ojson(seed); }
ojson setting_draft_to_value(const SettingDraft& draft) { return ojson(draft); }

}  // namespace quarnelle
