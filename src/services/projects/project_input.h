#pragma once
// The argument record of project creation and update (read from the
// commands' `input` by commands/work_record_arguments.h).

#include <cstdint>
#include <optional>
#include <string>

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
