#include "preview_expectation.h"

#include <stdexcept>

#include "services/storyboard/storyboard_inputs.h"

namespace quarnelle::storyboard_import {

nlohmann::ordered_json expected_preview(std::string_view brief_json) {
  using nlohmann::ordered_json;
  const ordered_json brief = ordered_json::parse(brief_json);
  ordered_json out = ordered_json::object();
  auto take = [&](const char* key, ordered_json fallback) { out[key] = brief.contains(key) ? brief[key] : fallback; };
  take("format", "table");
  take("encoding", nullptr);
  take("headers", ordered_json::array());
  ordered_json mapping = ordered_json::array();
  for (const auto& pair : brief.value("mapping", ordered_json::array())) {
    mapping.push_back(ordered_json{{"header", pair[0]}, {"field", pair[1]}});
  }
  out["mapping"] = mapping;
  ordered_json shots = ordered_json::array();
  for (const auto& shot : brief.value("shots", ordered_json::array())) {
    auto draft = decode_record(shot, RecordTag<ShotDraft>{});
    if (!draft) throw std::runtime_error("bad expected shot: " + draft.error());
    shots.push_back(*draft);
  }
  out["shots"] = shots;
  ordered_json warnings = ordered_json::array();
  for (const auto& w : brief.value("warnings", ordered_json::array())) {
    warnings.push_back(ordered_json{{"row", w[0]}, {"shot_index", w[1]}, {"field", w[2]}, {"message", w[3]}});
  }
  out["warnings"] = warnings;
  take("total_rows", 0);
  take("skipped_empty_rows", 0);
  take("truncated", false);
  take("sheets", ordered_json::array());
  take("sheet", nullptr);
  take("hidden_sheets", ordered_json::array());
  take("table_kind", nullptr);
  return out;
}

}  // namespace quarnelle::storyboard_import
