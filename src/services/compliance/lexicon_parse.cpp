/*
 * Turns the JSON text of the lexicon into a `LexiconDoc`, or into an error for the first problem
 * met. The text is parsed once; each object in it is then opened as a `Record`, which checks the
 * keys before a reader function takes the fields one at a time. Lists of objects share one
 * template that calls the reader for each item. Records keep references to the parsed document and
 * to their own value, so the document has to outlive them; it also supplies the positions in error
 * texts.
 */
#include "services/compliance/lexicon_parse.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "shared/strict_json.h"

namespace quarnelle::compliance {

namespace {

using Json = nlohmann::ordered_json;

// Going through a JSON dump escapes quotes and control characters, so an odd key from the document
// still shows clearly in an error text.
std::string json_quoted(std::string_view text) { return Json(std::string(text)).dump(); }

std::string quoted_list(std::span<const std::string_view> names) {
  std::vector<std::string> items;
  for (std::string_view name : names) items.push_back(json_quoted(name));
  return fmt::format("{}", fmt::join(items, ", "));
}

// One record of the document: an object whose keys must all be known.
class Record {
 public:
  // The constructor is private, so code outside the class gets a first `Record` only through this
  // key check. The object check comes first because the loop asks the iterator for keys, which
  // only objects have.
  static Result<Record> open(const Json& value, std::span<const std::string_view> known_keys,
                             const StrictJsonDocument& document) {
    QN_CHECK(require_json_object(value, &document));
    // Keys are visited in document order, so with several unknown keys the first one written is
    // reported.
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (std::ranges::find(known_keys, std::string_view(it.key())) == known_keys.end()) {
        return fail(AppError::json(fmt::format("unknown field {}, expected one of {}{}", json_quoted(it.key()),
                                               quoted_list(known_keys),
                                               json_position_suffix(&document, it.value()))));
      }
    }
    return Record(value, document);
  }

  Result<std::string> text(std::string_view key) const {
    return read_required_member<std::string>(value_, key, &document_);
  }
  // For members where absence and an empty string mean the same; `optional_text` keeps the two
  // apart.
  Result<std::string> text_or_empty(std::string_view key) const {
    return read_member_or<std::string>(value_, key, std::string(), &document_);
  }
  Result<std::optional<std::string>> optional_text(std::string_view key) const {
    return read_optional_member<std::string>(value_, key, &document_);
  }
  Result<bool> flag_or_false(std::string_view key) const {
    return read_member_or<bool>(value_, key, false, &document_);
  }
  Result<std::uint32_t> unsigned32(std::string_view key) const {
    return read_required_member<std::uint32_t>(value_, key, &document_);
  }

  // A list of texts; absent gives an empty list unless `required`.
  Result<std::vector<std::string>> texts(std::string_view key, bool required) const {
    std::vector<std::string> items;
    QN_TRY(const Json* list, list_member(key, required));
    // Null can only mean an absent optional list here, because an absent required one has already
    // failed in `list_member`.
    if (list == nullptr) return items;
    for (const Json& item : *list) {
      // One item that is not a string fails the whole list; items are not skipped.
      QN_TRY(std::string text, read_json_string(item, &document_));
      items.push_back(std::move(text));
    }
    return items;
  }

  // The member's items for records that read them on their own.
  Result<const Json*> list_member(std::string_view key, bool required) const {
    // Three outcomes: an error, a null pointer for an absent optional list, or a pointer into the
    // parsed document. An explicit JSON null is present but not an array, so it is refused even
    // when the list is optional.
    const Json* member = find_json_member(value_, key);
    if (member == nullptr) {
      if (required) return fail(missing_json_member(value_, key, &document_));
      return nullptr;
    }
    if (!member->is_array()) {
      return fail(AppError::json(fmt::format("invalid type: {}, expected a list{}", describe_json_value(*member),
                                             json_position_suffix(&document_, *member))));
    }
    return member;
  }

  // Only presence is checked; that the value is an object is checked when the caller opens it as a
  // `Record`.
  Result<const Json*> object_member(std::string_view key) const {
    const Json* member = find_json_member(value_, key);
    if (member == nullptr) return fail(missing_json_member(value_, key, &document_));
    return member;
  }

  // An enumeration by wire name; absent gives none unless `required`.
  template <class Enum, std::size_t N>
  Result<std::optional<Enum>> variant(std::string_view key, bool required,
                                      std::optional<Enum> (*parse)(std::string_view),
                                      const std::array<std::string_view, N>& names) const {
    const Json* member = find_json_member(value_, key);
    // An optional member written as null counts as absent, unlike in `list_member`. A null in a
    // required member is not treated as missing and goes on to the string read.
    if (member == nullptr || (!required && member->is_null())) {
      if (required) return fail(missing_json_member(value_, key, &document_));
      return std::optional<Enum>{};
    }
    QN_TRY(std::string name, read_json_string(*member, &document_));
    // `parse` alone decides what is accepted; `names` only fills the error text, so both have to
    // come from the same enumeration.
    const std::optional<Enum> parsed = parse(name);
    if (!parsed) {
      return fail(AppError::json(fmt::format("unknown variant {}, expected one of {}{}", json_quoted(name),
                                             quoted_list(names), json_position_suffix(&document_, *member))));
    }
    return parsed;
  }

  template <class Enum, std::size_t N>
  Result<Enum> required_variant(std::string_view key, std::optional<Enum> (*parse)(std::string_view),
                                const std::array<std::string_view, N>& names) const {
    QN_TRY(std::optional<Enum> value, variant<Enum>(key, true, parse, names));
    // With `required` set, `variant` returns either an error or a value, so the optional is filled
    // here.
    return *value;
  }

 private:
  Record(const Json& value, const StrictJsonDocument& document) : value_(value), document_(document) {}

  // Held by reference, so a `Record` must not be kept after the parsed document is gone.
  const Json& value_;
  const StrictJsonDocument& document_;
};

// These lists decide which keys are accepted. A new field needs its key here as well as a read in
// the matching function, or documents that use it are refused before the field is read.
constexpr std::string_view k_doc_keys[] = {"version", "statute", "guide", "entries", "rules", "boundary_rules"};
constexpr std::string_view k_source_keys[] = {"name", "revision", "url", "verified_on"};
constexpr std::string_view k_entry_keys[] = {"id",       "term",     "origin",      "basis", "severity",
                                             "strict_severity", "category", "suggestions", "note",  "strict_only"};
constexpr std::string_view k_rule_keys[] = {"id",     "kind",  "required_text", "applies_when_category_contains",
                                            "origin", "basis", "severity",      "suggestions",
                                            "note"};
constexpr std::string_view k_boundary_keys[] = {
    "id",   "term",          "next_any",   "prev_any",        "basis", "note", "except_next_any",
    "covered_by", "prev_only_if_next_any", "prev_only_except_next_any"};

// Used for both the statute and the guide; all four texts are required.
Result<SourceInfo> read_source(const Json& value, const StrictJsonDocument& document) {
  QN_TRY(const Record r, Record::open(value, k_source_keys, document));
  SourceInfo source;
  QN_TRY(source.name, r.text("name"));
  QN_TRY(source.revision, r.text("revision"));
  QN_TRY(source.url, r.text("url"));
  QN_TRY(source.verified_on, r.text("verified_on"));
  return source;
}

Result<LexiconEntry> read_entry(const Json& value, const StrictJsonDocument& document) {
  QN_TRY(const Record r, Record::open(value, k_entry_keys, document));
  LexiconEntry entry;
  QN_TRY(entry.id, r.text("id"));
  QN_TRY(entry.term, r.text("term"));
  QN_TRY(entry.origin, r.required_variant<LexiconOrigin>("origin", parse_origin, k_origin_wire_names));
  QN_TRY(entry.basis, r.text("basis"));
  QN_TRY(entry.severity, r.required_variant<Severity>("severity", parse_severity, k_severity_wire_names));
  // Absent or null leaves this empty, which keeps "no strict severity given" distinct from an
  // explicit "hint".
  QN_TRY(entry.strict_severity,
         r.variant<Severity>("strict_severity", false, parse_severity, k_severity_wire_names));
  QN_TRY(entry.category, r.text("category"));
  QN_TRY(entry.suggestions, r.texts("suggestions", false));
  QN_TRY(entry.note, r.text_or_empty("note"));
  QN_TRY(entry.strict_only, r.flag_or_false("strict_only"));
  return entry;
}

Result<MustIncludeRule> read_rule(const Json& value, const StrictJsonDocument& document) {
  QN_TRY(const Record r, Record::open(value, k_rule_keys, document));
  MustIncludeRule rule;
  QN_TRY(rule.id, r.text("id"));
  QN_TRY(rule.kind, r.text("kind"));
  QN_TRY(rule.required_text, r.text("required_text"));
  // The key must be present, but an empty list passes, so a rule has to state its categories even
  // when there are none.
  QN_TRY(rule.applies_when_category_contains, r.texts("applies_when_category_contains", true));
  QN_TRY(rule.origin, r.required_variant<LexiconOrigin>("origin", parse_origin, k_origin_wire_names));
  QN_TRY(rule.basis, r.text("basis"));
  QN_TRY(rule.severity, r.required_variant<Severity>("severity", parse_severity, k_severity_wire_names));
  QN_TRY(rule.suggestions, r.texts("suggestions", false));
  QN_TRY(rule.note, r.text_or_empty("note"));
  return rule;
}

Result<BoundaryRule> read_boundary_rule(const Json& value, const StrictJsonDocument& document) {
  QN_TRY(const Record r, Record::open(value, k_boundary_keys, document));
  BoundaryRule rule;
  QN_TRY(rule.id, r.text("id"));
  QN_TRY(rule.term, r.text("term"));
  // The word lists of a boundary rule are all optional and read as empty when absent; only id,
  // term and basis are required.
  QN_TRY(rule.next_any, r.texts("next_any", false));
  QN_TRY(rule.prev_any, r.texts("prev_any", false));
  QN_TRY(rule.basis, r.text("basis"));
  QN_TRY(rule.note, r.text_or_empty("note"));
  QN_TRY(rule.except_next_any, r.texts("except_next_any", false));
  QN_TRY(rule.covered_by, r.optional_text("covered_by"));
  QN_TRY(rule.prev_only_if_next_any, r.texts("prev_only_if_next_any", false));
  QN_TRY(rule.prev_only_except_next_any, r.texts("prev_only_except_next_any", false));
  return rule;
}

// The item type is named by the caller, and `read` is a plain function such as `read_entry`. The
// document is passed along because each item opens its own `Record`. Items keep their order, and
// the first failing one ends the read.
template <class Item>
Result<std::vector<Item>> read_list(const Record& parent, std::string_view key, bool required,
                                    const StrictJsonDocument& document,
                                    Result<Item> (*read)(const Json&, const StrictJsonDocument&)) {
  std::vector<Item> items;
  QN_TRY(const Json* list, parent.list_member(key, required));
  if (list == nullptr) return items;
  for (const Json& value : *list) {
    QN_TRY(Item item, read(value, document));
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

Result<LexiconDoc> parse_lexicon_document(std::string_view json_text) {
  // Declared before the records and pointers below, which all refer into it; the finished
  // `LexiconDoc` holds its own strings and does not need it.
  QN_TRY(const StrictJsonDocument document, parse_strict_json_document(json_text));
  QN_TRY(const Record root, Record::open(document.value(), k_doc_keys, document));
  LexiconDoc doc;
  QN_TRY(doc.version, root.unsigned32("version"));
  QN_TRY(const Json* statute, root.object_member("statute"));
  QN_TRY(doc.statute, read_source(*statute, document));
  QN_TRY(const Json* guide, root.object_member("guide"));
  QN_TRY(doc.guide, read_source(*guide, document));
  // Entries must be present, though the list may be empty; the two rule lists may be left out. An
  // error in any of them returns no document at all, not a partly filled one.
  QN_TRY(doc.entries, read_list<LexiconEntry>(root, "entries", true, document, read_entry));
  QN_TRY(doc.rules, read_list<MustIncludeRule>(root, "rules", false, document, read_rule));
  QN_TRY(doc.boundary_rules,
         read_list<BoundaryRule>(root, "boundary_rules", false, document, read_boundary_rule));
  return doc;
}

}  // namespace quarnelle::compliance
