#pragma once
// The input record of chapter creation and update, and its JSON decoder:
// members by their snake_case names, unknown members ignored, `project_id`
// and `title` required.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shared/json_decode/decode_result.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct ChapterInput {
  std::int64_t project_id = 0;
  std::optional<std::string> volume;
  std::string title;
  std::optional<std::string> content;
  std::optional<std::string> outline;
  std::optional<std::int64_t> order_index;
};

}  // namespace quarnelle

// The create_chapter tool takes no order index.
QN_RECORD_FIELDS(quarnelle::ChapterInput, field("project_id", &R::project_id), field("volume", &R::volume),
                 field("title", &R::title), field("content", &R::content), field("outline", &R::outline),
                 field("order_index", &R::order_index).not_an_rpc_argument());

namespace quarnelle {

DecodeResult<ChapterInput> decode_record(const nlohmann::ordered_json& value, RecordTag<ChapterInput>);

}  // namespace quarnelle
