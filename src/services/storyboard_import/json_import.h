#pragma once
// Storyboards written as JSON: a list of shot objects (or of prompt strings),
// alone or under a key such as "shots", as chat models and other tools write
// them, comments and trailing commas tolerated.
//
// Pure apart from the collector it fills; thread-safe.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "services/storyboard_import/import_collector.h"
#include "shared/app_error.h"

namespace quarnelle::storyboard_import {

// `text` with // and /* */ comments and trailing commas (before ] or })
// blanked outside strings; line breaks stay, so positions do not move.
std::string relax_json_text(std::string_view text);

// The relaxed text parsed (document order kept, a repeated key's last value
// winning, nesting capped), or the import's JSON failure naming the line and
// column; `hint` adds the advice to switch to the prompt list or block text.
Result<nlohmann::ordered_json> parse_relaxed_json(std::string_view text, bool hint);

// Pushes one draft per shot item of the parsed document into the collector.
Status collect_json_shots(const nlohmann::ordered_json& document, ImportCollector& collector);

}  // namespace quarnelle::storyboard_import
