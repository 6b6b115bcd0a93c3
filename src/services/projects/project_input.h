#pragma once
// The input record of project creation and update, and its JSON decoder:
// members by their snake_case names, unknown members ignored, `title`
// required.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shared/json_decode/decode_result.h"
#include "shared/record_fields.h"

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

}  // namespace quarnelle

// The create_project tool reads its title and content type itself (a free work may go untitled).
QN_RECORD_FIELDS(quarnelle::ProjectInput, field("title", &R::title).not_an_rpc_argument(), field("genre", &R::genre),
                 field("summary", &R::summary), field("word_goal", &R::word_goal), field("status", &R::status),
                 field("cover_path", &R::cover_path), field("art_style", &R::art_style),
                 field("style_prompt", &R::style_prompt), field("style_sample", &R::style_sample),
                 field("content_type", &R::content_type).not_an_rpc_argument());

namespace quarnelle {

DecodeResult<ProjectInput> decode_record(const nlohmann::ordered_json& value, RecordTag<ProjectInput>);

}  // namespace quarnelle
