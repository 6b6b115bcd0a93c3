#include "catalogue/record_schema.h"

#include <cstdint>
#include <limits>
#include <map>
#include <string>

namespace quarnelle::mcp {
namespace {

using nlohmann::json;

json nullable(const char* type) { return json::array({type, "null"}); }

// Integer ranges are written as bounds, which every JSON Schema validator
// knows, rather than as formats that a strict one refuses as unknown.
json int64_bounds(json schema) {
  schema["minimum"] = std::numeric_limits<std::int64_t>::min();
  schema["maximum"] = std::numeric_limits<std::int64_t>::max();
  return schema;
}

json record_reference(const RecordDef& nested) {
  // Record names hold neither "~" nor "/", so they need no JSON-pointer escaping.
  return json{{"$ref", "#/$defs/" + nested.name}};
}

json property_schema(const FieldDef& field) {
  json schema;
  switch (field.form) {
    case FieldForm::Int64: schema = int64_bounds({{"type", "integer"}}); break;
    case FieldForm::Int64Opt: schema = int64_bounds({{"type", nullable("integer")}, {"default", nullptr}}); break;
    case FieldForm::Int64OptNoDefault: schema = int64_bounds({{"type", nullable("integer")}}); break;
    case FieldForm::Uint32Opt:
      schema = {{"type", nullable("integer")},
                {"minimum", 0},
                {"maximum", std::numeric_limits<std::uint32_t>::max()},
                {"default", nullptr}};
      break;
    case FieldForm::Text: schema = {{"type", "string"}}; break;
    case FieldForm::TextOpt: schema = {{"type", nullable("string")}, {"default", nullptr}}; break;
    case FieldForm::TextEmpty: schema = {{"type", "string"}, {"default", ""}}; break;
    case FieldForm::TextsEmpty:
      schema = {{"type", "array"}, {"items", {{"type", "string"}}}, {"default", json::array()}};
      break;
    case FieldForm::TextsOpt:
      schema = {{"type", nullable("array")}, {"items", {{"type", "string"}}}, {"default", nullptr}};
      break;
    case FieldForm::FlagOpt: schema = {{"type", nullable("boolean")}, {"default", nullptr}}; break;
    case FieldForm::Int64s: schema = {{"type", "array"}, {"items", int64_bounds({{"type", "integer"}})}}; break;
    case FieldForm::Records: schema = {{"type", "array"}, {"items", record_reference(*field.record)}}; break;
    case FieldForm::RecordsOpt:
      schema = {{"type", nullable("array")}, {"items", record_reference(*field.record)}, {"default", nullptr}};
      break;
    case FieldForm::RecordsOptNoDefault:
      schema = {{"type", nullable("array")}, {"items", record_reference(*field.record)}};
      break;
  }
  if (field.description) schema["description"] = *field.description;
  return schema;
}

// "type", "properties", "required" and "description" of a record, shared by
// root and nested schemas.
json object_schema(const RecordDef& record) {
  json schema{{"type", "object"}};
  for (const FieldDef& field : record.fields) {
    schema["properties"][field.name] = property_schema(field);
    if (is_required(field.form)) schema["required"].push_back(field.name);
  }
  if (record.description) schema["description"] = *record.description;
  if (record.strict) schema["additionalProperties"] = false;
  return schema;
}

}  // namespace

nlohmann::json record_input_schema(const RecordDef& record) {
  json schema = object_schema(record);
  schema["title"] = record.name;
  schema["$schema"] = kJsonSchemaDialect;
  for (const FieldDef& field : record.fields) {
    if (field.record != nullptr) schema["$defs"][field.record->name] = object_schema(*field.record);
  }
  return schema;
}

}  // namespace quarnelle::mcp
