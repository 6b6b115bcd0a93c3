#pragma once
// The input record of project creation and update, and its JSON decoder:
// members by their snake_case names, unknown members ignored, `title`
// required.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shared/json_decode/decode_result.h"

namespace quarnelle {

struct ProjectInput {
  std::string title;
  std::optional<std::string> genre;
  std::optional<std::string> summary;
  std::optional<std::int64_t> word_goal;
  std::optional<std::string> status;
  std::optional<std::string> cover_path;
  std::optional<std::string> art_style;
  std::optional<std::string> style_prompt;
  std::optional<std::string> style_sample;
  std::optional<std::string> content_type;
};
DecodeResult<ProjectInput> decode_record(const nlohmann::ordered_json& value, RecordTag<ProjectInput>);

}  // namespace quarnelle
