#include "services/ai/setting_drafts.h"

#include <fmt/format.h>

#include "brenlow/protocol/vendor_text.h"
#include "services/ai/json_answer.h"
#include "services/ai/task_prompts.h"
#include "services/ai/writing_context.h"
#include "services/chapters/chapter_queries.h"
#include "services/providers/chat_provider.h"
#include "shared/unicode.h"

namespace quarnelle::ai {
namespace {

constexpr std::size_t kExtractionExcerptChars = 6000;
constexpr std::size_t kOutlineSourceChars = 4000;

// The work's context (no chapter, no preceding chapters), trimmed; empty when
// there is no work id, no such work or a read error.
std::string bible_context(AppState& state, std::optional<std::int64_t> project_id, std::uint32_t budget) {
  if (!project_id) return {};
  auto context = writing_context_or_empty(state, bible_context_options(*project_id, budget));
  return std::string(trim_unicode_whitespace(context));
}

// The outline placed in the suggestion prompt: the request's own, else the
// outline lines of the work's chapters.
std::string outline_source(AppState& state, const SettingGenRequest& request) {
  if (request.outline) {
    if (auto outline = trim_unicode_whitespace(*request.outline); !outline.empty()) return std::string(outline);
  }
  if (!request.project_id) return {};
  auto chapters = state.db.with_lock(load_project_chapters, *request.project_id);
  if (!chapters) return {};
  std::vector<std::string> lines;
  for (const auto& chapter : *chapters)
    if (auto line = chapter_outline_line(chapter)) lines.push_back(std::move(*line));
  return fmt::format("{}", fmt::join(lines, "\n"));
}

Result<SettingDraft> request_setting_draft(Clock& clock, const brenlow::ChatProviderConfig& config,
                                           std::string_view system, std::string user, std::string_view label,
                                           float temperature, CancelFlagView cancel) {
  ChatMessages messages{make_system_pair(system), make_user_message(std::move(user))};
  return value_or_cancelled(request_json_answer<SettingDraft>(
      clock, config, messages, {label, temperature, JsonShape::Object, cancel, "设定草稿的 JSON 对象"},
      read_setting_draft));
}

}  // namespace

std::string kinds_instruction(const std::optional<std::vector<std::string>>& kinds) {
  if (!kinds) return {};
  std::vector<std::string_view> names;
  for (const auto& kind : *kinds) {
    if (kind == "character") names.push_back("角色");
    else if (kind == "worldbuilding") names.push_back("世界观");
    else if (kind == "timeline") names.push_back("时间线");
  }
  if (names.empty()) return {};
  return fmt::format("\n\n本次只需产出以下类别：{}；其余类别一律返回空数组 []。", fmt::join(names, "、"));
}

std::optional<std::string> chapter_outline_line(const Chapter& chapter) {
  auto title = trim_unicode_whitespace(chapter.title);
  auto outline = trim_unicode_whitespace(chapter.outline);
  if (title.empty() && outline.empty()) return std::nullopt;
  return fmt::format("{} | {}", title, outline);
}

Result<SettingDraft> extract_settings(AppState& state, Clock& clock, const ExtractRequest& request,
                                      CancelFlagView cancel) {
  if (is_blank(request.text)) return fail(AppError::invalid_input("没有可提取的正文"));
  QN_TRY(auto provider, choose_chat_provider(state.db, state.cipher, request.provider_id));
  std::string user;
  if (auto context = bible_context(state, request.project_id, 8); !context.empty()) user = context + "\n\n";
  user += "【小说正文节选】\n";
  user += cut_head_tail(request.text, kExtractionExcerptChars);
  user += kinds_instruction(request.kinds);
  return request_setting_draft(clock, provider.config, prompts::kSettingExtraction, std::move(user), "设定提取", 0.4f,
                               cancel);
}

Result<SettingDraft> suggest_settings(AppState& state, Clock& clock, const SettingGenRequest& request,
                                      CancelFlagView cancel) {
  if (is_blank(request.premise)) return fail(AppError::invalid_input("请先提供一句话设定或大纲摘要"));
  QN_TRY(auto provider, choose_chat_provider(state.db, state.cipher, request.provider_id));
  std::string user = fmt::format("一句话设定 / 大纲摘要：{}", trim_unicode_whitespace(request.premise));
  if (request.genre) {
    if (auto genre = trim_unicode_whitespace(*request.genre); !genre.empty()) user += fmt::format("\n题材：{}", genre);
  }
  if (auto context = bible_context(state, request.project_id, 6); !context.empty()) user += "\n\n" + context;
  if (auto source = outline_source(state, request); !source.empty()) {
    user += "\n\n【已定大纲】\n";
    user += brenlow::ellipsize_text(source, kOutlineSourceChars);
    user +=
        "\n\n🔴 人名规则：大纲里已经出现的人物，角色卡 name 必须与大纲中的写法一字不差（不得换字、换同音字、加减字或另起名）；大纲里没有点名的角色才可以新起名字。";
  }
  user += kinds_instruction(request.kinds);
  return request_setting_draft(clock, provider.config, prompts::kSettingSuggestion, std::move(user), "设定草稿", 0.85f,
                               cancel);
}

}  // namespace quarnelle::ai
