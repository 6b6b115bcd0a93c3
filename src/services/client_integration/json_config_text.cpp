/*
 * Parses JSON text into an ordered tree and prints such a tree back as indented text, in one
 * recursive pass each way. On the way in, build_value follows the cursor: the cursor calls back
 * for each member or item, and a false result unwinds through the callbacks until the parse yields
 * none. On the way out, write_value picks the form by node type and leaves brackets, commas and
 * indentation to write_container. The two directions meet in the binary node, which build_value
 * fills with a number's bytes and write_value copies out unquoted.
 */
#include "services/client_integration/json_config_text.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shared/plain_json_cursor.h"

namespace quarnelle::client_integration {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

Json kept_number(std::string_view text) {
  return Json::binary(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Reads the cursor's next value into `out`. On false, `out` may hold a half-built tree, which the
// top-level caller drops.
bool build_value(PlainJsonCursor& json, Json& out) {
  const auto kind = json.peek();
  if (!kind) return false;
  switch (*kind) {
    case JsonKind::Object: {
      out = Json::object();
      auto& members = *out.get_ptr<Json::object_t*>();
      // Where each key stands, so that a large object is built in linear time
      // (the map's own lookup searches its members one by one).
      std::unordered_map<std::string, std::size_t> places;
      return json.read_object([&](std::string_view key) {
        // For {"a":1,"b":2,"a":3} the places are a=0 and b=1; the third member finds a at 0 and
        // overwrites it, giving {"a":3,"b":2}. An index is stored because a pointer would dangle
        // when the vector grows.
        const auto [place, added] = places.try_emplace(std::string(key), members.size());
        // The child is built directly in its new slot. That reference holds during the recursion,
        // since nested calls append to the child's own containers and not to `members`.
        if (added) return build_value(json, members.emplace_back(std::string(key), nullptr).second);
        Json value;
        if (!build_value(json, value)) return false;
        (members.begin() + static_cast<std::ptrdiff_t>(place->second))->second = std::move(value);
        return true;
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
    case JsonKind::Number: {
      // The span is taken without converting it to an integer or double, so no digit is rounded.
      JsonSpan number;
      if (!json.capture(number)) return false;
      out = kept_number(number.bytes);
      return true;
    }
    case JsonKind::Boolean:
    case JsonKind::Null: return json.read_literal(out);
  }
  return false;
}

// Non-ASCII characters stay unescaped. The replace handler matters because nlohmann's default one
// throws on broken UTF-8.
std::string scalar_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void indent(std::string& out, std::size_t depth) { out.append(2 * depth, ' '); }

void write_value(const Json& value, std::size_t depth, std::string& out);

// An object's or array's members, one a line, indented one step deeper than
// its brackets; `write_member` writes one (an object's with its key).
template <class WriteMember>
void write_container(const Json& value, std::string_view brackets, std::size_t depth, std::string& out,
                     WriteMember&& write_member) {
  out += brackets[0];
  // An empty container stays on one line as {} or [], without the line breaks written below.
  if (value.empty()) {
    out += brackets[1];
    return;
  }
  out += '\n';
  bool first = true;
  for (auto member = value.begin(); member != value.end(); ++member) {
    if (!first) out += ",\n";
    first = false;
    indent(out, depth + 1);
    write_member(member);
  }
  out += '\n';
  indent(out, depth);
  out += brackets[1];
}

void write_value(const Json& value, std::size_t depth, std::string& out) {
  switch (value.type()) {
    case Json::value_t::object:
      write_container(value, "{}", depth, out, [&](Json::const_iterator member) {
        // The key is wrapped as a JSON string so that it gets the same quoting and escaping as a
        // string value.
        out += scalar_text(Json(member.key()));
        out += ": ";
        write_value(member.value(), depth + 1, out);
      });
      return;
    case Json::value_t::array:
      write_container(value, "[]", depth, out,
                      [&](Json::const_iterator item) { write_value(*item, depth + 1, out); });
      return;
    case Json::value_t::binary: {
      const auto& bytes = value.get_binary();
      out.append(bytes.begin(), bytes.end());
      return;
    }
    // Numbers set by the program as ordinary integers or floats come here, beside strings,
    // booleans and null.
    default: out += scalar_text(value);
  }
}

}  // namespace

std::optional<Json> parse_json_keeping_numbers(std::string_view text) {
  // The cursor lets both pass (as nlohmann's parse does); the strict reader,
  // whose verdict on the file this must match, refuses them.
  if (text.starts_with(kByteOrderMark) || text.find('\0') != std::string_view::npos) return std::nullopt;
  Json value;
  PlainJsonCursor json(text);
  if (!json.read_document([&] { return build_value(json, value); })) return std::nullopt;
  return value;
}

std::string write_json_keeping_numbers(const Json& value) {
  std::string out;
  write_value(value, 0, out);
  return out;
}

}  // namespace quarnelle::client_integration
