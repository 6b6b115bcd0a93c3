#include "services/ai/entry_drafts.h"

#include <fmt/format.h>

#include "services/ai/answer_records.h"
#include "services/ai/json_answer.h"
#include "services/ai/task_prompts.h"
#include "services/ai/writing_context.h"
#include "services/providers/chat_provider.h"
#include "shared/record_json.h"
#include "shared/unicode.h"

namespace quarnelle::ai {
namespace {

std::optional<std::string_view> present(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = trim_unicode_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// The work's context after `separator`, when there is a work and a context.
void append_context(std::string& user, AppState& state, std::optional<std::int64_t> project_id, std::uint32_t budget,
                    std::string_view separator) {
  if (!project_id) return;
  auto context = writing_context_or_empty(state, bible_context_options(*project_id, budget));
  if (auto trimmed = trim_unicode_whitespace(context); !trimmed.empty()) {
    user += separator;
    user += trimmed;
  }
}

template <class T, class Reader>
Result<T> request_entry(AppState& state, Clock& clock, std::optional<std::int64_t> provider_id, std::string_view system,
                        std::string user, std::string_view label, std::string_view expected, Reader read,
                        CancelFlagView cancel) {
  QN_TRY(auto provider, choose_chat_provider(state.db, state.cipher, provider_id));
  ChatMessages messages{make_system_pair(system), make_user_message(std::move(user))};
  return value_or_cancelled(request_json_answer<T>(
      clock, provider.config, messages, {label, 0.85f, JsonShape::Object, cancel, expected}, AnswerReader<T>(read)));
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const CharacterDraft& draft) { write_record_json(out, draft); }

Result<CharacterDraft> read_character_draft(std::string_view text) {
  return read_answer_object<CharacterDraft>(text, [](const nlohmann::ordered_json& object, const StrictJsonDocument*) {
    CharacterDraft draft;
    auto text_field = [&](std::string_view key, std::string& out) {
      if (const auto* value = find_json_member(object, key)) out = deserialize_lenient_text(*value);
    };
    text_field("role", draft.role);
    text_field("one_liner", draft.one_liner);
    text_field("appearance", draft.appearance);
    text_field("personality", draft.personality);
    text_field("relations", draft.relations);
    if (const auto* value = find_json_member(object, "traits")) draft.traits = deserialize_lenient_string_list(*value);
    text_field("notes", draft.notes);
    return Result<CharacterDraft>(std::move(draft));
  });
}

Result<TimelineSeed> generate_timeline_event(AppState& state, Clock& clock, const TimelineGenRequest& request,
                                             CancelFlagView cancel) {
  std::string user;
  if (auto label = present(request.label)) user += fmt::format("时间点/阶段：{}\n", *label);
  if (auto hint = present(request.hint)) user += fmt::format("参考/重写方向：{}\n", *hint);
  if (user.empty()) user = "请基于作品设定构思一条关键时间线事件。";
  append_context(user, state, request.project_id, 6, "\n");
  return request_entry<TimelineSeed>(state, clock, request.provider_id, prompts::kTimelineEntry, std::move(user),
                                     "时间线草稿", "时间线事件的 JSON 对象", read_timeline_seed, cancel);
}

Result<WorldSeed> generate_worldbuilding(AppState& state, Clock& clock, const WorldGenRequest& request,
                                         CancelFlagView cancel) {
  if (is_blank(request.term)) return fail(AppError::invalid_input("词条名不能为空"));
  std::string user = fmt::format("词条名：{}", trim_unicode_whitespace(request.term));
  if (auto hint = present(request.hint)) user += fmt::format("\n参考/重写方向：{}", *hint);
  append_context(user, state, request.project_id, 6, "\n\n");
  return request_entry<WorldSeed>(state, clock, request.provider_id, prompts::kWorldbuildingEntry, std::move(user),
                                  "世界观草稿", "世界观词条的 JSON 对象", read_world_seed, cancel);
}

Result<CharacterDraft> generate_character(AppState& state, Clock& clock, const CharacterGenRequest& request,
                                          CancelFlagView cancel) {
  if (is_blank(request.name)) return fail(AppError::invalid_input("角色名不能为空"));
  std::string user = fmt::format("角色名：{}", trim_unicode_whitespace(request.name));
  if (auto hint = present(request.hint)) user += fmt::format("\n定位提示：{}", *hint);
  append_context(user, state, request.project_id, 8, "\n\n");
  return request_entry<CharacterDraft>(state, clock, request.provider_id, prompts::kCharacterCard, std::move(user),
                                       "角色卡", "角色卡的 JSON 对象", read_character_draft, cancel);
}

}  // namespace quarnelle::ai
