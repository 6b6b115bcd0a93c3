/*
 * Turns the front end's JSON request into a struct and writes previews, warnings and column
 * entries back out as JSON. A request may be an object or an array: each shape supplies its own
 * lookup callback, and decode_request_members pulls the same seven members through it, so one set
 * of rules covers both. The first member that cannot be decoded ends the read, and its message
 * becomes the result. Output follows the field lists declared beside the structs, either as a JSON
 * value or as JSON text.
 */
#include "services/storyboard_import/import_records.h"

#include <fmt/format.h>

#include "shared/json_decode/record_fields_reader.h"
#include "shared/record_json.h"

namespace quarnelle::storyboard_import {
namespace {

// Must match the positions 0 to 6 read in decode_request_members: a smaller value would refuse
// complete arrays, a larger one would let extra elements pass unread.
constexpr std::size_t kRequestFields = 7;

DecodeResult<ImportFormat> decode_format(const nlohmann::ordered_json& value) {
  return decode_text_variant<ImportFormat>(value, "enum ImportFormat",
                                           {{"auto", ImportFormat::auto_detect},
                                            {"json", ImportFormat::json},
                                            {"table", ImportFormat::table},
                                            {"blocks", ImportFormat::blocks},
                                            {"prompts", ImportFormat::prompts}});
}

DecodeResult<PromptsSplit> decode_split(const nlohmann::ordered_json& value) {
  return decode_text_variant<PromptsSplit>(value, "enum PromptsSplit",
                                           {{"line", PromptsSplit::line}, {"paragraph", PromptsSplit::paragraph}});
}

// Null and absent both leave the default in place.
template <class T, class Decode>
bool read_into(const nlohmann::ordered_json* value, T& out, Decode decode, std::string& error) {
  if (value == nullptr || value->is_null()) return true;
  auto decoded = decode(*value);
  if (!decoded) {
    error = std::move(decoded.error());
    return false;
  }
  // Reached only after a successful decode, so a refused value leaves `out` as it was.
  out = std::move(*decoded);
  return true;
}

// Gives decode_json_value the one-argument shape read_into calls, so it can be passed along like
// decode_format and decode_split.
template <class T>
DecodeResult<T> plain(const nlohmann::ordered_json& value) {
  return decode_json_value<T>(value);
}

// The request's members by position: object members by key, array elements
// by index.
template <class Lookup>
DecodeResult<ImportParseRequest> decode_request_members(Lookup member) {
  // Starts from the struct's defaults, so an empty object or an empty array is a valid request
  // with format auto_detect and prompts_split line.
  ImportParseRequest request;
  std::string error;
  auto optional_text = [&](const nlohmann::ordered_json* value, std::optional<std::string>& out) {
    return read_into(value, out, plain<std::optional<std::string>>, error);
  };
  // The || chain stops at the first failure, so `error` holds the message of the earliest bad
  // member in this order. Index and key must name the same member, since the array form looks only
  // at the number and the object form only at the key.
  if (!read_into(member(0, "format"), request.format, decode_format, error) ||
      !optional_text(member(1, "text"), request.text) || !optional_text(member(2, "file_path"), request.file_path) ||
      !optional_text(member(3, "sheet"), request.sheet) ||
      !read_into(member(4, "has_header"), request.has_header, plain<std::optional<bool>>, error) ||
      !read_into(member(5, "column_map"), request.column_map, plain<std::vector<ColumnMapEntry>>, error) ||
      !read_into(member(6, "prompts_split"), request.prompts_split, decode_split, error)) {
    return std::unexpected(std::move(error));
  }
  return request;
}

}  // namespace

const char* import_format_name(ImportFormat format) {
  switch (format) {
    case ImportFormat::auto_detect: return "auto";
    case ImportFormat::json: return "json";
    case ImportFormat::table: return "table";
    case ImportFormat::blocks: return "blocks";
    case ImportFormat::prompts: return "prompts";
  }
  // Reached only by a value outside the enumerators; the caller still gets a usable string.
  return "auto";
}

// Read by hand: the two choices are read from their names, and null keeps any member's default.
DecodeResult<ImportParseRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<ImportParseRequest>) {
  if (value.is_array()) {
    if (value.size() > kRequestFields) {
      return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    }
    // A short array is completed by null lookups: with two elements, format and text are read and
    // positions 2 to 6 keep their defaults.
    return decode_request_members([&](std::size_t index, std::string_view) -> const nlohmann::ordered_json* {
      return index < value.size() ? &value[index] : nullptr;
    });
  }
  if (!value.is_object()) return std::unexpected(invalid_type_detail(value, "struct ImportParseRequest"));
  return decode_request_members([&](std::size_t, std::string_view key) -> const nlohmann::ordered_json* {
    const auto found = value.find(std::string(key));
    return found == value.end() ? nullptr : &*found;
  });
}

DecodeResult<ColumnMapEntry> decode_record(const nlohmann::ordered_json& value, RecordTag<ColumnMapEntry>) {
  // The array form by hand: an empty one is refused by its length, a one-element one has no field.
  if (value.is_array()) {
    if (value.empty()) return std::unexpected("invalid length 0, expected struct ColumnMapEntry with 2 elements");
    if (value.size() > 2) {
      return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    }
    ColumnMapEntry entry;
    auto header = decode_json_value<std::string>(value[0]);
    if (!header) return std::unexpected(std::move(header.error()));
    entry.header = std::move(*header);
    // With one element, `field` stays none, which in a request unmaps that column.
    if (value.size() == 2) {
      auto field = decode_json_value<std::optional<std::string>>(value[1]);
      if (!field) return std::unexpected(std::move(field.error()));
      entry.field = std::move(*field);
    }
    return entry;
  }
  return read_record_fields<ColumnMapEntry>(value);
}

// The JSON library finds these overloads by argument-dependent lookup, so they have to stay in the
// namespace of the records.
void to_json(nlohmann::ordered_json& out, const ColumnMapEntry& entry) { write_record_json(out, entry); }
void to_json(nlohmann::ordered_json& out, const ImportWarning& warning) { write_record_json(out, warning); }
void to_json(nlohmann::ordered_json& out, const ImportPreview& preview) { write_record_json(out, preview); }

void write_json(JsonTextWriter& out, const ColumnMapEntry& entry) { write_record_text(out, entry); }
void write_json(JsonTextWriter& out, const ImportWarning& warning) { write_record_text(out, warning); }
void write_json(JsonTextWriter& out, const ImportPreview& preview) { write_record_text(out, preview); }

}  // namespace quarnelle::storyboard_import
