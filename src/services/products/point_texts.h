#pragma once
// Cutting pasted text into selling-point texts: lines (and, for table cells,
// pieces split at ；;|｜), list markers and numbering removed, empty pieces
// dropped, and NUL, over-long and repeated pieces reported as skipped lines.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/record_fields.h"

namespace quarnelle {

struct SkippedLine {
  // 1-based line of the pasted text; 0 for a point the product already has.
  std::int64_t line = 0;
  std::string text;
  std::string reason;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::SkippedLine, field("line", &R::line), field("text", &R::text), field("reason", &R::reason));

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const SkippedLine& skipped);

struct PointTexts {
  std::vector<std::string> accepted;
  std::vector<SkippedLine> skipped;
};

PointTexts check_point_texts(std::string_view text, bool split_cells);

// One piece with its leading list marker or numbering removed (at most two
// markers); exposed for tests.
std::string strip_point_markers(std::string_view piece);

}  // namespace quarnelle
