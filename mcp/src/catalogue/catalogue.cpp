/*
 * Loads the tool catalogue from JSON embedded in the program and answers lookups by name. The
 * constructor works in passes: records by name, then their fields, then the tools that refer to
 * them, and last the sorted tool list as ready-made text. The order matters, because fields and
 * tools hold pointers to records found by name. Lookups return pointers into the catalogue, or
 * nullptr for an unknown name, and the caller does not own them.
 */
#include "catalogue/catalogue.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "catalogue/catalogue_data.h"
#include "catalogue/record_schema.h"

namespace quarnelle::mcp {
namespace {

using nlohmann::json;

// An unknown form throws, which the constructor turns into a process abort. A new FieldForm needs
// an entry here, and is_required and is_record_list must be checked for it too.
FieldForm parse_form(const std::string& text) {
  static const std::map<std::string, FieldForm, std::less<>> forms{
      {"int64", FieldForm::Int64},
      {"int64_opt", FieldForm::Int64Opt},
      {"int64_opt_nodefault", FieldForm::Int64OptNoDefault},
      {"uint32_opt", FieldForm::Uint32Opt},
      {"text", FieldForm::Text},
      {"text_opt", FieldForm::TextOpt},
      {"text_empty", FieldForm::TextEmpty},
      {"texts_empty", FieldForm::TextsEmpty},
      {"texts_opt", FieldForm::TextsOpt},
      {"flag_opt", FieldForm::FlagOpt},
      {"int64s", FieldForm::Int64s},
      {"records", FieldForm::Records},
      {"records_opt", FieldForm::RecordsOpt},
      {"records_opt_nodefault", FieldForm::RecordsOptNoDefault},
  };
  auto found = forms.find(text);
  if (found == forms.end()) throw std::runtime_error("unknown field form " + text);
  return found->second;
}

// For these forms the constructor demands a "record" member that names a known record.
bool is_record_list(FieldForm form) {
  return form == FieldForm::Records || form == FieldForm::RecordsOpt || form == FieldForm::RecordsOptNoDefault;
}

// The hints for clients, in this order: whether the tool only reads, whether
// it may replace or remove what a person had, whether a repeat changes
// nothing more, and whether it reaches an outside AI vendor.
nlohmann::ordered_json tool_annotations(const json& hints) {
  nlohmann::ordered_json annotations;
  // A hint that is missing or not a boolean throws, so a tool has to state all four.
  for (const char* key : {"readOnlyHint", "destructiveHint", "idempotentHint", "openWorldHint"})
    annotations[key] = hints.at(key).get<bool>();
  return annotations;
}

// Only an absent key gives nullopt; a null or any other non-text value throws.
std::optional<std::string> optional_text(const json& object, const char* key) {
  if (!object.contains(key)) return std::nullopt;
  return object.at(key).get<std::string>();
}

}  // namespace

// Lists the required forms one by one, so a form added to the enum counts as optional until it is
// named here.
bool is_required(FieldForm form) {
  return form == FieldForm::Int64 || form == FieldForm::Text || form == FieldForm::Int64s || form == FieldForm::Records;
}

const FieldDef* RecordDef::find_field(std::string_view field_name) const {
  for (const FieldDef& field : fields) {
    // The pointer refers to an element of `fields`, so adding fields afterwards may invalidate it.
    if (field.name == field_name) return &field;
  }
  return nullptr;
}

Catalogue::Catalogue() {
  // The data file is part of the program; an inconsistency is caught by the
  // catalogue tests and must never reach a user, so it stops the process.
  try {
    const json data = json::parse(embedded::tool_catalogue_json());
    for (const json& entry : data.at("records")) {
      // Each record has its own allocation, so its address does not change when records_ grows.
      // Fields and tools rely on that, as they keep raw pointers to records.
      auto record = std::make_unique<RecordDef>();
      record->name = entry.at("name").get<std::string>();
      record->description = optional_text(entry, "description");
      record->strict = entry.value("strict", false);
      // Any text other than "snake" counts as camel and raises no error.
      record->snake_wire_keys = entry.value("wire_keys", std::string("camel")) == "snake";
      records_.push_back(std::move(record));
    }
    // Fields second, so that a field may name a record declared after its own.
    for (std::size_t i = 0; i < records_.size(); ++i) {
      // Index i fits both lists because the first loop added exactly one record per entry, in the
      // same order.
      for (const json& field_entry : data.at("records")[i].at("fields")) {
        FieldDef field;
        field.name = field_entry.at("name").get<std::string>();
        field.form = parse_form(field_entry.at("form").get<std::string>());
        field.description = optional_text(field_entry, "description");
        field.null_when_absent = field_entry.value("null_when_absent", false);
        if (is_record_list(field.form)) {
          // All names are registered by now, so a record may even refer to itself. Its field list
          // may still be incomplete at this point.
          field.record = find_record(field_entry.at("record").get<std::string>());
          if (field.record == nullptr) throw std::runtime_error("unknown record of " + field.name);
        }
        records_[i]->fields.push_back(std::move(field));
      }
    }
    for (const json& entry : data.at("tools")) {
      ToolDef tool;
      tool.name = entry.at("name").get<std::string>();
      tool.description = entry.at("description").get<std::string>();
      tool.args = find_record(entry.at("args").get<std::string>());
      if (tool.args == nullptr) throw std::runtime_error("unknown record of tool " + tool.name);
      if (entry.contains("rename")) {
        for (const auto& [field, key] : entry.at("rename").items()) {
          tool.renamed_keys.emplace(field, key.get<std::string>());
        }
      }
      // Built after the field pass, so the schema is made from records that have all their fields.
      tool.definition = nlohmann::ordered_json{{"name", tool.name},
                                               {"description", tool.description},
                                               {"inputSchema", record_input_schema(*tool.args)},
                                               {"annotations", tool_annotations(entry.at("annotations"))}};
      // tools_.size() is the position the tool takes in the push_back below, so the index entry
      // must come first. A repeated name fails to insert and stops the load.
      if (!tool_index_.emplace(tool.name, tools_.size()).second) {
        throw std::runtime_error("tool listed twice: " + tool.name);
      }
      tools_.push_back(std::move(tool));
    }
  } catch (const std::exception& error) {
    // Syntax errors, missing members, wrong types and the errors thrown above all end here, with
    // the reason on stderr.
    std::fprintf(stderr, "quarnelle-mcp: tool catalogue is broken: %s\n", error.what());
    std::abort();
  }
  // tool_index_ is a std::map, so walking it yields the names in byte order.
  nlohmann::ordered_json sorted = nlohmann::ordered_json::array();
  // Only this list is sorted; tools_ keeps the order of the data, which the stored positions
  // depend on.
  for (const auto& [name, index] : tool_index_) sorted.push_back(tools_[index].definition);
  tools_list_result_ = nlohmann::ordered_json{{"tools", std::move(sorted)}}.dump();
}

const Catalogue& Catalogue::instance() {
  // Built on the first call, and C++ makes concurrent first callers wait for it. Broken data
  // therefore aborts the process at that first call.
  static const Catalogue catalogue;
  return catalogue;
}

// The index stores positions rather than pointers, because tools_ may move its elements while the
// constructor fills it.
const ToolDef* Catalogue::find_tool(std::string_view name) const {
  auto found = tool_index_.find(name);
  return found == tool_index_.end() ? nullptr : &tools_[found->second];
}

// Also used by the constructor while the catalogue is being built, so it sees just the records
// added so far. If two records share a name, the first wins.
const RecordDef* Catalogue::find_record(std::string_view name) const {
  for (const auto& record : records_) {
    if (record->name == name) return record.get();
  }
  return nullptr;
}

}  // namespace quarnelle::mcp
