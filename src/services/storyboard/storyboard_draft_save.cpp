#include "services/storyboard/storyboard_draft_save.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "database/transaction.h"
#include "services/products/product_queries.h"
#include "services/projects/chapter_membership.h"
#include "services/projects/project_queries.h"
#include "services/storyboard/shot_queries.h"
#include "services/storyboard/shot_store.h"
#include "shared/record_copy.h"
#include "shared/unicode.h"

namespace quarnelle {

// A draft's every field but its point number is a field of the shot's input,
// so a member added to both is saved without another edit.
static_assert(fields_carried<ShotDraft, StoryboardShotInput>({"point_index"}),
              "every field of ShotDraft but point_index must be a field of StoryboardShotInput");

namespace {

constexpr std::string_view kOpenMark = "【";
constexpr std::string_view kCloseMark = "】";

struct VisualKindAndPrompt {
  std::string visual_kind;
  std::string image_prompt;
};

// "【实拍】 街景" without a visual kind becomes {"实拍", "街景"}; an empty mark
// ("【】…") leaves both as they are.
VisualKindAndPrompt split_visual_kind(std::string_view visual_kind, std::string_view image_prompt) {
  VisualKindAndPrompt out{std::string(trim_unicode_whitespace(visual_kind)),
                          std::string(trim_unicode_whitespace(image_prompt))};
  if (!out.visual_kind.empty() || !out.image_prompt.starts_with(kOpenMark)) return out;
  const std::size_t close = out.image_prompt.find(kCloseMark, kOpenMark.size());
  if (close == std::string::npos) return out;
  const std::string_view prompt = out.image_prompt;
  const std::string_view marked = trim_unicode_whitespace(prompt.substr(kOpenMark.size(), close - kOpenMark.size()));
  if (marked.empty()) return out;
  return {std::string(marked), std::string(trim_unicode_whitespace(prompt.substr(close + kCloseMark.size())))};
}

// The ids of the live selling points of the work's bound product; empty when
// no draft names a point, or the work has no product.
Result<std::set<std::int64_t>> bound_point_ids(AppState& state, std::int64_t project_id,
                                               const std::vector<ShotDraft>& drafts) {
  std::set<std::int64_t> ids;
  if (std::ranges::none_of(drafts, [](const ShotDraft& d) { return d.point_id.has_value(); })) return ids;
  QN_TRY(auto project, state.db.with_lock(load_project_row, project_id));
  if (!project || !project->product_id) return ids;
  QN_TRY(auto points, state.db.with_lock(load_product_points, *project->product_id));
  for (const auto& point : points) ids.insert(point.id);
  return ids;
}

}  // namespace

StoryboardShotInput shot_input_from_draft(const ShotDraft& d, std::int64_t project_id, std::int64_t chapter_id,
                                          const std::string& source, std::optional<std::int64_t> kept_point_id) {
  // Every field the draft carries, then what saving mends: the visual kind
  // split off the prompt, the AI's notes and video prompt left out, the
  // source and the point as checked.
  StoryboardShotInput in = record_from_fields<StoryboardShotInput>(d);
  VisualKindAndPrompt kind = split_visual_kind(d.visual_kind, d.image_prompt);
  const bool from_ai = source == "ai";
  in.project_id = project_id;
  in.chapter_id = chapter_id;
  in.visual_kind = std::move(kind.visual_kind);
  in.image_prompt = std::move(kind.image_prompt);
  if (from_ai) {
    in.notes = std::string();
    in.video_prompt = std::string();
  }
  in.source = source;
  in.point_id = kept_point_id;
  return in;
}

Result<std::size_t> save_storyboard_from_draft(AppState& state, std::int64_t project_id, std::int64_t chapter_id,
                                               const std::vector<ShotDraft>& drafts, bool replace,
                                               const std::optional<std::string>& requested_source) {
  std::string source = trimmed_shot_source(requested_source);
  if (source.empty()) source = "ai";
  QN_CHECK(validate_shot_source(source));
  QN_CHECK(ensure_chapter_in_project(state, project_id, chapter_id));
  if (replace && drafts.empty() && source != "ai") {
    return fail(AppError::invalid_input("没有可导入的分镜，已取消（替换本章不会清空现有分镜）"));
  }
  QN_TRY(const std::set<std::int64_t> point_ids, bound_point_ids(state, project_id, drafts));
  std::vector<StoryboardShotInput> inputs;
  inputs.reserve(drafts.size());
  for (const ShotDraft& draft : drafts) {
    std::optional<std::int64_t> point_id;
    if (draft.point_id && point_ids.contains(*draft.point_id)) point_id = draft.point_id;
    inputs.push_back(shot_input_from_draft(draft, project_id, chapter_id, source, point_id));
  }
  return state.db.with_lock([&](database::Connection& c) -> Result<std::size_t> {
    QN_TRY(auto transaction, database::Transaction::begin(c, database::TransactionBehavior::Immediate));
    if (replace) QN_CHECK(clear_chapter_storyboard_rows(c, chapter_id));
    for (const StoryboardShotInput& input : inputs) QN_CHECK(insert_storyboard_shot_row(c, input));
    QN_CHECK(transaction.commit());
    return inputs.size();
  });
}

Result<std::vector<StoryboardShot>> save_storyboard_and_list(AppState& state, std::int64_t project_id,
                                                             std::int64_t chapter_id,
                                                             const std::vector<ShotDraft>& drafts, bool replace,
                                                             const std::optional<std::string>& source) {
  QN_CHECK(save_storyboard_from_draft(state, project_id, chapter_id, drafts, replace, source));
  return state.db.with_lock(load_chapter_shots, chapter_id);
}

}  // namespace quarnelle
