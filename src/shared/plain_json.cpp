#include "shared/plain_json.h"

#include <string>
#include <utility>

#include "shared/json_member_index.h"

namespace quarnelle {
namespace {

using Json = nlohmann::ordered_json;

// Builds the value at the cursor into `out`.
bool build_value(PlainJsonCursor& json, Json& out) {
  const auto kind = json.peek();
  if (!kind) return false;
  switch (*kind) {
    case JsonKind::Object: {
      out = Json::object();
      auto& members = *out.get_ptr<Json::object_t*>();
      members.reserve(8);  // room for a typical object without regrowing
      JsonMemberIndex index;
      return json.read_object([&](std::string_view key) {
        // A repeated key keeps its first place and takes the last value.
        return build_value(json, *index.member_for(members, key).first);
      });
    }
    case JsonKind::Array: {
      out = Json::array();
      auto& items = *out.get_ptr<Json::array_t*>();
      return json.read_array([&](std::size_t) { return build_value(json, items.emplace_back()); });
    }
    case JsonKind::String: {
      std::string text;
      if (!json.read_string(text)) return false;
      out = std::move(text);
      return true;
    }
    case JsonKind::Number: return json.read_number(out);
    case JsonKind::Boolean:
    case JsonKind::Null: return json.read_literal(out);
  }
  return false;
}

}  // namespace

std::optional<nlohmann::ordered_json> parse_plain_json(std::string_view text, std::size_t max_depth) {
  Json value;
  PlainJsonCursor json(text, PlainJsonCursor::Utf8::Check, max_depth);
  if (!json.read_document([&] { return build_value(json, value); })) return std::nullopt;
  return value;
}

}  // namespace quarnelle
