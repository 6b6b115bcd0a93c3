#include "services/compliance/lexicon_parse.h"

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

namespace quarnelle::compliance {

namespace {

using Json = nlohmann::ordered_json;

std::string quoted_list(std::span<const std::string_view> names) {
  std::vector<std::string> quoted;
  for (std::string_view name : names) quoted.push_back(fmt::format("`{}`", name));
  return fmt::format("{}", fmt::join(quoted, ", "));
}

// Reads one JSON object by key. The first problem found is stored in `error`
// and every later read returns a default, so a record is read in straight-line
// code and checked once at the end.
class ObjectReader {
 public:
  ObjectReader(const Json& value, std::string path, std::span<const std::string_view> known_keys,
               std::string& error)
      : value_(value), path_(std::move(path)), error_(error) {
    if (!error_.empty()) return;
    if (!value_.is_object()) {
      fail(fmt::format("{}: expected an object", where()));
      return;
    }
    for (const auto& [key, member] : value_.items()) {
      if (std::ranges::find(known_keys, std::string_view(key)) == known_keys.end()) {
        fail(fmt::format("{}: unknown key `{}`, expected one of {}", where(), key,
                         quoted_list(known_keys)));
        return;
      }
    }
  }

  std::string text(std::string_view key) { return optional_text(key, true).value_or(""); }
  std::string text_or_empty(std::string_view key) { return optional_text(key, false).value_or(""); }

  std::optional<std::string> optional_text(std::string_view key, bool required = false) {
    const Json* member = find(key, required);
    if (member == nullptr) return std::nullopt;
    if (!member->is_string()) return type_error(key, "a string"), std::nullopt;
    return member->get<std::string>();
  }

  std::vector<std::string> texts(std::string_view key, bool required) {
    std::vector<std::string> items;
    const Json* member = find(key, required);
    if (member == nullptr) return items;
    if (!member->is_array()) return type_error(key, "a list of strings"), items;
    for (std::size_t k = 0; k < member->size(); ++k) {
      const Json& item = (*member)[k];
      if (!item.is_string()) {
        fail(fmt::format("{}[{}]: expected a string", path_of(key), k));
        return {};
      }
      items.push_back(item.get<std::string>());
    }
    return items;
  }

  bool flag_or_false(std::string_view key) {
    const Json* member = find(key, false);
    if (member == nullptr) return false;
    if (!member->is_boolean()) return type_error(key, "a boolean"), false;
    return member->get<bool>();
  }

  std::uint32_t unsigned32(std::string_view key) {
    const Json* member = find(key, true);
    if (member == nullptr) return 0;
    // Negative numbers and numbers with a fraction or exponent are not unsigned.
    if (!member->is_number_unsigned() ||
        member->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
      return type_error(key, "an unsigned 32-bit integer"), 0;
    }
    return static_cast<std::uint32_t>(member->get<std::uint64_t>());
  }

  // A wire name of an enumeration; `parse` maps it, `names` lists the accepted ones.
  template <class Enum, class Parse, std::size_t N>
  std::optional<Enum> variant(std::string_view key, bool required, Parse parse,
                              const std::array<std::string_view, N>& names) {
    const Json* member = find(key, required);
    if (member == nullptr) return std::nullopt;
    if (!member->is_string()) return type_error(key, "a string"), std::nullopt;
    const std::string name = member->get<std::string>();
    const std::optional<Enum> parsed = parse(name);
    if (!parsed) {
      fail(fmt::format("{}: unknown variant `{}`, expected one of {}", path_of(key), name,
                       quoted_list(names)));
    }
    return parsed;
  }

  // The member as a list, for records that read their items themselves.
  std::span<const Json> list(std::string_view key, bool required) {
    const Json* member = find(key, required);
    if (member == nullptr) return {};
    if (!member->is_array()) return type_error(key, "a list"), std::span<const Json>{};
    return std::span<const Json>(member->get_ref<const Json::array_t&>());
  }

  const Json& member(std::string_view key) {
    static const Json missing;
    const Json* found = find(key, true);
    return found != nullptr ? *found : missing;
  }

  std::string path_of(std::string_view key) const {
    return path_.empty() ? std::string(key) : fmt::format("{}.{}", path_, key);
  }

 private:
  // The member, or nullptr when it is absent (an error when required). An
  // optional member written as null counts as absent.
  const Json* find(std::string_view key, bool required) {
    if (!error_.empty() || !value_.is_object()) return nullptr;
    const auto found = value_.find(key);
    if (found == value_.end() || (!required && found->is_null())) {
      if (required) fail(fmt::format("{}: missing key `{}`", where(), key));
      return nullptr;
    }
    return &*found;
  }
  void type_error(std::string_view key, std::string_view expected) {
    fail(fmt::format("{}: expected {}", path_of(key), expected));
  }
  void fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
  }
  std::string where() const { return path_.empty() ? std::string("document") : path_; }

  const Json& value_;
  std::string path_;
  std::string& error_;
};

constexpr std::string_view k_doc_keys[] = {"version", "statute", "guide", "entries", "rules",
                                           "boundary_rules"};
constexpr std::string_view k_source_keys[] = {"name", "revision", "url", "verified_on"};
constexpr std::string_view k_entry_keys[] = {"id",       "term",        "origin",     "basis",
                                             "severity", "strict_severity", "category", "suggestions",
                                             "note",     "strict_only"};
constexpr std::string_view k_rule_keys[] = {"id",     "kind",     "required_text", "applies_when_category_contains",
                                            "origin", "basis",    "severity",      "suggestions",
                                            "note"};
constexpr std::string_view k_boundary_keys[] = {"id",
                                                "term",
                                                "next_any",
                                                "prev_any",
                                                "basis",
                                                "note",
                                                "except_next_any",
                                                "covered_by",
                                                "prev_only_if_next_any",
                                                "prev_only_except_next_any"};

SourceInfo read_source(const Json& value, std::string path, std::string& error) {
  ObjectReader r(value, std::move(path), k_source_keys, error);
  return SourceInfo{r.text("name"), r.text("revision"), r.text("url"), r.text("verified_on")};
}

LexiconEntry read_entry(const Json& value, std::string path, std::string& error) {
  ObjectReader r(value, std::move(path), k_entry_keys, error);
  LexiconEntry entry;
  entry.id = r.text("id");
  entry.term = r.text("term");
  entry.origin = r.variant<LexiconOrigin>("origin", true, parse_origin, k_origin_wire_names)
                     .value_or(LexiconOrigin::StatuteCategory);
  entry.basis = r.text("basis");
  entry.severity = r.variant<Severity>("severity", true, parse_severity, k_severity_wire_names)
                       .value_or(Severity::Hint);
  entry.strict_severity =
      r.variant<Severity>("strict_severity", false, parse_severity, k_severity_wire_names);
  entry.category = r.text("category");
  entry.suggestions = r.texts("suggestions", false);
  entry.note = r.text_or_empty("note");
  entry.strict_only = r.flag_or_false("strict_only");
  return entry;
}

MustIncludeRule read_rule(const Json& value, std::string path, std::string& error) {
  ObjectReader r(value, std::move(path), k_rule_keys, error);
  MustIncludeRule rule;
  rule.id = r.text("id");
  rule.kind = r.text("kind");
  rule.required_text = r.text("required_text");
  rule.applies_when_category_contains = r.texts("applies_when_category_contains", true);
  rule.origin = r.variant<LexiconOrigin>("origin", true, parse_origin, k_origin_wire_names)
                    .value_or(LexiconOrigin::StatuteText);
  rule.basis = r.text("basis");
  rule.severity = r.variant<Severity>("severity", true, parse_severity, k_severity_wire_names)
                      .value_or(Severity::Hint);
  rule.suggestions = r.texts("suggestions", false);
  rule.note = r.text_or_empty("note");
  return rule;
}

BoundaryRule read_boundary_rule(const Json& value, std::string path, std::string& error) {
  ObjectReader r(value, std::move(path), k_boundary_keys, error);
  BoundaryRule rule;
  rule.id = r.text("id");
  rule.term = r.text("term");
  rule.next_any = r.texts("next_any", false);
  rule.prev_any = r.texts("prev_any", false);
  rule.basis = r.text("basis");
  rule.note = r.text_or_empty("note");
  rule.except_next_any = r.texts("except_next_any", false);
  rule.covered_by = r.optional_text("covered_by");
  rule.prev_only_if_next_any = r.texts("prev_only_if_next_any", false);
  rule.prev_only_except_next_any = r.texts("prev_only_except_next_any", false);
  return rule;
}

template <class Record, class Read>
std::vector<Record> read_records(ObjectReader& parent, std::string_view key, bool required,
                                 std::string& error, Read read) {
  std::vector<Record> records;
  const std::span<const Json> items = parent.list(key, required);
  for (std::size_t k = 0; k < items.size() && error.empty(); ++k) {
    records.push_back(read(items[k], fmt::format("{}[{}]", parent.path_of(key), k), error));
  }
  return records;
}

// Parses JSON text, refusing a key that appears twice in one object.
std::expected<Json, std::string> parse_json_refusing_duplicates(std::string_view text) {
  std::vector<std::set<std::string>> open_objects;
  std::string duplicate;
  const auto watch_keys = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) {
      open_objects.emplace_back();
    } else if (event == Json::parse_event_t::object_end && !open_objects.empty()) {
      open_objects.pop_back();
    } else if (event == Json::parse_event_t::key && !open_objects.empty() &&
               !open_objects.back().insert(parsed.get<std::string>()).second && duplicate.empty()) {
      duplicate = parsed.get<std::string>();
    }
    return true;
  };
  try {
    Json value = Json::parse(text, watch_keys);
    if (!duplicate.empty()) return std::unexpected(fmt::format("duplicate key `{}`", duplicate));
    return value;
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

std::expected<LexiconDoc, std::string> parse_lexicon_document(std::string_view json_text) {
  auto parsed = parse_json_refusing_duplicates(json_text);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  std::string error;
  ObjectReader root(*parsed, "", k_doc_keys, error);
  LexiconDoc doc;
  doc.version = root.unsigned32("version");
  doc.statute = read_source(root.member("statute"), "statute", error);
  doc.guide = read_source(root.member("guide"), "guide", error);
  doc.entries = read_records<LexiconEntry>(root, "entries", true, error, read_entry);
  doc.rules = read_records<MustIncludeRule>(root, "rules", false, error, read_rule);
  doc.boundary_rules = read_records<BoundaryRule>(root, "boundary_rules", false, error, read_boundary_rule);
  if (!error.empty()) return std::unexpected(std::move(error));
  return doc;
}

}  // namespace quarnelle::compliance
