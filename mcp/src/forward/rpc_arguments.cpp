#include "forward/rpc_arguments.h"

#include <functional>
#include <map>
#include <string>

namespace quarnelle::mcp {
namespace {

using nlohmann::json;
using KeyRenames = std::map<std::string, std::string, std::less<>>;

json record_object(const DecodedRecord& decoded, const KeyRenames& renames) {
  const RecordDef& record = *decoded.record;
  json object = json::object();
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    const FieldDef& field = record.fields[i];
    std::string key = record.snake_wire_keys ? field.name : camel_case(field.name);
    if (auto renamed = renames.find(field.name); renamed != renames.end()) key = renamed->second;

    const auto& slot = decoded.values[i];
    if (!slot) {
      if (field.null_when_absent) object[key] = nullptr;
      continue;
    }
    if (field.record == nullptr) {
      object[key] = slot->scalar;
      continue;
    }
    json elements = json::array();
    for (const DecodedRecord& element : slot->records) elements.push_back(record_object(element, {}));
    object[key] = std::move(elements);
  }
  return object;
}

}  // namespace

nlohmann::json build_rpc_arguments(const ToolDef& tool, const DecodedRecord& record) {
  return record_object(record, tool.renamed_keys);
}

}  // namespace quarnelle::mcp
