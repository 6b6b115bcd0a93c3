#include "services/ai/storyboard_draft.h"

#include <charconv>

#include <fmt/format.h>

#include "brenlow/stream/stream_reader.h"
#include "services/ai/answer_records.h"
#include "services/ai/json_answer.h"
#include "services/chapters/chapters.h"
#include "services/content_type/content_type.h"
#include "services/providers/chat_provider.h"
#include "services/record_loaders.h"
#include "shared/logging.h"
#include "shared/unicode.h"

namespace quarnelle::ai {
namespace {

constexpr std::string_view kImagePromptKey = "\"image_prompt\"";

// A signed 64-bit integer from a JSON integer or a decimal string; none for
// anything else.
std::optional<std::int64_t> lenient_index(const nlohmann::ordered_json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(v);
    return std::nullopt;
  }
  if (!value.is_string()) return std::nullopt;
  std::string_view text = trim_unicode_whitespace(value.get_ref<const std::string&>());
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t parsed = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return parsed;
}

Result<ShotDraft> read_shot(const nlohmann::ordered_json& object, const StrictJsonDocument* document) {
  ShotDraft shot;
  QN_CHECK(read_text_field(object, "scene", shot.scene, document));
  QN_CHECK(read_text_field(object, "shot_type", shot.shot_type, document));
  QN_CHECK(read_text_field(object, "visual_kind", shot.visual_kind, document));
  QN_CHECK(read_text_list_field(object, "characters", shot.characters, document));
  QN_CHECK(read_text_field(object, "action", shot.action, document));
  QN_CHECK(read_text_field(object, "dialogue", shot.dialogue, document));
  QN_CHECK(read_text_field(object, "narration", shot.narration, document));
  QN_CHECK(read_text_field(object, "emotion", shot.emotion, document));
  QN_CHECK(read_text_field(object, "camera", shot.camera, document));
  QN_CHECK(read_text_field(object, "angle", shot.angle, document));
  QN_CHECK(read_text_field(object, "composition", shot.composition, document));
  QN_CHECK(read_text_field(object, "lens", shot.lens, document));
  QN_CHECK(read_text_field(object, "lighting", shot.lighting, document));
  QN_CHECK(read_text_field(object, "speaker", shot.speaker, document));
  QN_CHECK(read_text_field(object, "image_prompt", shot.image_prompt, document));
  QN_CHECK(read_text_field(object, "negative_prompt", shot.negative_prompt, document));
  QN_CHECK(read_text_field(object, "notes", shot.notes, document));
  QN_CHECK(read_text_field(object, "video_prompt", shot.video_prompt, document));
  if (const auto* value = find_json_member(object, "point_id")) shot.point_id = lenient_index(*value);
  if (const auto* value = find_json_member(object, "point_index")) shot.point_index = lenient_index(*value);
  return shot;
}

void send_progress(EventSink* events, std::int64_t chapter_id, std::size_t shots, bool done) {
  if (events == nullptr) return;
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["chapterId"] = chapter_id;
  payload["shots"] = shots;
  payload["done"] = done;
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

void to_json(nlohmann::ordered_json& out, const ShotDraft& draft) {
  out = nlohmann::ordered_json::object();
  out["scene"] = draft.scene;
  out["shot_type"] = draft.shot_type;
  out["visual_kind"] = draft.visual_kind;
  out["characters"] = draft.characters;
  out["action"] = draft.action;
  out["dialogue"] = draft.dialogue;
  out["narration"] = draft.narration;
  out["emotion"] = draft.emotion;
  out["camera"] = draft.camera;
  out["angle"] = draft.angle;
  out["composition"] = draft.composition;
  out["lens"] = draft.lens;
  out["lighting"] = draft.lighting;
  out["speaker"] = draft.speaker;
  out["image_prompt"] = draft.image_prompt;
  out["negative_prompt"] = draft.negative_prompt;
  if (!draft.notes.empty()) out["notes"] = draft.notes;
  if (!draft.video_prompt.empty()) out["video_prompt"] = draft.video_prompt;
  if (draft.point_id) out["point_id"] = *draft.point_id;
  if (draft.point_index) out["point_index"] = *draft.point_index;
}

Result<std::vector<ShotDraft>> read_shot_drafts(std::string_view text) {
  return read_answer_array<ShotDraft>(text, read_shot);
}

Result<std::vector<ShotDraft>> generate_storyboard(AppState& state, EventSink* events,
                                                   const StoryboardGenRequest& request) {
  QN_TRY(auto chapter, load_chapter_or_not_found(state, request.chapter_id));
  if (is_blank(chapter.content)) return fail(AppError::invalid_input("本章还没有正文，无法拆分镜"));
  QN_TRY(auto provider, choose_chat_provider(state.db, state.cipher, request.provider_id));
  QN_TRY(auto project, load_project_row(state, request.project_id));
  if (!project) return fail(AppError::not_found(fmt::format("作品 '{}' 不存在", request.project_id)));
  const auto& type = content_type::lookup_content_type(project->content_type);
  QN_TRY(auto prompt, type.storyboard_prompt(state, request, chapter.content));

  ProgressCounter progress(events, request.chapter_id);
  QN_TRY(auto answer, brenlow::stream_chat(provider.config, prompt.messages, 0.6f, std::nullopt,
                                           [&](const brenlow::StreamDelta& delta, std::string& collected) {
                                             return progress(delta, collected);
                                           }));
  auto drafts = read_shot_drafts(strip_json_fences(answer, JsonShape::Array));
  if (!drafts) {
    module_logger("quarnelle_lib::services::ai")->warn("分镜流式 JSON 解析失败，发起一次修复重试");
    ChatMessages repair = build_chat_messages(prompt.messages);
    repair.push_back(make_assistant_message(answer));
    repair.push_back(make_user_message(json_repair_request_text(JsonShape::Array)));
    QN_TRY(auto repaired, brenlow::chat_complete(provider.config, repair, 0.2f, std::nullopt));
    drafts = read_shot_drafts(strip_json_fences(repaired, JsonShape::Array));
    if (!drafts) return fail(AppError::custom(fmt::format("分镜解析失败（已修复重试）: {}", drafts.error().text)));
  }
  clean_drafts(*drafts, prompt.point_ids);
  send_progress(events, request.chapter_id, drafts->size(), true);
  return std::move(*drafts);
}

}  // namespace quarnelle::ai
