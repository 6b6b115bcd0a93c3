#pragma once
// Product script skeletons: a chapter's storyboard pre-filled from the bound
// product and its enabled selling points with fixed phrasing, no AI needed —
// a hook shot, a product shot, one shot per chosen point, a trust shot and a
// closing shot, each with a hint "骨架提示：…" telling the user what to rewrite.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "services/storyboard/chapter_artifact_summary.h"
#include "services/storyboard/storyboard_inputs.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct TemplateInfo {
  std::string id;
  std::string name;
  std::string description;
  std::uint64_t fixed_shots = 4;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::TemplateInfo, field("id", &R::id), field("name", &R::name),
                 field("description", &R::description), field("fixed_shots", &R::fixed_shots));

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const TemplateInfo& info);

// pain_point, carousel, promo, in this order.
std::vector<TemplateInfo> list_script_templates();

struct Skeleton {
  std::string template_id;
  std::vector<ShotDraft> shots;
  std::string narration_draft;
  std::uint64_t point_count = 0;
};

// Refusals: an unknown template, a work that is missing (NotFound), not a
// product work, without a bound product or whose product was deleted, point
// ids that are not enabled points of the product, no usable point.
Result<Skeleton> build_script_skeleton(AppState& state, std::int64_t project_id, std::string_view template_text,
                                       const std::optional<std::vector<std::int64_t>>& point_ids);

// The skeleton and what the chapter holds now, which saving it may replace.
struct ScriptPreview {
  Skeleton skeleton;
  ChapterArtifactSummary existing;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ScriptPreview,
                 written(
                     "template", +[](const R& preview) { return preview.skeleton.template_id; }),
                 written(
                     "shots", +[](const R& preview) { return preview.skeleton.shots; }),
                 written(
                     "narration_draft", +[](const R& preview) { return preview.skeleton.narration_draft; }),
                 written(
                     "point_count", +[](const R& preview) { return preview.skeleton.point_count; }),
                 field("existing", &R::existing));

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const ScriptPreview& preview);

// The skeleton and the chapter's current counts; stores nothing.
Result<ScriptPreview> preview_product_script(AppState& state, std::int64_t project_id, std::int64_t chapter_id,
                                             const std::string& template_text,
                                             const std::optional<std::vector<std::int64_t>>& point_ids);

struct SkeletonResult {
  std::uint64_t saved = 0;
  bool replaced = false;
  // The chapter's counts before a replacing write; zeros when appending.
  ChapterArtifactSummary lost;
  std::string narration_draft;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::SkeletonResult, field("saved", &R::saved), field("replaced", &R::replaced),
                 field("lost", &R::lost), field("narration_draft", &R::narration_draft));

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const SkeletonResult& result);

// Writes the skeleton as user shots, replacing the chapter's shots or
// appended after them.
Result<SkeletonResult> generate_product_script(AppState& state, std::int64_t project_id, std::int64_t chapter_id,
                                               const std::string& template_text,
                                               const std::optional<std::vector<std::int64_t>>& point_ids, bool replace);

// Text helpers of the skeleton, exposed for tests.
std::string prompt_snippet(std::string_view text, std::size_t max_chars);
std::string end_with_stop(std::string_view text);

}  // namespace quarnelle
