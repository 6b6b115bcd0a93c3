#pragma once
// The argument record of project creation and update.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shared/app_error.h"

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

// A JSON object with snake_case members: `title` required, the rest optional
// (null counts as absent; `word_goal` takes integers only). Unknown members —
// a `product_id` among them — are ignored. Errors carry the reader's detail.
Result<ProjectInput> project_input_from_json(const nlohmann::ordered_json& value);

}  // namespace quarnelle
