#pragma once
// The tool catalogue of quarnelle-mcp: argument records, tool definitions and
// their input schemas, read once from the compiled-in data file and immutable
// afterwards. Safe to read from any thread.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarnelle::mcp {

// How a field is typed, whether it is required and what its schema default is.
enum class FieldForm {
  Int64,                // signed 64-bit integer, required
  Int64Opt,             // signed 64-bit integer, optional, schema default null
  Int64OptNoDefault,    // signed 64-bit integer, optional, no schema default
  Uint32Opt,            // unsigned 32-bit count, optional
  Text,                 // text, required
  TextOpt,              // text, optional
  TextEmpty,            // text whose absence means the empty text; null refused
  TextsEmpty,           // list of texts whose absence means the empty list; null refused
  TextsOpt,             // list of texts, optional
  FlagOpt,              // boolean, optional
  Int64s,               // list of signed 64-bit integers, required
  Records,              // list of nested records, required
  RecordsOpt,           // list of nested records, optional, schema default null
  RecordsOptNoDefault,  // list of nested records, optional, no schema default
};

bool is_required(FieldForm form);

struct RecordDef;

struct FieldDef {
  std::string name;  // snake_case: the member name in a call's arguments
  FieldForm form = FieldForm::Text;
  std::optional<std::string> description;
  const RecordDef* record = nullptr;  // the element record of the record-list forms
  // Written as null when absent instead of being left out (column mappings).
  bool null_when_absent = false;
};

struct RecordDef {
  std::string name;
  std::optional<std::string> description;
  bool strict = false;           // undeclared members fail the decoding
  bool snake_wire_keys = false;  // forwarded under snake_case keys (nested drafts)
  std::vector<FieldDef> fields;  // declaration order

  const FieldDef* find_field(std::string_view field_name) const;
};

struct ToolDef {
  std::string name;
  std::string description;
  const RecordDef* args = nullptr;
  // Fields forwarded under another key than their camelCase form.
  std::map<std::string, std::string, std::less<>> renamed_keys;
  // {"name", "description", "inputSchema", "annotations"} in that order.
  nlohmann::ordered_json definition;
};

class Catalogue {
 public:
  // The process-wide catalogue, built on first use. A data file that does not
  // describe a consistent catalogue is a programming error and aborts.
  static const Catalogue& instance();

  // Tools in registration order.
  const std::vector<ToolDef>& tools() const { return tools_; }
  // Exact, case-sensitive lookup; nullptr for an unknown name.
  const ToolDef* find_tool(std::string_view name) const;
  const RecordDef* find_record(std::string_view name) const;
  // The tools/list result, {"tools": [...]} with the definitions sorted by
  // name in ascending byte order, written once as compact JSON.
  const std::string& tools_list_result() const { return tools_list_result_; }

  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

 private:
  Catalogue();  // reads the compiled-in data file

  std::vector<std::unique_ptr<RecordDef>> records_;
  std::vector<ToolDef> tools_;
  std::map<std::string, std::size_t, std::less<>> tool_index_;
  std::string tools_list_result_;
};

}  // namespace quarnelle::mcp
