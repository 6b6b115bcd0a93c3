#include "services/ai/character_prompt.h"

#include <fmt/format.h>

#include "services/ai/task_prompts.h"
#include "services/providers/chat_provider.h"
#include "shared/unicode.h"

namespace quarnelle::ai {

ChatMessages build_character_prompt_messages(const CharacterPromptRequest& request) {
  std::string user = fmt::format("角色名：{}", trim_unicode_whitespace(request.name));
  if (request.appearance) {
    if (auto appearance = trim_unicode_whitespace(*request.appearance); !appearance.empty())
      user += fmt::format("\n外貌：{}", appearance);
  }
  std::vector<std::string_view> traits;
  if (request.traits) {
    for (const auto& trait : *request.traits)
      if (auto word = trim_unicode_whitespace(trait); !word.empty()) traits.push_back(word);
  }
  if (!traits.empty()) user += fmt::format("\n特征标签：{}", fmt::join(traits, "、"));
  return {make_system_pair(prompts::kCharacterImagePrompt), make_user_message(std::move(user))};
}

Result<std::string> generate_character_image_prompt(AppState& state, const CharacterPromptRequest& request,
                                                    CancelFlagView cancel) {
  if (is_blank(request.name)) return fail(AppError::invalid_input("角色名不能为空"));
  QN_TRY(auto provider, choose_chat_provider(state.db, state.cipher, request.provider_id));
  QN_TRY(auto answer, brenlow::chat_complete(provider.config, build_character_prompt_messages(request), 0.7f,
                                             std::nullopt, abort_check_of(cancel)));
  return std::string(trim_unicode_whitespace(answer));
}

}  // namespace quarnelle::ai
