#pragma once
// The RPC arguments object that a tool forwards to the desktop program, built
// from its decoded argument record by the tool's definition alone.
//
// Top-level keys are the camelCase forms of the field names unless the tool
// renames them; nested records keep snake_case or camelCase keys as their
// definition says. A field that was not given sends no key (never null),
// except fields marked to be written as null; a given empty text or empty
// list is sent. The object is a nlohmann::json, so its members go out in
// ascending byte order of their keys.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "catalogue/catalogue.h"
#include "decode/decoded_record.h"
#include "shared/text_case.h"

namespace quarnelle::mcp {

// "project_id" -> "projectId", as the program names its RPC arguments.
using quarnelle::camel_case;

nlohmann::json build_rpc_arguments(const ToolDef& tool, const DecodedRecord& record);

}  // namespace quarnelle::mcp
