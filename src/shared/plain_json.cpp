#include "shared/plain_json.h"

namespace quarnelle {

std::optional<nlohmann::ordered_json> parse_plain_json(std::string_view text, std::size_t max_depth) {
  nlohmann::ordered_json value;
  PlainJsonCursor json(text, PlainJsonCursor::Utf8::Check, max_depth);
  if (!json.read_document([&] { return json.read_tree(value); })) return std::nullopt;
  return value;
}

}  // namespace quarnelle
