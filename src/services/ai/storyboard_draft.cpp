#include "services/ai/storyboard_draft.h"

#include <fmt/format.h>

#include "brenlow/stream/stream_reader.h"
#include "services/ai/answer_records.h"
#include "services/ai/json_answer.h"
#include "services/chapters/chapters.h"
#include "services/content_type/content_type.h"
#include "services/projects/not_found.h"
#include "services/projects/project_queries.h"
#include "services/providers/chat_provider.h"
#include "shared/logging.h"
#include "shared/unicode.h"

namespace quarnelle::ai {
namespace {

constexpr std::string_view kImagePromptKey = "\"image_prompt\"";
// The storyboard's own repair request; unlike the shared one it writes a blank
// between "JSON" and "数组".
constexpr std::string_view kRepairRequest =
    "你上面的输出不是合法的 JSON 数组，无法被程序解析。请严格只重新输出合法的 JSON 数组，不要任何解释、前后缀文字或 Markdown 代码围栏。";

void send_progress(EventSink* events, std::int64_t chapter_id, std::size_t shots, bool done) {
  if (events == nullptr) return;
  const nlohmann::ordered_json payload = StoryboardProgress{chapter_id, shots, done};
  try {
    events->emit(kStoryboardProgressEvent, payload);
  } catch (...) {
    // A front end that cannot be reached does not stop the drafting.
  }
}

// Counts "image_prompt" keys as the answer streams and reports each change.
class ProgressCounter {
 public:
  ProgressCounter(EventSink* events, std::int64_t chapter_id) : events_(events), chapter_id_(chapter_id) {}

  brenlow::StreamFlow operator()(const brenlow::StreamDelta& delta, std::string& collected) {
    const auto flow = brenlow::collect_stream_text(delta, collected);
    const auto* text = std::get_if<brenlow::delta::Text>(&delta);
    if (text == nullptr || text->text.empty()) return flow;
    // A key may straddle two pieces: search from where a new match can start.
    const std::size_t overlap = kImagePromptKey.size() - 1;
    const std::size_t from = searched_ > overlap ? searched_ - overlap : 0;
    copy_ += text->text;
    for (auto at = copy_.find(kImagePromptKey, from); at != std::string::npos;
         at = copy_.find(kImagePromptKey, at + kImagePromptKey.size()))
      ++count_;
    searched_ = copy_.size();
    if (events_ != nullptr && count_ != sent_) {
      sent_ = count_;
      send_progress(events_, chapter_id_, count_, false);
    }
    return flow;
  }

 private:
  EventSink* events_;
  std::int64_t chapter_id_;
  std::string copy_;
  std::size_t searched_ = 0;
  std::size_t count_ = 0;
  std::size_t sent_ = 0;
};

void clean_drafts(std::vector<ShotDraft>& drafts, const std::optional<std::vector<std::int64_t>>& point_ids) {
  for (auto& draft : drafts) {
    if (is_blank(draft.negative_prompt)) draft.negative_prompt = kDefaultNegativePrompt;
    draft.point_id.reset();
    if (point_ids && draft.point_index && *draft.point_index >= 1 &&
        static_cast<std::uint64_t>(*draft.point_index) <= point_ids->size())
      draft.point_id = (*point_ids)[static_cast<std::size_t>(*draft.point_index - 1)];
    draft.point_index.reset();
  }
}

}  // namespace

Result<std::vector<ShotDraft>> read_shot_drafts(std::string_view text) {
  return read_answer_array<ShotDraft>(
      text, [](const nlohmann::ordered_json& object, const StrictJsonDocument* document) {
        auto draft = decode_record(object, RecordTag<ShotDraft>{});
        if (!draft)
          return Result<ShotDraft>(fail(AppError::json(draft.error() + json_position_suffix(document, object))));
        return Result<ShotDraft>(std::move(*draft));
      });
}

Result<std::vector<ShotDraft>> generate_storyboard(AppState& state, EventSink* events,
                                                   const StoryboardGenRequest& request, CancelFlagView cancel) {
  QN_TRY(auto chapter, get_chapter(state, request.chapter_id));
  if (is_blank(chapter.content)) return fail(AppError::invalid_input("本章还没有正文，无法拆分镜"));
  QN_TRY(auto provider, choose_chat_provider(state.db, state.cipher, request.provider_id));
  QN_TRY(auto project, state.db.with_lock(load_project_row, request.project_id));
  if (!project) return fail(AppError::not_found(work_not_found_text(request.project_id)));
  const auto& type = content_type::lookup_content_type(project->content_type);
  QN_TRY(auto prompt, type.storyboard_prompt(state, request, chapter.content));

  ProgressCounter progress(events, request.chapter_id);
  const auto abort = abort_check_of(cancel);
  QN_TRY(auto answer,
         brenlow::stream_chat(
             provider.config, prompt.messages, 0.6f, std::nullopt,
             [&](const brenlow::StreamDelta& delta, std::string& collected) { return progress(delta, collected); },
             abort));
  auto drafts = read_shot_drafts(strip_json_fences(answer, JsonShape::Array));
  if (!drafts) {
    module_logger("quarnelle_lib::services::ai")->warn("分镜流式 JSON 解析失败，发起一次修复重试");
    ChatMessages repair = build_chat_messages(prompt.messages);
    repair.push_back(make_assistant_message(answer));
    repair.push_back(make_user_message(std::string(kRepairRequest)));
    QN_TRY(auto repaired, brenlow::chat_complete(provider.config, repair, 0.2f, std::nullopt, abort));
    drafts = read_shot_drafts(strip_json_fences(repaired, JsonShape::Array));
    if (!drafts) return fail(unreadable_answer_error("分镜", "分镜列表的 JSON 数组", drafts.error().text, repaired));
  }
  clean_drafts(*drafts, prompt.point_ids);
  send_progress(events, request.chapter_id, drafts->size(), true);
  return std::move(*drafts);
}

Result<std::vector<ShotDraft>> generate_storyboard_with_progress(AppHandle& handle, AppState& state,
                                                                 const StoryboardGenRequest& request) {
  return generate_storyboard(state, &handle.events(), request);
}

}  // namespace quarnelle::ai
